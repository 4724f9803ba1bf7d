// Every schedule on a real SQLite database: exact answers worked out by hand on small
// scenarios, and the public record of what SQLite prevents (its transactions are serializable
// at every level: no schedule of any example shows a phenomenon or a cycle).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/schedules.hpp"
#include "database/sqlite.hpp"
#include "engine/load.hpp"
#include "engine/run.hpp"
#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "language/symbols.hpp"
#include "support.hpp"

namespace {

struct Searched {
    DatabaseSearch found;
    std::map<std::string, std::string> outcomes;  // text -> probability
    std::map<std::string, std::string> schedules;
    std::vector<std::string> blocked, aborted;    // by transaction
    std::string conflict_serializable;
    std::vector<std::string> phenomena;           // those of positive probability

    Searched(const CompiledScenario& scenario, const RunState& start, DatabaseLevel level, std::uint64_t max_states = 1000000) {
        std::unique_ptr<Database> database = open_sqlite("", level);
        StatementTree tree = new_statement_tree(scenario, start, *database);
        found = search_database(tree, {max_states, true, nullptr, ""});
        Powers& powers = found.search.powers;
        Scaled conflict;
        std::array<Scaled, PHENOMENON_COUNT> totals;
        for (const FoundOutcome& o : found.search.outcomes) {
            outcomes[outcome_text(o.facts)] = fraction_text(to_fraction(o.probability, powers), 0);
            schedules[outcome_text(o.facts)] = o.schedules.get_str();
            add_scaled(conflict, o.conflict_serializable, powers);
            for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) add_scaled(totals[p], o.phenomena[p].probability, powers);
        }
        conflict_serializable = fraction_text(to_fraction(conflict, powers), 0);
        for (std::size_t p = 0; p < PHENOMENON_COUNT; p++)
            if (to_fraction(totals[p], powers) != 0) phenomena.push_back(phenomenon_name(static_cast<Phenomenon>(p)));
        for (const TransactionFigures& t : found.transactions) {
            blocked.push_back(fraction_text(to_fraction(t.blocked, powers), 0));
            aborted.push_back(fraction_text(to_fraction(t.aborted, powers), 0));
        }
    }
};

Searched search_text(const char* text, DatabaseLevel level, std::uint64_t max_states = 1000000) {
    CompiledScenario scenario = compile_text(text);
    RunState start;
    std::string error;
    EXPECT_TRUE(initial_state(scenario, start, error)) << error;
    return Searched(scenario, start, level, max_states);
}

constexpr const char* lost_update =
    "X = 0;\n"
    "transaction T1 { Read(X); X = X + 1; Write(X); }\n"
    "transaction T2 { Read(X); X = X + 1; Write(X); }\n";

struct LevelCase {
    DatabaseLevel level;
    std::map<std::string, std::string> outcomes;
    std::vector<std::string> blocked, aborted;
};

