// Histories built from the engine's step events: hand-derived schedules give the graphs, the
// verdicts and the phenomena that the model says (a read of an intermediate version, a dirty
// read that a deadlock leaves uncommitted, a cycle that one step closes; under the snapshot
// levels reads of older versions, installs and aborts), and the graph a stepper shows step by
// step is the final one cut at that step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/isolation.hpp"
#include "engine/random.hpp"
#include "engine/run.hpp"
#include "engine/schedule.hpp"
#include "engine/scheduler.hpp"
#include "engine/step.hpp"
#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "support.hpp"
#include "theory/run_history.hpp"
#include "theory/summary.hpp"

namespace {

// Turns scenario text into a program with its start state, drives that program one pick at a time
// and records the events of each step into a History, whose events or analysis are then checked.
// Plain runs go through compile and execute_step; runs at an isolation level derive a second
// program with program_at, take its state from start_at and advance with step_transaction. Within
// a step the order is fixed: empty the event buffer, execute, record, and only then fold the new
// events into a summary or grow a graph. Steps count from 1, transactions and variables from 0 in
// the order the scenario names them.
struct Compiled {
    CompiledScenario scenario;
    RunState start;
};

// Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void function;
// after a failed start state the caller still receives the value and runs on with it.
Compiled compile(const char* text) {
    // Tests compile several scenarios in one process, so the scanner is reset before each parse
    // rather than carrying on from the previous text.
    reset_scanner();
    std::FILE* stream = text_stream(text);
    const Node* tree = parse_scenario(stream);
    std::fclose(stream);
    Compiled compiled{compile_scenario(tree), {}};
    std::string error;
    EXPECT_TRUE(initial_state(compiled.scenario, compiled.start, error)) << error;
    return compiled;
}

// The history of the schedule's steps, as the programs record it.
History schedule_history(const Compiled& c, const std::string& schedule) {
    std::vector<int> picks;
    std::string error;
    EXPECT_TRUE(parse_schedule(c.scenario, schedule, picks, error)) << error;
    // A copy, so the start state in c stays as compiled and can serve another run.
    RunState state = c.start;
    StepEvents events;
    History history = new_run_history(c.scenario);
    for (std::size_t k = 0; k < picks.size(); k++) {
        // Emptied before each step, so that record_step gets this step's events alone and none
        // from an earlier step is recorded twice under a new number.
        events.events.clear();
        EXPECT_TRUE(execute_step(c.scenario, state, picks[k], error, &events)) << error;
        // Pick 0 is step 1, the numbering that the expected edge texts use. A pick that only
        // computes or is blocked takes a number too.
        record_step(history, static_cast<int>(k + 1), events.events);
    }
    return history;
}

// One schedule and what its analysis must give. The schedule names one transaction per step, and a
// blocked transaction has to be named again later to retry its operation.
struct Case {
    const char* what;
    const char* scenario;
    const char* schedule;
    std::vector<std::string> edges;  // the conflict graph, as edge_text gives it, sorted
    bool conflict_serializable;
    ViewVerdict view;
    // Compared in the order the analysis reports its findings, without sorting, so the order
    // written here matters.
    std::vector<Phenomenon> phenomena;
    // One entry per transaction, in scenario order; false covers a transaction that never finished
    // as well as one that aborted.
    std::vector<bool> committed;
};

// To derive edges, number the picks. In the lost update T1 reads at step 1, T2 reads, computes and
// writes at steps 2 to 4, and T1 computes and writes at 5 and 6: hence rw from 1 to 4, rw from 2
// to 6 and ww from 4 to 6. In the deadlock only Reader commits, so no edge is left and the
// conflict graph has no cycle, yet no serial order of Reader alone gives it T1's write. The last
// test picks the first three entries by index, so reordering them changes its scenarios.
const Case cases[] = {
    {"a lost update: the later write overwrites a version its writer never read",
     "X = 0; transaction T1 { Read(X); X = X + 1; Write(X); } transaction T2 { Read(X); X = X + 1; Write(X); }",
     "T1 T2 T2 T2 T1 T1",
     {"T1 -> T2 rw(X), steps 1 and 4", "T2 -> T1 rw(X), steps 2 and 6", "T2 -> T1 ww(X), steps 4 and 6"},
     false, VIEW_NOT_SERIALIZABLE, {G_SINGLE, G2_ITEM, P4}, {true, true}},
    {"an intermediate read: T2 reads T1's first write of X, which T1 overwrites; the conflict graph has "
     "the cycle, the dependencies see only the installed version",
     "X = 0; transaction T1 { X = 1; Write(X); X = 2; Write(X); } transaction T2 { Read(X); }",
     "T1 T1 T2 T1 T1",
     {"T1 -> T2 wr(X), steps 2 and 3", "T2 -> T1 rw(X), steps 3 and 5"},
     false, VIEW_NOT_SERIALIZABLE, {G1B, P1}, {true, true}},
    {"a deadlock: the unfinished never commit, and a read of their write is dirty all the same",
     "X = 0; Y = 0;"
     "transaction T1 { WriteLock(X); Read(X); X = X + 1; Write(X); WriteLock(Y); Unlock(X); Unlock(Y); }"
     "transaction T2 { WriteLock(Y); Read(Y); Y = Y + 1; Write(Y); WriteLock(X); Unlock(Y); Unlock(X); }"
     "transaction Reader { Read(X); }",
     "T1 T1 T1 T1 Reader T2 T2 T2 T2 T1 T2",
     {},
     true, VIEW_NOT_SERIALIZABLE, {P1}, {false, false, true}},
    {"two-phase locking: the locks order the accesses, one serial order",
     "X = 0; transaction T1 { WriteLock(X); Read(X); X = X + 1; Write(X); Unlock(X); }"
     "transaction T2 { WriteLock(X); Read(X); X = X * 2; Write(X); Unlock(X); }",
     "T1 T2 T1 T1 T1 T1 T2 T2 T2 T2 T2",
     {"T1 -> T2 rw(X), steps 3 and 10", "T1 -> T2 wr(X), steps 5 and 8", "T1 -> T2 ww(X), steps 5 and 10"},
     true, VIEW_SERIALIZABLE, {}, {true, true}},
};

TEST(RunHistoryTest, StepEventsGiveTheModelsHistory) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Compiled compiled = compile(c.scenario);
        History history = schedule_history(compiled, c.schedule);
        // Deadlocked transactions in these runs just stay unfinished; their missing commit, not an
        // abort event, makes them uncommitted.
        for (const Event& e : history.events) EXPECT_NE(e.kind, ABORT_EVENT);
        Analysis analysis = analyse_run(history);
        TheoryNames names = theory_names(compiled.scenario);
        std::vector<std::string> edges;
        for (const Edge& edge : analysis.conflicts) edges.push_back(edge_text(history, edge, names));
        // The table holds the edges in text order, so the comparison does not depend on the order
        // in which the analysis finds them.
        std::sort(edges.begin(), edges.end());
        EXPECT_EQ(edges, c.edges);
        EXPECT_EQ(analysis.conflict_serializable, c.conflict_serializable);
        EXPECT_EQ(analysis.view, c.view);
        std::vector<Phenomenon> phenomena;
        for (const Finding& f : analysis.findings) phenomena.push_back(f.phenomenon);
        EXPECT_EQ(phenomena, c.phenomena);
        EXPECT_EQ(analysis.committed, c.committed);
    }
}

