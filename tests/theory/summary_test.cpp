// The explorer's summary of a history: the verdicts and phenomena it gives equal those of the
// whole history at every prefix of many schedules, and it forgets what no verdict depends on.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "theory/analysis.hpp"
#include "theory/history.hpp"
#include "theory/summary.hpp"

namespace {

SummaryVerdicts verdicts_of(const Analysis& analysis) {
    std::uint32_t phenomena = 0;
    for (const Finding& finding : analysis.findings) phenomena |= 1u << finding.phenomenon;
    return {analysis.conflict_serializable, analysis.view, phenomena};
}

struct Operation {
    bool write;
    int variable;
};

using Programs = std::vector<std::vector<Operation>>;

Programs random_programs(std::mt19937& random, int transactions, int variables) {
    Programs programs(static_cast<std::size_t>(transactions));
    for (auto& program : programs)
        for (int n = 1 + static_cast<int>(random() % 4); n > 0; n--)
            program.push_back({random() % 2 == 0, static_cast<int>(random() % static_cast<unsigned>(variables))});
    return programs;
}

// A history and its summary side by side: after every event the summary's verdicts must equal
// those of the whole history so far.
struct Checker {
    History history;
    HistorySummary summary;
    std::uint32_t seen = 0;
    int mismatches = 0;

