/*
 * Turns the finished search's scaled sums into fractions, orders the outcomes by likelihood and
 * adds up those that share a property. rank_outcomes has to run first, as the sums walk
 * answer.probabilities and give 0 while it is empty; the sum for serial results needs the serial
 * check's orders too. Each per-outcome list is indexed by the outcome's place in search.outcomes.
 */
#include "explore/answer.hpp"

#include <algorithm>
#include <numeric>

#include "explore/exact.hpp"

bool outcome_failed(const OutcomeFacts& facts) { return facts.deadlocked || facts.error; }

// The status is tested first because serial_orders is read by place, and without a completed check
// it need not have an entry for o.
bool same_as_serial(const Answer& answer, std::size_t o) {
    return answer.serial == Answer::Serial::checked && !answer.serial_orders[o].empty() &&
           !outcome_failed(answer.search.outcomes[o].facts);
}

namespace {

// The sum of the probabilities of the outcomes that have it, by subtraction only, which is all
// the page's build of GMP's interface offers for fractions.
template <typename Has>
mpq_class probability_of(const Answer& answer, const Has& has) {
    // Matching probabilities of 1/2 and 1/4 bring this to -3/4, and 0 minus that gives 3/4; with
    // no match the result is 0.
    mpq_class negated = 0;
    for (std::size_t o = 0; o < answer.probabilities.size(); o++)
        if (has(o)) negated -= answer.probabilities[o];
    mpq_class sum = 0;
    sum -= negated;
    return sum;
}

}  // namespace

mpq_class deadlock_probability(const Answer& answer) {
    return probability_of(answer, [&](std::size_t o) { return answer.search.outcomes[o].facts.deadlocked; });
}

mpq_class abort_probability(const Answer& answer) {
    return probability_of(answer, [&](std::size_t o) { return !answer.search.outcomes[o].facts.aborted.empty(); });
}

mpq_class retry_probability(const Answer& answer) {
    return probability_of(answer, [&](std::size_t o) { return !answer.search.outcomes[o].facts.retried.empty(); });
}

mpq_class serial_probability(const Answer& answer) {
    return probability_of(answer, [&](std::size_t o) { return same_as_serial(answer, o); });
}

void rank_outcomes(Answer& answer) {
    SearchResult& s = answer.search;
    // The loops below append, so the lists are emptied first and a second ranking starts afresh.
    answer.probabilities.clear();
    answer.wait_probabilities.clear();
    for (const FoundOutcome& o : s.outcomes) {
        answer.probabilities.push_back(to_fraction(o.probability, s.powers));
        answer.wait_probabilities.emplace_back();
        for (const WaitFor& w : o.waits) answer.wait_probabilities.back().push_back(to_fraction(w.probability, s.powers));
    }
    answer.conflict_probabilities.clear();
    answer.view_probabilities.clear();
    answer.phenomenon_probabilities.clear();
    answer.view_checked = true;
    Scaled conflict_total, view_total;
    std::array<Scaled, PHENOMENON_COUNT> phenomenon_totals;
    for (const FoundOutcome& o : s.outcomes) {
        answer.conflict_probabilities.push_back(to_fraction(o.conflict_serializable, s.powers));
        answer.view_probabilities.push_back(to_fraction(o.view_serializable, s.powers));
        answer.phenomenon_probabilities.emplace_back();
        add_scaled(conflict_total, o.conflict_serializable, s.powers);
        add_scaled(view_total, o.view_serializable, s.powers);
        // One outcome with an unchecked verdict makes this false for the whole answer; without
        // outcomes it stays true.
        answer.view_checked = answer.view_checked && o.view_checked;
        for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
            answer.phenomenon_probabilities.back()[p] = to_fraction(o.phenomena[p].probability, s.powers);
            add_scaled(phenomenon_totals[p], o.phenomena[p].probability, s.powers);
        }
    }
    answer.conflict_total = to_fraction(conflict_total, s.powers);
    answer.view_total = to_fraction(view_total, s.powers);
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) answer.phenomenon_totals[p] = to_fraction(phenomenon_totals[p], s.powers);
    // Only these places are sorted, so the lists above keep their indices. Probabilities 1/4, 1/2,
    // 1/4 with witnesses of length 5, 3 and 4 give the order 1, 2, 0.
    answer.order.resize(s.outcomes.size());
    std::iota(answer.order.begin(), answer.order.end(), 0);
    // Most likely first; among equals the one with the shorter witness, then the one met first.
    std::stable_sort(answer.order.begin(), answer.order.end(), [&](std::size_t a, std::size_t b) {
        // GMP tests fractions for equality by their parts, so a tie is seen only when both are in
        // lowest terms.
        if (answer.probabilities[a] != answer.probabilities[b]) return answer.probabilities[a] > answer.probabilities[b];
        return s.outcomes[a].witness.size() < s.outcomes[b].witness.size();
    });
}