// X = 2 needs one transaction's three steps before the other's: 2 of the C(6,3) schedules, each
// (1/2)^3. In every other schedule both read 0 first. WAL: the first to write commits in the same
// step, and the other's write comes from a stale snapshot. The rollback journal: the first
// writer's commit waits for the other's read lock, the other's write for the first's pending
// lock, and the one that asked last, the second writer, rolls back: each waited in all those
// schedules. BEGIN IMMEDIATE: the second to begin waits until the first commits; T2 waits when it
// is picked during T1's last two steps after T1 began: 1/2 * (1 - 1/4) = 3/8.
TEST(DatabaseSchedules, LostUpdateAtEveryLevel) {
    std::map<std::string, std::string> first_committer_wins{
        {"X = 2", "1/4"}, {"X = 1, T1 aborted", "3/8"}, {"X = 1, T2 aborted", "3/8"}};
    const LevelCase cases[] = {
        {DatabaseLevel::sqlite_wal, first_committer_wins, {"0", "0"}, {"3/8", "3/8"}},
        {DatabaseLevel::sqlite_deferred, first_committer_wins, {"3/4", "3/4"}, {"3/8", "3/8"}},
        {DatabaseLevel::sqlite_immediate, {{"X = 2", "1"}}, {"3/8", "3/8"}, {"0", "0"}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(database_level_name(c.level));
        Searched s = search_text(lost_update, c.level);
        EXPECT_EQ(s.outcomes, c.outcomes);
        EXPECT_EQ(s.blocked, c.blocked);
        EXPECT_EQ(s.aborted, c.aborted);
        EXPECT_EQ(s.found.search.end, SearchEnd::complete);
        EXPECT_EQ(s.conflict_serializable, "1");
        EXPECT_TRUE(s.phenomena.empty());
    }
}

// Schedules are the model's: 20 under WAL (nobody waits), but 6 under BEGIN IMMEDIATE, where a
// waiting transaction cannot be picked: 3 for whichever begins first.
TEST(DatabaseSchedules, SchedulesCountedAsTheModelCountsThem) {
    Searched wal = search_text(lost_update, DatabaseLevel::sqlite_wal);
    EXPECT_EQ(wal.schedules["X = 2"], "2");
    EXPECT_EQ(wal.schedules["X = 1, T1 aborted"], "9");
    Searched immediate = search_text(lost_update, DatabaseLevel::sqlite_immediate);
    EXPECT_EQ(immediate.schedules["X = 2"], "6");
}

// A runtime error ends the run in the step that makes it, as in the model: a local assignment's
// division by zero after the read, in every schedule.
TEST(DatabaseSchedules, ErrorsEndTheRun) {
    Searched s = search_text("X = 1;\ntransaction T { Read(X); Y = X / 0; Write(X); }\n"
                             "transaction U { Read(X); }\n",
                             DatabaseLevel::sqlite_wal);
    EXPECT_EQ(s.outcomes, (std::map<std::string, std::string>{{"error: Division by zero", "1"}}));
    ASSERT_EQ(s.found.search.outcomes.size(), 1u);
    EXPECT_EQ(s.found.search.outcomes[0].witness, (std::vector<int>{0, 0}));
}

// A bound stops the search with a partial answer: less than the whole probability reached.
TEST(DatabaseSchedules, MaxStatesLeavesMassUnexplored) {
    Searched s = search_text(lost_update, DatabaseLevel::sqlite_wal, 4);
    EXPECT_EQ(s.found.search.end, SearchEnd::max_states);
    mpq_class reached = 0;
    for (const FoundOutcome& o : s.found.search.outcomes) reached += to_fraction(o.probability, s.found.search.powers);
    EXPECT_LT(reached, 1);
}

// SQLite is serializable at all three levels: on the examples no schedule's history has a
// cycle or a phenomenon, where the model's snapshot level shows the write skew.
TEST(DatabaseSchedules, SqlitePreventsEveryPhenomenonOnTheExamples) {
    for (const char* name : {"lost_update", "write_skew", "transfer_audit", "dirty_write", "intermediate_read"}) {
        for (DatabaseLevel level : sqlite_levels) {
            SCOPED_TRACE(std::string(name) + " at " + database_level_name(level));
            reset_scanner();
            reset_parser();
            reset_symbols();
            std::string file = std::string(QUORVEL_EXAMPLES_DIR) + "/" + name + ".scn";
            LoadedScenario loaded = load_scenario(file.c_str());
            Searched s(loaded.scenario, loaded.start, level);
            EXPECT_EQ(s.conflict_serializable, "1");
            EXPECT_TRUE(s.phenomena.empty());
            mpq_class total = 0;
            for (const FoundOutcome& o : s.found.search.outcomes) total += to_fraction(o.probability, s.found.search.powers);
            EXPECT_EQ(total, 1);
        }
    }
}

// Everything a search answers, as text: each outcome's probability, schedules and witness, its
// verdicts and phenomena with their witnesses, and what each transaction did.
std::string answer_text(DatabaseSearch& found) {
    Powers& powers = found.search.powers;
    auto fraction = [&](const Scaled& p) { return fraction_text(to_fraction(p, powers), 0); };
    auto picks = [](const std::vector<int>& witness) {
        std::string text;
        for (int t : witness) text += std::to_string(t);
        return text;
    };
    std::string text;
    for (const FoundOutcome& o : found.search.outcomes) {
        text += o.identity + ": " + fraction(o.probability) + ", " + o.schedules.get_str() + " schedules, witness " +
                picks(o.witness) + ", conflict " + fraction(o.conflict_serializable) + ", view " +
                fraction(o.view_serializable) + (o.view_checked ? "" : " (not checked)") + "\n";
        for (std::size_t p = 0; p < PHENOMENON_COUNT; p++)
            if (to_fraction(o.phenomena[p].probability, powers) != 0)
                text += "  " + std::string(phenomenon_name(static_cast<Phenomenon>(p))) + ": " +
                        fraction(o.phenomena[p].probability) + ", witness " + picks(o.phenomena[p].witness) + "\n";
    }
    for (const TransactionFigures& t : found.transactions) {
        text += "blocked " + fraction(t.blocked) + ", aborted " + fraction(t.aborted) + ", retries " + fraction(t.retries);
        for (const std::string& abort : t.abort_texts) text += ", " + abort;
        text += "\n";
    }
    return text;
}

// Merging quiescent nodes changes no figure of the answer, only the states and the database steps
// it takes: each example at each level, as it is and with two retries, against the same search
// on a database that merges nothing.
TEST(DatabaseSchedules, MergingQuiescentNodesLeavesTheAnswerAsItIs) {
    std::uint64_t merged_states = 0, unmerged_states = 0;
    for (const char* name : {"lost_update", "write_skew", "transfer_audit", "dirty_write", "intermediate_read"}) {
        for (DatabaseLevel level : sqlite_levels) {
            for (int retries : {0, 2}) {
                SCOPED_TRACE(std::string(name) + " at " + database_level_name(level) + ", retries " + std::to_string(retries));
                reset_scanner();
                reset_parser();
                reset_symbols();
                std::string file = std::string(QUORVEL_EXAMPLES_DIR) + "/" + name + ".scn";
                LoadedScenario loaded = load_scenario(file.c_str());
                loaded.scenario.retries = retries;
                std::vector<DatabaseSearch> found;
                for (bool merging : {true, false}) {
                    std::unique_ptr<Database> database = open_sqlite("", level);
                    if (!merging) database = std::make_unique<UnmergedDatabase>(std::move(database));
                    StatementTree tree = new_statement_tree(loaded.scenario, loaded.start, *database);
                    found.push_back(search_database(tree, {1000000, true, nullptr, ""}));
                }
                EXPECT_EQ(answer_text(found[0]), answer_text(found[1]));
                EXPECT_LE(found[0].search.states, found[1].search.states);
                EXPECT_LE(found[0].statements, found[1].statements);
                merged_states += found[0].search.states;
                unmerged_states += found[1].search.states;
            }
        }
    }
    EXPECT_LT(merged_states, unmerged_states);
}

}  // namespace
