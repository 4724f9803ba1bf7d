// Schedules followed by hand through the statement tree on a real SQLite database: what the
// database answers at each step, at each level, and the history it produced.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/sqlite.hpp"
#include "database/statement_tree.hpp"
#include "engine/run.hpp"
#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "support.hpp"

namespace {

constexpr const char* lost_update =
    "X = 0;\n"
    "transaction T1 { Read(X); X = X + 1; Write(X); }\n"
    "transaction T2 { Read(X); X = X + 1; Write(X); }\n";

// A scenario on a fresh database of the level, and a schedule followed through the tree.
struct Followed {
    CompiledScenario scenario;
    RunState start;
    std::unique_ptr<Database> database;
    StatementTree tree;
    int node = 0;
    std::vector<int> progress;

    Followed(const char* text, DatabaseLevel level, bool merging = true) : scenario(compile_text(text)) {
        std::string error;
        EXPECT_TRUE(initial_state(scenario, start, error)) << error;
        database = open_sqlite("", level);
        if (!merging) database = std::make_unique<UnmergedDatabase>(std::move(database));
        tree = new_statement_tree(scenario, start, *database);
        progress.assign(scenario.transactions.size(), 0);
    }
    ~Followed() { close_statement_tree(tree); }

    // Picks transaction t (by index), which must be ready; the node it leads to.
    const StatementNode& pick(int t) {
        EXPECT_EQ(tree.nodes[static_cast<std::size_t>(node)].transactions[static_cast<std::size_t>(t)].status,
                  TransactionStatus::ready);
        if (local_step(scenario, t, progress[static_cast<std::size_t>(t)])) {
            progress[static_cast<std::size_t>(t)]++;
        } else {
            node = child_node(tree, node, t);
            progress[static_cast<std::size_t>(t)] = tree.nodes[static_cast<std::size_t>(node)].transactions[static_cast<std::size_t>(t)].next;
        }
        return tree.nodes[static_cast<std::size_t>(node)];
    }
    const StatementNode& follow(const std::vector<int>& picks) {
        for (int t : picks) pick(t);
        return tree.nodes[static_cast<std::size_t>(node)];
    }
    TransactionStatus status(int t) const {
        return tree.nodes[static_cast<std::size_t>(node)].transactions[static_cast<std::size_t>(t)].status;
    }
};

// The history as "r1(X:-1.0) w1(X) c1 a2": reads name the writer and write number of their version.
std::string history_text(const History& history) {
    std::string text;
    for (const Event& e : history.events) {
        if (!text.empty()) text += ' ';
        std::string t = std::to_string(e.transaction + 1);
        switch (e.kind) {
        case READ_EVENT:
            text += "r" + t + "(" + std::to_string(e.variable) + ":" + std::to_string(e.writer) + "." +
                    std::to_string(e.write_number) + ")";
            break;
        case WRITE_EVENT: text += "w" + t + "(" + std::to_string(e.variable) + ")"; break;
        case COMMIT_EVENT: text += "c" + t; break;
        case ABORT_EVENT: text += "a" + t; break;
        }
    }
    return text;
}

// WAL: both read the initial X; T1 writes and commits in its last step; T2's write comes from a
// snapshot that T1's commit made stale, which SQLite refuses for good.
TEST(DatabaseStatementTree, WalStaleSnapshotAborts) {
    Followed f(lost_update, DatabaseLevel::sqlite_wal);
    f.follow({0, 1, 0, 0, 1});
    const StatementNode& last = f.pick(1);
    EXPECT_EQ(last.end, StepEnd::aborted);
    EXPECT_NE(last.message.find("SQLITE_BUSY_SNAPSHOT"), std::string::npos) << last.message;
    EXPECT_EQ(f.status(0), TransactionStatus::finished);
    EXPECT_EQ(f.status(1), TransactionStatus::aborted);
    ASSERT_TRUE(last.final);
    EXPECT_EQ(outcome_text(last.facts), "X = 1, T2 aborted");
    EXPECT_EQ(history_text(node_history(f.tree, f.node)), "r1(0:-1.0) r2(0:-1.0) w1(0) c1 a2");
}

// With a retry, the aborted T2 starts again in the same step as a new database transaction (its
// begin still to come, its locals unset) and, as attempt 1 (history transaction 1 * 2 + 1),
// reads T1's committed version; a second stale snapshot would end it, with no retry left.
TEST(DatabaseStatementTree, WalStaleSnapshotRetries) {
    CompiledScenario scenario = compile_text(lost_update);
    scenario.retries = 1;
    RunState start;
    std::string error;
    ASSERT_TRUE(initial_state(scenario, start, error)) << error;
    std::unique_ptr<Database> database = open_sqlite("", DatabaseLevel::sqlite_wal);
    StatementTree tree = new_statement_tree(scenario, start, *database);
    int node = 0;
    for (int t : {0, 1, 0, 1}) node = child_node(tree, node, t);  // both read; T1 writes and commits
    const StatementNode& restarted = tree.nodes[static_cast<std::size_t>(node)];
    EXPECT_EQ(restarted.end, StepEnd::aborted);
    EXPECT_EQ(restarted.restarted, std::vector<int>{1});
    const TransactionAtDatabase& t2 = restarted.transactions[1];
    EXPECT_EQ(t2.status, TransactionStatus::ready);
    EXPECT_EQ(t2.attempt, 1);
    EXPECT_EQ(t2.next, 0);
    EXPECT_FALSE(t2.begun);
    EXPECT_EQ(restarted.local_set[static_cast<std::size_t>(scenario.transactions[1].first_local)], 0);
    for (int step = 0; step < 2; step++) node = child_node(tree, node, 1);
    const StatementNode& last = tree.nodes[static_cast<std::size_t>(node)];
    ASSERT_TRUE(last.final);
    EXPECT_EQ(outcome_text(last.facts), "X = 2, T2 retried once");
    EXPECT_EQ(history_text(node_history(tree, node)), "r1(0:-1.0) r2(0:-1.0) w1(0) c1 a2 r4(0:0.0) w4(0) c4");
    close_statement_tree(tree);
}

// The rollback journal: T1's commit waits for T2's read lock; T2's write then waits for T1's
// pending one: each waits for the other, and T2, which asked last, rolls back. T1, woken by the
// abort, retries its commit when picked.
TEST(DatabaseStatementTree, RollbackJournalDeadlockRollsBackTheLastToAsk) {
    Followed f(lost_update, DatabaseLevel::sqlite_deferred);
    f.follow({0, 1, 0, 1});
    const StatementNode& waits = f.pick(0);
    EXPECT_EQ(waits.end, StepEnd::waited);
    EXPECT_EQ(f.status(0), TransactionStatus::blocked);
    const StatementNode& rolled_back = f.pick(1);
    EXPECT_EQ(rolled_back.end, StepEnd::aborted);
    EXPECT_NE(rolled_back.message.find("the one that asked last rolls back"), std::string::npos);
    EXPECT_EQ(f.status(0), TransactionStatus::ready);
    const StatementNode& committed = f.pick(0);
    EXPECT_EQ(committed.end, StepEnd::moved);
    ASSERT_TRUE(committed.final);
    EXPECT_EQ(outcome_text(committed.facts), "X = 1, T2 aborted");
    EXPECT_TRUE(committed.transactions[0].blocked_once);
    EXPECT_TRUE(committed.transactions[1].blocked_once);
    EXPECT_EQ(history_text(node_history(f.tree, f.node)), "r1(0:-1.0) r2(0:-1.0) a2 w1(0) c1");
}

// BEGIN IMMEDIATE: T2's first step waits at its begin while T1 holds the write lock, and after
// T1's commit it begins from T1's version.
TEST(DatabaseStatementTree, ImmediateWaitsAtTheBegin) {
    Followed f(lost_update, DatabaseLevel::sqlite_immediate);
    f.pick(0);
    const StatementNode& waits = f.pick(1);
    EXPECT_EQ(waits.end, StepEnd::waited);
    EXPECT_FALSE(waits.transactions[1].begun);
    f.follow({0, 0});
    EXPECT_EQ(f.status(1), TransactionStatus::ready);
    const StatementNode& last = f.follow({1, 1, 1});
    ASSERT_TRUE(last.final);
    EXPECT_EQ(outcome_text(last.facts), "X = 2");
    EXPECT_EQ(history_text(node_history(f.tree, f.node)), "r1(0:-1.0) w1(0) c1 r2(0:0.0) w2(0) c2");
}

// A node made again after the database moved elsewhere is replayed from the root, and a read of
// one's own uncommitted write names that write. The two paths end alike (X = 11, T2 read the
// initial X, T1 its own write): merged, they end at one node, whose history is the first path's.
TEST(DatabaseStatementTree, ReplayAndOwnWrites) {
    constexpr const char* text =
        "X = 5;\n"
        "transaction T1 { Read(X); X = X * 2; Write(X); Read(X); X = X + 1; Write(X); }\n"
        "transaction T2 { Read(X); }\n";
    const std::string first = "r1(0:-1.0) r1(0:0.0) r2(0:-1.0) c2 w1(0) w1(0) c1";
    for (bool merging : {false, true}) {
        SCOPED_TRACE(merging ? "merging" : "not merging");
        Followed f(text, DatabaseLevel::sqlite_wal, merging);
        f.follow({0, 0, 0});
        int after_write = f.node;
        f.follow({0, 1, 0, 0});
        int first_end = f.node;
        EXPECT_EQ(outcome_text(f.tree.nodes[static_cast<std::size_t>(f.node)].facts), "X = 11");
        EXPECT_EQ(history_text(node_history(f.tree, f.node)), first);
        // Back to the node after T1's first write, and on with T2 while T1 is still open: T2 sees 5.
        std::uint64_t before = statements_run(f.tree);
        int t2 = child_node(f.tree, after_write, 1);
        EXPECT_GT(statements_run(f.tree), before + 1);  // the path from the root ran again first
        const StatementNode& read = f.tree.nodes[static_cast<std::size_t>(t2)];
        EXPECT_EQ(read.locals[static_cast<std::size_t>(f.scenario.transactions[1].first_local)], 5);
        f.node = t2;
        f.progress = {3, 1};
        f.follow({0, 0, 0});
        EXPECT_EQ(outcome_text(f.tree.nodes[static_cast<std::size_t>(f.node)].facts), "X = 11");
        EXPECT_EQ(f.node == first_end, merging);
        EXPECT_EQ(history_text(node_history(f.tree, f.node)),
                  merging ? first : "r1(0:-1.0) r2(0:-1.0) c2 r1(0:0.0) w1(0) w1(0) c1");
    }
}

// Quiescent ends alike in rows and positions are one node only when their histories fold to the
// same summary. T1 reads X in one step; T2 reads X, then writes 7. Before T2's write, T1 reads the
// initial X, whether before T2 begins or while it runs: one node, its history the first path's.
// After T2's commit T1 reads T2's version: the same rows and positions, another history.
TEST(DatabaseStatementTree, QuiescentNodesMergeWhenTheirHistoriesFoldAlike) {
    constexpr const char* text =
        "X = 0;\n"
        "transaction T1 { Read(X); }\n"
        "transaction T2 { Read(X); X = 7; Write(X); }\n";
    for (DatabaseLevel level : {DatabaseLevel::sqlite_deferred, DatabaseLevel::sqlite_wal}) {
        for (bool merging : {false, true}) {
            SCOPED_TRACE(std::string(database_level_name(level)) + (merging ? ", merging" : ", not merging"));
            Followed f(text, level, merging);
            std::vector<int> ends;
            for (const std::vector<int>& picks : std::vector<std::vector<int>>{{0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 0}}) {
                f.node = 0;
                f.progress = {0, 0};
                const StatementNode& end = f.follow(picks);
                ASSERT_TRUE(end.final);
                EXPECT_EQ(outcome_text(end.facts), "X = 7");
                EXPECT_EQ(end.quiescent, merging);
                ends.push_back(f.node);
            }
            EXPECT_EQ(ends[0] == ends[1], merging);
            EXPECT_NE(ends[0], ends[2]);
            EXPECT_EQ(history_text(node_history(f.tree, ends[1])),
                      merging ? "r1(0:-1.0) c1 r2(0:-1.0) w2(0) c2" : "r2(0:-1.0) r1(0:-1.0) c1 w2(0) c2");
            EXPECT_EQ(history_text(node_history(f.tree, ends[2])), "r2(0:-1.0) w2(0) c2 r1(0:1.0) c1");
            if (merging) {
                EXPECT_EQ(f.tree.nodes[static_cast<std::size_t>(ends[0])].rows,
                          f.tree.nodes[static_cast<std::size_t>(ends[2])].rows);
            }
        }
    }
}

// A merged quiescent node keeps the children made from it, and a node below one is made live
// again from it: its rows set, and only the steps since run again (T3's read, not T1's and T2's
// steps before it too).
TEST(DatabaseStatementTree, ReplayStartsAtTheNearestQuiescentNode) {
    constexpr const char* text =
        "X = 0; Y = 0;\n"
        "transaction T1 { Read(X); }\n"
        "transaction T2 { Read(Y); }\n"
        "transaction T3 { Read(X); X = X + 1; Write(X); }\n";
    for (bool merging : {false, true}) {
        SCOPED_TRACE(merging ? "merging" : "not merging");
        Followed f(text, DatabaseLevel::sqlite_wal, merging);
        int both_read = child_node(f.tree, child_node(f.tree, 0, 0), 1);
        int t3_read = child_node(f.tree, both_read, 2);
        child_node(f.tree, 0, 2);  // the lane elsewhere
        std::uint64_t before = statements_run(f.tree);
        int other_order = child_node(f.tree, child_node(f.tree, 0, 1), 0);
        EXPECT_EQ(other_order == both_read, merging);
        EXPECT_EQ(child_node(f.tree, other_order, 2) == t3_read, merging);
        EXPECT_EQ(statements_run(f.tree) - before, merging ? 2U : 3U);  // T2, T1, and unmerged T3's read
        before = statements_run(f.tree);
        int end = child_node(f.tree, t3_read, 2);
        EXPECT_EQ(statements_run(f.tree) - before, merging ? 2U : 4U);
        ASSERT_TRUE(f.tree.nodes[static_cast<std::size_t>(end)].final);
        EXPECT_EQ(outcome_text(f.tree.nodes[static_cast<std::size_t>(end)].facts), "X = 1, Y = 0");
        EXPECT_EQ(history_text(node_history(f.tree, end)), "r1(0:-1.0) c1 r2(1:-1.0) c2 r3(0:-1.0) w3(0) c3");
    }
}

// Runtime errors end the run where the model ends it: a read of a row that does not exist.
TEST(DatabaseStatementTree, MissingRowIsNoSuchVariable) {
    Followed f("transaction T { Read(Z); }\n", DatabaseLevel::sqlite_wal);
    const StatementNode& failed = f.pick(0);
    EXPECT_EQ(failed.end, StepEnd::failed);
    EXPECT_EQ(failed.message, "No such variable: Z");
}

// What a node holds that a lane could get wrong, as text.
std::string node_text(const StatementTree& tree, int n) {
    const StatementNode& node = tree.nodes[static_cast<std::size_t>(n)];
    std::string text = std::to_string(node.parent) + " " + std::to_string(node.mover) + " " +
                       std::to_string(static_cast<int>(node.end)) + " " + node.message + " |";
    for (const TransactionAtDatabase& x : node.transactions)
        text += " " + std::to_string(static_cast<int>(x.status)) + "." + std::to_string(x.next);
    for (const DatabaseEvent& e : node.events)
        text += " " + std::to_string(e.kind) + ":" + std::to_string(e.transaction) + ":" + std::to_string(e.row.value) +
                ":" + std::to_string(e.row.writer) + "." + std::to_string(e.row.write_number);
    if (node.final) text += " | " + outcome_text(node.facts);
    return text;
}

// Every node of the tree, level by level, made on one lane one after the other and on three
// lanes side by side: the same nodes, numbered the same, at every level of SQLite (waits,
// deadlocks and stale snapshots among them), and the three lanes were used.
TEST(DatabaseStatementTree, LanesMakeTheSameTree) {
    constexpr const char* text =
        "X = 0; Y = 0;\n"
        "transaction T1 { Read(X); X = X + 1; Write(X); Read(Y); }\n"
        "transaction T2 { Read(Y); Y = Y + 1; Write(Y); Read(X); }\n"
        "transaction T3 { Read(X); Write(X); }\n";
    for (DatabaseLevel level : sqlite_levels) {
        SCOPED_TRACE(database_level_name(level));
        Followed one(text, level), three(text, level);
        std::size_t opened = 0;
        three.tree.open_lane = [&] {
            opened++;
            return open_sqlite("", level);
        };
        three.tree.max_lanes = 3;
        std::vector<int> frontier{0};
        while (!frontier.empty()) {
            std::vector<std::pair<int, int>> wanted;
            for (int n : frontier)
                for (std::size_t t = 0; t < one.scenario.transactions.size(); t++)
                    if (one.tree.nodes[static_cast<std::size_t>(n)].transactions[t].status == TransactionStatus::ready)
                        wanted.emplace_back(n, static_cast<int>(t));
            frontier.clear();
            for (const auto& [n, t] : wanted) frontier.push_back(child_node(one.tree, n, t));
            make_children(three.tree, wanted, nullptr);
            for (const auto& [n, t] : wanted)
                EXPECT_EQ(three.tree.nodes[static_cast<std::size_t>(n)].children[static_cast<std::size_t>(t)],
                          one.tree.nodes[static_cast<std::size_t>(n)].children[static_cast<std::size_t>(t)]);
            std::erase_if(frontier, [&](int n) { return one.tree.nodes[static_cast<std::size_t>(n)].end == StepEnd::failed; });
        }
        ASSERT_EQ(three.tree.nodes.size(), one.tree.nodes.size());
        for (std::size_t n = 0; n < one.tree.nodes.size(); n++)
            EXPECT_EQ(node_text(three.tree, static_cast<int>(n)), node_text(one.tree, static_cast<int>(n)));
        EXPECT_EQ(opened, 2U);
        EXPECT_EQ(three.tree.lanes.size(), 3U);
        close_statement_tree(three.tree);
    }
}

// A lane that cannot be opened stops the run with the database's error, as the first lane's
// would: nothing is made on the lanes that did open.
TEST(DatabaseStatementTree, LaneThatCannotOpenStopsTheRun) {
    Followed f(lost_update, DatabaseLevel::sqlite_wal);
    f.tree.open_lane = []() -> std::unique_ptr<Database> { throw DatabaseError("Couldn't open the lane"); };
    f.tree.max_lanes = 2;
    std::vector<std::pair<int, int>> wanted{{0, 0}, {0, 1}};
    EXPECT_THROW(make_children(f.tree, wanted, nullptr), DatabaseError);
    EXPECT_EQ(f.tree.nodes.size(), 1U);
    // One lane is enough for what remains: the children come one after the other.
    f.tree.max_lanes = 1;
    make_children(f.tree, wanted, nullptr);
    EXPECT_EQ(f.tree.nodes.size(), 3U);
    EXPECT_EQ(f.tree.nodes[1].mover, 0);
    EXPECT_EQ(f.tree.nodes[2].mover, 1);
}

}  // namespace