// Under the snapshot levels: reads of the snapshot's versions ordered by version, writes where
// they are installed, an abort an uncommitted transaction.
struct LevelCase {
    // Holds the scenario and the schedule to run as well as the expected results.
    Case expected;
    Isolation level;
};

// Writes are buffered and appear at the writer's last step. In the write skew T2's Write(X) is its
// last operation, so X is installed at step 4, and T1's install of Y comes at step 6. In the
// second case T1 takes its first step before T2 installs X at step 4, so its read at step 5 still
// sees the initial version; the edge therefore runs from step 5 back to step 4.
const LevelCase level_cases[] = {
    {{"snapshot write skew: each reads the initial version of what the other installs",
      "X = 0; Y = 0; transaction T1 { Read(X); Y = X + 1; Write(Y); } transaction T2 { Read(Y); X = Y + 1; Write(X); }",
      "T1 T2 T2 T2 T1 T1",
      {"T1 -> T2 rw(X), steps 1 and 4", "T2 -> T1 rw(Y), steps 2 and 6"},
      false, VIEW_NOT_SERIALIZABLE, {G2_ITEM, A5B}, {true, true}},
     Isolation::snapshot},
    {{"a read of an older version after its writer committed comes before that writer",
      "X = 0; transaction T1 { Y = 5; Read(X); } transaction T2 { Read(X); X = X + 1; Write(X); }",
      "T1 T2 T2 T2 T1",
      {"T1 -> T2 rw(X), steps 5 and 4"},
      true, VIEW_SERIALIZABLE, {}, {true, true}},
     Isolation::snapshot},
    {{"first committer wins: the second writer aborts and leaves no edge",
      "X = 0; transaction T1 { Read(X); X = X + 1; Write(X); } transaction T2 { Read(X); X = X + 1; Write(X); }",
      "T1 T2 T1 T1 T2 T2",
      {},
      true, VIEW_SERIALIZABLE, {}, {true, false}},
     Isolation::snapshot},
    {{"a read of one's own buffered write names a write that its install records in the same step",
      "X = 0; transaction T1 { X = 3; Write(X); Read(X); } transaction T2 { Read(X); }",
      "T1 T1 T2 T1",
      {"T2 -> T1 rw(X), steps 3 and 4"},
      true, VIEW_SERIALIZABLE, {}, {true, true}},
     Isolation::snapshot},
    {{"serializable snapshot aborts the write skew's second writer",
      "X = 0; Y = 0; transaction T1 { Read(X); Y = X + 1; Write(Y); } transaction T2 { Read(Y); X = Y + 1; Write(X); }",
      "T1 T2 T1 T2 T1 T2",
      {},
      true, VIEW_SERIALIZABLE, {}, {true, false}},
     Isolation::serializable_snapshot},
};

