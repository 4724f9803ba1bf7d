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

// One schedule of random transactions as locking would run them: reads see the current version,
// each transaction commits in the step of its last operation, aborts, or never finishes.
void random_schedule(std::mt19937& random, History& history, HistorySummary& summary, std::uint32_t& seen,
                     int& mismatches) {
    int transactions = 1 + static_cast<int>(random() % 4), variables = 1 + static_cast<int>(random() % 3);
    history = new_history(transactions, variables, ORDER_BY_STEP);
    summary = new_summary(transactions, variables);
    std::vector<std::vector<Operation>> programs(static_cast<std::size_t>(transactions));
    for (auto& program : programs)
        for (int n = 1 + static_cast<int>(random() % 4); n > 0; n--)
            program.push_back({random() % 2 == 0, static_cast<int>(random() % static_cast<unsigned>(variables))});
    std::vector<std::size_t> next(programs.size(), 0);
    std::vector<int> live;
    for (int t = 0; t < transactions; t++) live.push_back(t);
    auto add = [&](const Event& event) {
        record_event(history, event);
        fold_event(summary, event);
        Analysis analysis = analyse_history(history, 1);
        SummaryVerdicts expected = verdicts_of(analysis);
        seen |= expected.phenomena;
        if (summary_verdicts(summary) == expected) return;
        if (mismatches++ > 0) return;
        std::string events;
        for (const Event& e : history.events)
            events += " " + std::to_string(e.kind) + ":" + std::to_string(e.transaction) + ":" + std::to_string(e.variable) +
                      ":" + std::to_string(e.writer);
        ADD_FAILURE() << "first history (kind:transaction:variable:writer) whose summary disagrees:" << events;
    };
    for (int step = 1; !live.empty(); step++) {
        std::size_t pick = random() % live.size();
        int t = live[pick];
        const Operation& op = programs[static_cast<std::size_t>(t)][next[static_cast<std::size_t>(t)]++];
        Event event{op.write ? WRITE_EVENT : READ_EVENT, step, t, op.variable};
        if (!op.write) {
            Event version = current_version(history, op.variable);
            event.writer = version.writer;
            event.write_number = version.write_number;
        }
        add(event);
        if (next[static_cast<std::size_t>(t)] < programs[static_cast<std::size_t>(t)].size()) continue;
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
        unsigned end = random() % 10;
        if (end < 8) add({COMMIT_EVENT, step, t});
        if (end == 8) add({ABORT_EVENT, step, t});
    }
}

TEST(HistorySummaryTest, VerdictsAreAFunctionOfTheSummary) {
    std::mt19937 random(20);
    std::uint32_t seen = 0;
    int mismatches = 0;
    History history;
    HistorySummary summary;
    for (int n = 0; n < 20000; n++) random_schedule(random, history, summary, seen, mismatches);
    EXPECT_EQ(mismatches, 0);
    // The schedules reach every phenomenon, so each part of the summary was exercised.
    EXPECT_EQ(seen, (1u << PHENOMENON_COUNT) - 1);
}

HistorySummary summary_of(const std::vector<Event>& events, int transactions, int variables) {
    HistorySummary summary = new_summary(transactions, variables);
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