    void start(int transactions, int variables, ConflictOrder order) {
        history = new_history(transactions, variables, order);
        summary = new_summary(transactions, variables, order);
    }
    void add(const Event& event) {
        record_event(history, event);
        fold_event(summary, event);
        SummaryVerdicts expected = verdicts_of(analyse_history(history, 1));
        seen |= expected.phenomena;
        SummaryVerdicts folded = summary_verdicts(summary);
        if (folded == expected) return;
        if (mismatches++ > 0) return;
        std::string events;
        for (const Event& e : history.events)
            events += " " + std::to_string(e.kind) + ":" + std::to_string(e.transaction) + ":" + std::to_string(e.variable) +
                      ":" + std::to_string(e.writer);
        ADD_FAILURE() << "first history (kind:transaction:variable:writer) whose summary disagrees:" << events
                      << "; phenomena " << expected.phenomena << ", folded " << folded.phenomena;
    }
};

std::size_t at(int index) { return static_cast<std::size_t>(index); }

// One schedule of random transactions as locking would run them: reads see the current version
// (which the summary alone must name too), each transaction commits in the step of its last
// operation, aborts, or never finishes.
void locking_schedule(std::mt19937& random, Checker& checker) {
    int transactions = 1 + static_cast<int>(random() % 4), variables = 1 + static_cast<int>(random() % 3);
    checker.start(transactions, variables, ORDER_BY_STEP);
    Programs programs = random_programs(random, transactions, variables);
    std::vector<std::size_t> next(programs.size(), 0);
    std::vector<int> live;
    for (int t = 0; t < transactions; t++) live.push_back(t);
    for (int step = 1; !live.empty(); step++) {
        std::size_t pick = random() % live.size();
        int t = live[pick];
        const Operation& op = programs[at(t)][next[at(t)]++];
        Event event{op.write ? WRITE_EVENT : READ_EVENT, step, t, op.variable};
        if (!op.write) {
            Event version = current_version(checker.history, op.variable);
            if (current_writer(checker.summary, op.variable) != version.writer) checker.mismatches++;
            event.writer = version.writer;
            event.write_number = version.write_number;
        }
        checker.add(event);
        if (next[at(t)] < programs[at(t)].size()) continue;
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
        unsigned end = random() % 10;
        if (end < 8) checker.add({COMMIT_EVENT, step, t});
        if (end == 8) checker.add({ABORT_EVENT, step, t});
    }
}

// The same under snapshots: a transaction reads its own buffered write or the version installed
// before its first step; at its last step it installs its writes and commits, or aborts when
// first committer wins (in some schedules only, so that the anomalies it prevents occur too).
void snapshot_schedule(std::mt19937& random, Checker& checker) {
    int transactions = 1 + static_cast<int>(random() % 4), variables = 1 + static_cast<int>(random() % 3);
    bool first_committer_wins = random() % 2 == 0;
    checker.start(transactions, variables, ORDER_BY_VERSION);
    Programs programs = random_programs(random, transactions, variables);
    std::vector<std::size_t> next(programs.size(), 0);
    std::vector<std::vector<Event>> snapshot(programs.size());  // variable -> the version it sees
    std::vector<std::vector<int>> buffered(programs.size(), std::vector<int>(at(variables), -1));
    std::vector<Event> installed(at(variables), Event{READ_EVENT, 0, 0});  // the latest installed version
    std::vector<int> installs(at(variables), 0);  // how many installs of each variable so far
    std::vector<std::vector<int>> installs_seen(programs.size());
    std::vector<int> live;
    for (int t = 0; t < transactions; t++) live.push_back(t);
    for (int step = 1; !live.empty(); step++) {
        std::size_t pick = random() % live.size();
        int t = live[pick];
        if (next[at(t)] == 0) {
            snapshot[at(t)] = installed;
            installs_seen[at(t)] = installs;
        }
        const Operation& op = programs[at(t)][next[at(t)]++];
        if (op.write) {
            buffered[at(t)][at(op.variable)] = step;
        } else {
            Event event{READ_EVENT, step, t, op.variable};
            bool own = buffered[at(t)][at(op.variable)] >= 0;
            event.writer = own ? t : snapshot[at(t)][at(op.variable)].writer;
            event.write_number = own ? 0 : snapshot[at(t)][at(op.variable)].write_number;
            checker.add(event);
        }
        if (next[at(t)] < programs[at(t)].size()) continue;
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
        bool conflict = false;
        for (int x = 0; x < variables; x++)
            conflict = conflict || (buffered[at(t)][at(x)] >= 0 && installs[at(x)] != installs_seen[at(t)][at(x)]);
        if (first_committer_wins && conflict) {
            checker.add({ABORT_EVENT, step, t});
            continue;
        }
        for (int x = 0; x < variables; x++) {
            if (buffered[at(t)][at(x)] < 0) continue;
            checker.add({WRITE_EVENT, step, t, x});
            installed[at(x)] = Event{READ_EVENT, 0, 0, x, t, 0};
            installs[at(x)]++;
        }
        checker.add({COMMIT_EVENT, step, t});
    }
}

TEST(HistorySummaryTest, VerdictsAreAFunctionOfTheSummaryUnderLocking) {
    std::mt19937 random(20);
    Checker checker;
    for (int n = 0; n < 20000; n++) locking_schedule(random, checker);
    EXPECT_EQ(checker.mismatches, 0);
    // The schedules reach every phenomenon, so each part of the summary was exercised.
    EXPECT_EQ(checker.seen, (1u << PHENOMENON_COUNT) - 1);
}

TEST(HistorySummaryTest, VerdictsAreAFunctionOfTheSummaryUnderSnapshots) {
    std::mt19937 random(21);
    Checker checker;
    for (int n = 0; n < 20000; n++) snapshot_schedule(random, checker);
    EXPECT_EQ(checker.mismatches, 0);
    // Snapshots show none of what they are known to prevent: no dirty writes or reads, no
    // aborted or intermediate reads, no cycle of writes and reads (installs follow the commit order), no
    // non-repeatable read or read skew (one snapshot). Write skew occurs, and lost updates where
    // first committer wins is off.
    std::uint32_t never = (1u << P0) | (1u << P1) | (1u << G1A) | (1u << G1B) | (1u << G0) | (1u << G1C) | (1u << A2) | (1u << A5A);
    EXPECT_EQ(checker.seen, ((1u << PHENOMENON_COUNT) - 1) & ~never);
}

HistorySummary summary_of(const std::vector<Event>& events, int transactions, int variables) {
    HistorySummary summary = new_summary(transactions, variables, ORDER_BY_STEP);
    for (const Event& event : events) fold_event(summary, event);
    return summary;
}

TEST(HistorySummaryTest, ForgetsStepsValuesAndTheOrderOfIndependentEvents) {
    const Event r1x{READ_EVENT, 1, 0, 0}, r2y{READ_EVENT, 2, 1, 1}, w2x{WRITE_EVENT, 3, 1, 0, INITIAL_VERSION, 0, 5};
    Event r1x_late = r1x, r1x_of_t2 = r1x;
    r1x_late.step = 9;
    r1x_of_t2.writer = 1;
    HistorySummary a = summary_of({r1x, r2y}, 2, 2), b = summary_of({r2y, r1x_late}, 2, 2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(hash_summary(a), hash_summary(b));
    // A read and a conflicting write in the other order are another history.
    HistorySummary c = summary_of({r1x, w2x}, 2, 2), d = summary_of({w2x, r1x_of_t2}, 2, 2);
    EXPECT_NE(c, d);
    EXPECT_NE(hash_summary(c), hash_summary(d));
}

}  // namespace