TEST(RunHistoryTest, SnapshotLevelsGiveTheModelsHistory) {
    for (const LevelCase& level_case : level_cases) {
        const Case& c = level_case.expected;
        SCOPED_TRACE(c.what);
        Compiled compiled = compile(c.scenario);
        // The schedule, the state and the history below are all built from this derived program,
        // not from compiled.scenario, so that they agree with the level being run.
        CompiledScenario program = program_at(compiled.scenario, level_case.level);
        std::vector<int> picks;
        std::string error;
        // ASSERT ends the whole test here, so a bad schedule or a failed step also leaves the
        // later cases unrun.
        ASSERT_TRUE(parse_schedule(program, c.schedule, picks, error)) << error;
        RunState state = start_at(program, compiled.start);
        StepEvents events;
        History history = new_run_history(program);
        // Versions, not steps, must order the conflicts; otherwise a late read of an old version
        // would be placed after the writer that replaced it.
        EXPECT_EQ(history.order, ORDER_BY_VERSION);
        for (std::size_t k = 0; k < picks.size(); k++) {
            events.events.clear();
            ASSERT_TRUE(step_transaction(program, state, picks[k], Trace{}, error, &events)) << error;
            record_step(history, static_cast<int>(k + 1), events.events);
        }
        // Every transaction in this table finishes, so an uncommitted one must have aborted. This
        // checks only that an abort event exists; the comparison of committed below tells which
        // transaction it was.
        bool aborts = std::find(c.committed.begin(), c.committed.end(), false) != c.committed.end();
        EXPECT_EQ(std::any_of(history.events.begin(), history.events.end(),
                              [](const Event& e) { return e.kind == ABORT_EVENT; }),
                  aborts);
        Analysis analysis = analyse_run(history);
        TheoryNames names = theory_names(program);
        std::vector<std::string> edges;
        for (const Edge& edge : analysis.conflicts) edges.push_back(edge_text(history, edge, names));
        std::sort(edges.begin(), edges.end());
        EXPECT_EQ(edges, c.edges);
        EXPECT_EQ(analysis.conflict_serializable, c.conflict_serializable);
        EXPECT_EQ(analysis.view, c.view);
        std::vector<Phenomenon> phenomena;
        for (const Finding& f : analysis.findings) phenomena.push_back(f.phenomenon);
        EXPECT_EQ(phenomena, c.phenomena);
        EXPECT_EQ(analysis.committed, c.committed);
    }
}

// A deadlock victim's writes are undone: Left writes A twice, Right writes B and waits for A;
// Left's read of B closes the cycle and Left aborts. Right's read of A then sees the initial version, in the history,
// in its current version and in the summary's, not Left's undone write.
TEST(RunHistoryTest, AnAbortUnderLockingUndoesItsWrites) {
    Compiled compiled = compile("A = 5; B = 6; transaction Left { A = 1; Write(A); A = 2; Write(A); Read(B); }"
                                "transaction Right { B = 7; Write(B); Read(A); }");
    // The scenario has no lock statements, so the waiting and the deadlock come from the program
    // derived here.
    CompiledScenario program = program_at(compiled.scenario, Isolation::serializable, true);
    std::vector<int> picks;
    std::string error;
    // Left writes A at steps 2 and 4, Right writes B at 6 and waits for A at 7, Left asks for B at
    // 8 and is aborted, and Right's retry at 9 reads A.
    ASSERT_TRUE(parse_schedule(program, "Left Left Left Left Right Right Right Left Right", picks, error)) << error;
    RunState state = start_at(program, compiled.start);
    StepEvents events;
    History history = new_run_history(program);
    // Built with the history's own sizes and conflict order, since both receive the same events
    // and are compared at the end.
    HistorySummary summary = new_summary(history.transactions, history.variables, history.order);
    for (std::size_t k = 0; k < picks.size(); k++) {
        events.events.clear();
        ASSERT_TRUE(step_transaction(program, state, picks[k], Trace{}, error, &events)) << error;
        // A step can add no event, one or several, so the old size marks where the new ones begin;
        // each event is folded exactly once and in recorded order.
        std::size_t first = history.events.size();
        record_step(history, static_cast<int>(k + 1), events.events);
        for (std::size_t e = first; e < history.events.size(); e++) fold_event(summary, history.events[e]);
    }
    // Right's last step both reads and finishes, so the read is followed by a commit event; the
    // read is then the last event but one.
    const Event& read = history.events.back().kind == COMMIT_EVENT ? history.events[history.events.size() - 2]
                                                                   : history.events.back();
    // Fatal, because the writer and value checked next describe a version seen only if this event
    // is a read.
    ASSERT_EQ(read.kind, READ_EVENT);
    EXPECT_EQ(read.transaction, 1);
    EXPECT_EQ(read.writer, INITIAL_VERSION);
    // The initial value of A; 2 here would mean that Left's second write had survived the abort.
    EXPECT_EQ(read.value, 5);
    // Variable 0 is A and variable 1 is B.
    EXPECT_EQ(current_version(history, 0).writer, INITIAL_VERSION);
    EXPECT_EQ(current_writer(summary, 0), INITIAL_VERSION);
    EXPECT_EQ(current_writer(summary, 1), 1);  // Right's committed B
    EXPECT_EQ(analyse_run(history).committed, (std::vector<bool>{false, true}));
}

TEST(RunHistoryTest, AReadNamesTheWriteItSawAndLocksLeaveNoEvent) {
    Compiled compiled = compile("X = 0; transaction T1 { WriteLock(X); X = 1; Write(X); X = 2; Write(X); Unlock(X); }"
                                "transaction T2 { ReadLock(X); Read(X); Unlock(X); }");
    // T2 is blocked at step 4, asks again at step 8 once T1 has unlocked and finished, and reads
    // T1's second write.
    History history = schedule_history(compiled, "T1 T1 T1 T2 T1 T1 T1 T2 T2 T2");
    std::vector<EventKind> kinds;
    for (const Event& e : history.events) kinds.push_back(e.kind);
    // Ten picks leave five events: the locks, the unlocks, the assignments and the blocked request
    // record nothing.
    EXPECT_EQ(kinds, (std::vector<EventKind>{WRITE_EVENT, WRITE_EVENT, COMMIT_EVENT, READ_EVENT, COMMIT_EVENT}));
    const Event& read = history.events[3];
    // T2 is blocked at step 4, gets the lock at 8 and reads at 9; the blocked pick and the retry
    // both count as steps.
    EXPECT_EQ(read.step, 9);
    EXPECT_EQ(read.writer, 0);
    // Write numbers count from 0 within a transaction, so 1 is T1's second write of X, the one
    // that stored 2.
    EXPECT_EQ(read.write_number, 1);
    EXPECT_EQ(read.value, 2);
    EXPECT_EQ(history.events[2].step, 7);  // the finish, after the unlock
}

// At every step of many runs, the graph grown event by event has the edges of the final graph
// (everyone committed as if) cut at that step, and a cycle when the analysis of the steps so far
// finds one.
TEST(RunHistoryTest, TheGraphSoFarIsTheFinalGraphCutAtTheStep) {
    // The third scenario can deadlock, so runs that end with unfinished transactions are covered
    // too; the last has three transactions, which allows longer cycles.
    const char* scenarios[] = {
        cases[0].scenario, cases[1].scenario, cases[2].scenario,
        "X = 0; Y = 0; transaction T1 { Read(X); Y = X + 1; Write(Y); } transaction T2 { Read(Y); X = Y + 1; Write(X); }"
        "transaction T3 { Read(X); Read(Y); X = 7; Write(X); }",
    };
    for (const char* text : scenarios) {
        SCOPED_TRACE(text);
        Compiled compiled = compile(text);
        // The seed fixes all the picks of a run, and the failure messages print it, so a failing
        // run can be repeated.
        for (std::uint32_t seed = 0; seed < 60; seed++) {
            Random random = seeded_random(seed);
            RunState state = compiled.start;
            StepEvents events;
            History history = new_run_history(compiled.scenario);
            GraphSoFar graph = new_graph_so_far(history);
            // Entry k describes the graph after step k + 1, and cycle_by_analysis runs parallel to
            // it.
            std::vector<std::pair<int, bool>> so_far;  // edges, cycle
            std::vector<bool> cycle_by_analysis;
            std::string error;
            // Stops when no transaction can run, be it that all have finished or that the rest are
            // deadlocked.
            while (any_runnable(state)) {
                int t = pick_transaction(compiled.scenario, state, static_cast<std::uint32_t>(next_random(random)));
                events.events.clear();
                ASSERT_TRUE(execute_step(compiled.scenario, state, t, error, &events)) << error;
                // so_far gains one entry per step, so its size plus one is the number of the
                // current step.
                record_step(history, static_cast<int>(so_far.size() + 1), events.events);
                // Must follow record_step, since the graph grows from the events the history
                // already holds.
                grow_graph(graph, history);
                so_far.emplace_back(graph.edges, graph.cycle);
                // Without as_if_committed, edges of transactions still running would be left out,
                // while the growing graph counts them at once.
                cycle_by_analysis.push_back(!analyse_history(as_if_committed(history, 0), 1).conflict_serializable);
            }
            std::vector<Edge> final_edges = analyse_history(as_if_committed(history, 0), 1).conflicts;
            for (std::size_t k = 0; k < so_far.size(); k++) {
                int made = 0;
                // An edge exists from the step of its to_event on; each comparison adds 0 or 1.
                // For the lost update schedule the edges end at steps 4, 6 and 6, so the count is
                // 0 up to step 3, 1 at steps 4 and 5, and 3 at step 6.
                for (const Edge& edge : final_edges) made += history.events[static_cast<std::size_t>(edge.to_event)].step <= static_cast<int>(k + 1);
                // Only the number of edges is compared, not which edges they are.
                EXPECT_EQ(so_far[k].first, made) << "seed " << seed << ", step " << k + 1;
                EXPECT_EQ(so_far[k].second, cycle_by_analysis[k]) << "seed " << seed << ", step " << k + 1;
            }
        }
    }
}

}  // namespace
