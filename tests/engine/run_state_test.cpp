// The run state as a value: stepping with a chosen transaction, the scheduler's array orders,
// every decision of the lock table, runtime errors as values, copies that restore a run, two
// runs side by side, and canonical keys.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/lock_table.hpp"
#include "engine/evaluate.hpp"
#include "engine/run.hpp"
#include "engine/step.hpp"
#include "engine/random.hpp"
#include "engine/run_state.hpp"
#include "engine/scheduler.hpp"
#include "language/parser.hpp"
#include "support.hpp"

namespace {

// Drives one run by names rather than numbers. The constructor compiles the scenario text and
// builds its first state, steps() then moves the transactions a test names, and names() and
// locks() turn the scheduler's arrays and the lock table back into text to compare. The tests
// below share this harness: some block and wake transactions directly on run.state, others step
// real instructions, copy, swap or reshape the state, or build keys from it. The state and the
// error message carry over from call to call, so the order of the calls is part of each test.
struct Stepper {
    CompiledScenario scenario;
    RunState state;
    std::string trace_text;
    std::string error;

    // scenario is declared before state and is therefore compiled before initial_state reads it.
    // The check is an EXPECT because gtest's fatal assertions cannot be used in a constructor, so
    // a failed start is recorded and the test body still runs.
    explicit Stepper(const std::string& text) : scenario(compile_text(text)) {
        EXPECT_TRUE(initial_state(scenario, state, error)) << error;
    }
    // Linear search by name. An unknown name marks the test as failed and still yields 0, since a
    // function that returns a value cannot use a fatal assertion.
    int index(const std::string& name) const {
        for (std::size_t t = 0; t < scenario.transactions.size(); t++)
            if (scenario.transactions[t].name == name) return static_cast<int>(t);
        ADD_FAILURE() << "no transaction " << name;
        return 0;
    }
    // The position found here is the variable's number everywhere else: it indexes state.values
    // and is what the lock and scheduler calls take.
    int slot(const std::string& name) const {
        for (std::size_t v = 0; v < scenario.variable_names.size(); v++)
            if (scenario.variable_names[v] == name) return static_cast<int>(v);
        ADD_FAILURE() << "no variable " << name;
        return 0;
    }
    // Steps the named transactions in turn at trace level 3; what they print is kept.
    bool steps(const std::vector<std::string>& names, int level = 3) {
        // The trace writes into the member string, so the output of several calls adds up. A test
        // that compares trace_text sees everything printed since construction.
        Trace trace{level, &trace_text};
        // Stops at the first step that fails and leaves its message in error; the names after it
        // are not stepped. A schedule that should succeed is therefore wrapped in ASSERT_TRUE.
        for (const std::string& name : names)
            if (!step_transaction(scenario, state, index(name), trace, error)) return false;
        return true;
    }
    // Keeps the order of the array, because that order decides which transaction a draw picks and
    // is what the scheduler tests compare.
    std::string names(const Region<int>& transactions) const {
        std::string text;
        for (int t : transactions) text += (text.empty() ? "" : " ") + scenario.transactions[static_cast<std::size_t>(t)].name;
        return text;
    }
    // Prints into a string of its own, so that listing the locks adds nothing to trace_text.
    std::string locks() const {
        std::string text;
        print_locks(scenario, state, Trace{1, &text});
        return text;
    }
};

// The scheduler tests never step these bodies. They block transactions by hand, on a variable of
// their choice: T2 is blocked on Y in one of them although its body locks X.
const char* four_transactions =
    "X = 0; Y = 0;"
    "transaction T1 { ReadLock(X); } transaction T2 { WriteLock(X); }"
    "transaction T3 { ReadLock(Y); } transaction T4 { WriteLock(X); }";

TEST(SchedulerTest, RemovalMovesTheLastEntryIntoThePlace) {
    Stepper run(four_transactions);
    EXPECT_EQ(run.names(run.state.runnable), "T1 T2 T3 T4");
    // T2 leaves place 1 and T4, the last entry, fills the hole while T3 keeps place 2. Closing the
    // gap by shifting would give T1 T3 T4 instead, and the draw of 1 below would pick T3.
    block_transaction(run.state, run.index("T2"), run.slot("X"));
    EXPECT_EQ(run.names(run.state.runnable), "T1 T4 T3");
    EXPECT_EQ(run.names(run.state.blocked), "T2");
    // The same draw now picks another transaction than before.
    EXPECT_EQ(pick_transaction(run.scenario, run.state, 1), run.index("T4"));
}

TEST(SchedulerTest, WakingAppendsInDescendingOrderOfPlaces) {
    Stepper run(four_transactions);
    // The removals leave T4 T2 T3, then T4 T3, then T4, while the blocked array grows in order of
    // blocking to T1 T2 T3.
    block_transaction(run.state, run.index("T1"), run.slot("X"));
    block_transaction(run.state, run.index("T2"), run.slot("Y"));
    block_transaction(run.state, run.index("T3"), run.slot("X"));
    EXPECT_EQ(run.names(run.state.runnable), "T4");
    // From the top, place 2 (T3) wakes first, then place 0 (T1), whose hole T2 fills. T2 waits for
    // Y and stays. Going upwards would wake T1 first and move T3 into place 0, which the walk had
    // already passed.
    wake_transactions(run.state, run.slot("X"));
    EXPECT_EQ(run.names(run.state.blocked), "T2");
    EXPECT_EQ(run.names(run.state.runnable), "T4 T3 T1");
}

TEST(SchedulerTest, EmptyBodyFinishesWhenFirstPicked) {
    Stepper run("transaction Idle { } transaction Busy { A = 1; }");
    // With no instruction to run, the one step only finishes the transaction. Even at level 3 it
    // prints neither the counts nor an "Executing" line.
    ASSERT_TRUE(run.steps({"Idle"}));
    EXPECT_EQ(run.trace_text, "[Transaction Idle finished]\n");
    EXPECT_EQ(run.state.transactions[0].state, FINISHED);
    EXPECT_EQ(run.names(run.state.runnable), "Busy");
}

// Each row: the locks on VarX before (VarY is held EXCLUSIVE by Own2 in every row, and WaitX and
// WaitY are blocked on the two variables), the request of Req on VarX, and what follows.
TEST(LockTableTest, DecisionTable) {
    // The values serve as subscripts into both who[] and names[] below, so the three lists must
    // keep the same order.
    enum Who { REQ, OWN1, OWN2 };
    struct Holding {
        Who who;
        LockType type;
    };
    // One decision of request_lock: the table before, the request, and everything that may change
    // through it. The request is always made by Req and always for VarX.
    struct Row {
        const char* name;
        std::vector<Holding> before;
        LockType requested;
        std::vector<Holding> after;  // the entries on VarX afterwards, in table order
        const char* warning;         // with the names Req and VarX
        // When set, Req must end up BLOCKED with its request not granted; otherwise it stays
        // RUNNABLE, also after a request that only earns a warning.
        bool blocks;
        // Set in the rows where Req gives up a lock or weakens it: the two releases and the
        // downgrade. Granting, repeating or refusing a request wakes nobody.
        bool wakes;
    };
    const char* no_lock = "Warning! Transaction Req tried to unlock VarX, but had no lock.\n";
    const char* had_shared = "Warning! Transaction Req already had a shared lock on VarX.\n";
    const char* had_exclusive = "Warning! Transaction Req already had an exclusive lock on VarX.\n";
    // An upgrade among readers blocks but leaves the shared lock of Req in the table, so its after
    // list equals its before list. The sole reader's upgrade and the downgrade change the entry
    // where it stands instead of adding a second one.
    const Row rows[] = {
        {"release a shared lock beside another", {{REQ, SHARED}, {OWN1, SHARED}}, UNLOCKED, {{OWN1, SHARED}}, "", false, true},
        {"release an exclusive lock", {{REQ, EXCLUSIVE}}, UNLOCKED, {}, "", false, true},
        {"unlock while others hold", {{OWN1, SHARED}}, UNLOCKED, {{OWN1, SHARED}}, no_lock, false, false},
        {"unlock with no lock at all", {}, UNLOCKED, {}, no_lock, false, false},
        {"shared on a free variable", {}, SHARED, {{REQ, SHARED}}, "", false, false},
        {"exclusive on a free variable", {}, EXCLUSIVE, {{REQ, EXCLUSIVE}}, "", false, false},
        {"shared beside shared", {{OWN1, SHARED}}, SHARED, {{OWN1, SHARED}, {REQ, SHARED}}, "", false, false},
        {"shared again", {{REQ, SHARED}, {OWN1, SHARED}}, SHARED, {{REQ, SHARED}, {OWN1, SHARED}}, had_shared, false, false},
        {"upgrade by the sole reader", {{REQ, SHARED}}, EXCLUSIVE, {{REQ, EXCLUSIVE}}, "", false, false},
        {"upgrade among readers", {{OWN1, SHARED}, {REQ, SHARED}}, EXCLUSIVE, {{OWN1, SHARED}, {REQ, SHARED}}, "", true, false},
        {"exclusive over readers", {{OWN1, SHARED}, {OWN2, SHARED}}, EXCLUSIVE, {{OWN1, SHARED}, {OWN2, SHARED}}, "", true, false},
        {"exclusive again", {{REQ, EXCLUSIVE}}, EXCLUSIVE, {{REQ, EXCLUSIVE}}, had_exclusive, false, false},
        {"exclusive over exclusive", {{OWN1, EXCLUSIVE}}, EXCLUSIVE, {{OWN1, EXCLUSIVE}}, "", true, false},
        {"downgrade", {{REQ, EXCLUSIVE}}, SHARED, {{REQ, SHARED}}, "", false, true},
        {"shared over exclusive", {{OWN1, EXCLUSIVE}}, SHARED, {{OWN1, EXCLUSIVE}}, "", true, false},
    };
    const char* names[] = {"Req", "Own1", "Own2"};
    // Subscripted by LockType, so the words must follow the order of that enum's values.
    const char* type_names[] = {"unlocked", "shared", "exclusive"};
    // Level 0 silences the warning and must change nothing else: the table, the events and the
    // scheduler states are checked against the same row at both levels.
    for (int level : {1, 0}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " at trace level " + std::to_string(level));
            // The lock statements, never stepped, give the lock table room for the rows' entries.
            Stepper run("VarX = 0; VarY = 0; transaction Req { WriteLock(VarX); } transaction Own1 { ReadLock(VarX); }"
                        "transaction Own2 { ReadLock(VarX); WriteLock(VarY); } transaction WaitX {} transaction WaitY {}");
            int x = run.slot("VarX"), y = run.slot("VarY");
            // Listed in the order of enum Who, so that who[h.who] turns a row's role into a
            // transaction number.
            int who[] = {run.index("Req"), run.index("Own1"), run.index("Own2")};
            std::string printed;
            Trace trace{level, &printed};
            // Taken first so that it sits at place 0 of the table. Entries on VarX come after it,
            // and removing one of them never moves it, which lets the expected listing below begin
            // with VarY in every row.
            request_lock(run.state, y, who[OWN2], EXCLUSIVE);
            // The holdings are taken through request_lock itself, so a row's before list has to be
            // one that is granted entry by entry in that order.
            for (const Holding& h : row.before) request_lock(run.state, x, who[h.who], h.type);
            // The waiters are blocked once the holdings are in place, so only the request under
            // test can wake them.
            block_transaction(run.state, run.index("WaitX"), x);
            block_transaction(run.state, run.index("WaitY"), y);

            StepEvents events;
            // Only this call is given events; the requests that set the row up are not recorded
            // and cannot be mistaken for its effects.
            LockResult result = request_lock(run.state, x, who[REQ], row.requested, &events);
            print_lock_warning(run.scenario, who[REQ], x, result, trace);
            EXPECT_EQ(printed, level > 0 ? row.warning : "");
            // The events say the same as the table: a block, the wake of WaitX, or nothing.
            bool blocked_event = false, woke_waiter = false;
            // The flags are assigned, not accumulated: the last event of a kind decides, and one
            // that names another transaction or variable leaves its flag false.
            for (const StepEvent& e : events.events) {
                if (e.kind == StepEvent::Kind::block) blocked_event = e.transaction == who[REQ] && e.variable == x;
                if (e.kind == StepEvent::Kind::wake) woke_waiter = e.transaction == run.index("WaitX") && e.variable == x;
            }
            EXPECT_EQ(blocked_event, row.blocks);
            EXPECT_EQ(woke_waiter, row.wakes);

            // The expected listing is put together from the row. After "shared beside shared" it
            // has three lines: VarY by Own2 at 0, VarX by Own1 at 1 and VarX by Req at 2.
            std::vector<std::string> entries = {"VarY locked by transaction Own2 (type: exclusive)"};
            for (const Holding& h : row.after)
                entries.push_back(std::string("VarX locked by transaction ") + names[h.who] + " (type: " +
                                  type_names[h.type] + ")");
            // Rows that leave VarX free, such as the release of an exclusive lock, have only the
            // VarY entry and need the singular heading.
            std::string expected = entries.size() == 1 ? "There is 1 lock:\n"
                                                       : "There are " + std::to_string(entries.size()) + " locks:\n";
            for (std::size_t i = 0; i < entries.size(); i++)
                expected += "    " + std::to_string(i) + ". " + entries[i] + "\n";
            EXPECT_EQ(run.locks(), expected);
            EXPECT_EQ(run.state.transactions[static_cast<std::size_t>(who[REQ])].state, row.blocks ? BLOCKED : RUNNABLE);
            EXPECT_EQ(run.state.transactions[static_cast<std::size_t>(run.index("WaitX"))].state,
                      row.wakes ? RUNNABLE : BLOCKED);
            // WaitY waits for the other variable, so a wake on VarX must pass it by in every row.
            EXPECT_EQ(run.state.transactions[static_cast<std::size_t>(run.index("WaitY"))].state, BLOCKED);
            EXPECT_EQ(held_lock_type(run.state, y, who[OWN2]), EXCLUSIVE);
        }
    }
}

TEST(LockTableTest, RemovalMovesTheLastEntryIntoThePlace) {
    Stepper run("A = 0; B = 0; C = 0; transaction T { ReadLock(A); ReadLock(B); ReadLock(C); Unlock(A); }");
    // The entries are A, B, C when Unlock(A) empties place 0, and C moves there from the end. That
    // fourth step also finishes T, which keeps its other two locks: finishing releases nothing.
    ASSERT_TRUE(run.steps({"T", "T", "T", "T"}, 0));
    EXPECT_EQ(run.locks(),
              "There are 2 locks:\n"
              "    0. C locked by ***FINISHED*** transaction T (type: shared)\n"
              "    1. B locked by ***FINISHED*** transaction T (type: shared)\n");
}

TEST(StepTest, ChosenTransactionMovesAndTraces) {
    Stepper run("X = 1; transaction T { ReadLock(X); Read(X); X = X * 10; Write(X); Unlock(X); }"
            "transaction U { Read(X); }");
    // The counts are printed before the step they announce, so the first line still shows U as
    // runnable and only the second header counts it as finished. Each step of T after that leaves
    // the counts as they were.
    ASSERT_TRUE(run.steps({"U", "T", "T"}));
    EXPECT_EQ(run.trace_text,
              "[Transactions: 2 runnable, 0 blocked, 0 finished.]\n"
              "[Executing an instruction in U: Read(X)]\n"
              "*** Warning! *** Transaction U read X without a lock.\n"
              "[Transaction U finished]\n"
              "[Transactions: 1 runnable, 0 blocked, 1 finished.]\n"
              "[Executing an instruction in T: Readlock(X)]\n"
              "[Transactions: 1 runnable, 0 blocked, 1 finished.]\n"
              "[Executing an instruction in T: Read(X)]\n");
    ASSERT_TRUE(run.steps({"T", "T", "T"}, 0));
    // T's assignment worked on its own copy, 1 * 10, and it is the Write that puts 10 into the
    // database.
    EXPECT_EQ(run.state.values[static_cast<std::size_t>(run.slot("X"))], 10);
    EXPECT_FALSE(any_runnable(run.state));
    // Nothing is runnable at the end of a deadlock either; here both transactions are finished,
    // which must not count as one.
    EXPECT_FALSE(deadlocked(run.state));
}

TEST(StepTest, RuntimeErrorsComeBackAsMessages) {
    struct Row {
        const char* scenario;
        std::vector<std::string> schedule;
        const char* message;
    };
    // A transaction computes with its own variables: X = 1 in the database does not help Write(X)
    // or X + 1 before a Read. The last two rows fix the order of evaluation, left operand first: A
    // / 0 + C fails on the division, C + A / 0 on the missing C.
    const Row rows[] = {
        {"transaction T { Read(X); }", {"T"}, "No such variable: X"},
        {"X = 1; transaction T { Write(X); }", {"T"}, "No such variable: X"},
        {"X = 1; transaction T { Y = X + 1; }", {"T"}, "No such variable: X"},
        {"transaction T { A = 1; Y = (B + C) * D; }", {"T", "T"}, "No such variable: B"},
        {"transaction T { A = 0; B = 1 / A; }", {"T", "T"}, "Division by zero"},
        {"transaction T { A = 0; B = 1 % (A * 5); }", {"T", "T"}, "Division by zero"},
        {"transaction T { A = 1; Y = A - B; }", {"T", "T"}, "No such variable: B"},
        {"transaction T { A = 3; B = A / 0; }", {"T", "T"}, "Division by zero"},
        {"transaction T { A = 3; B = A / 0 + C; }", {"T", "T"}, "Division by zero"},
        {"transaction T { A = 3; B = C + A / 0; }", {"T", "T"}, "No such variable: C"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.scenario);
        Stepper run(row.scenario);
        // Where the schedule has two steps, the first is a valid assignment and the second is the
        // one that fails. A failure in the wrong place shows up as another message.
        EXPECT_FALSE(run.steps(row.schedule));
        EXPECT_EQ(run.error, row.message);
    }
}

TEST(StepTest, ArithmeticWrapsAndTruncates) {
    struct Row {
        const char* expression;
        int value;
    };
    // Division truncates toward zero, so -7 / 2 is -3, and a remainder takes the sign of the
    // dividend. INT_MIN / -1 would be 2147483648, which no 32-bit int holds; plain C++ leaves that
    // undefined, while here the quotient wraps to INT_MIN and the remainder is 0.
    const Row rows[] = {
        {"7 / 2", 3},           {"(0 - 7) / 2", -3},           {"7 % (0 - 2)", 1},
        {"(0 - 7) % 2", -1},    {"2147483647 + 1", INT_MIN},   {"(0 - 2147483647 - 1) / (0 - 1)", INT_MIN},
        {"(0 - 2147483647 - 1) % (0 - 1)", 0}, {"65536 * 65536", 0}, {"1 - 2 - 3", -4},
        {"2 * (3 + 4) % 5", 4},   {"10 - (3 - 2)", 9},            {"100 - 7 * 2 - 1", 85},
        {"20 / 2 / 5", 2},        {"2 * 3 - 4 * 5", -14},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expression);
        // There is no transaction to step: the expression is an initial assignment, so the
        // Stepper's constructor has already evaluated it.
        Stepper run(std::string("R = ") + row.expression + ";");
        EXPECT_EQ(run.state.values[static_cast<std::size_t>(run.slot("R"))], row.value);
    }
}

TEST(StepTest, FailingInitialAssignmentIsReported) {
    // Built without a Stepper, whose constructor expects the initial state to succeed. A = 1 goes
    // through and the second assignment then fails on C, its left operand, before A matters.
    CompiledScenario scenario = compile_text("A = 1; B = C + A;");
    RunState state;
    std::string error;
    EXPECT_FALSE(initial_state(scenario, state, error));
    EXPECT_EQ(error, "No such variable: C");
}

const char* deadlock_scenario =
    "A = 1; B = 2;"
    "transaction T1 { WriteLock(A); WriteLock(B); Read(A); Read(B); Unlock(B); Unlock(A); }"
    "transaction T2 { WriteLock(B); WriteLock(A); Read(A); Unlock(A); Unlock(B); }"
    "transaction T3 { ReadLock(A); Unlock(A); }";

// A copy taken with a blocked and a finished transaction goes on exactly as the original would.
TEST(StepTest, CopyRestoresBlockedAndFinishedTransactions) {
    Stepper run(deadlock_scenario);
    ASSERT_TRUE(run.steps({"T1", "T3", "T2", "T1"}, 0));  // T3 blocks behind T1, T2 takes B, T1 blocks on B
    ASSERT_EQ(run.names(run.state.blocked), "T3 T1");
    RunState saved = run.state;
    // T1 holds A and waits for B, T2 holds B and now waits for A, and T3 waits for A as well, so
    // no transaction can run.
    ASSERT_TRUE(run.steps({"T2"}, 0));  // T2 blocks on A: deadlock
    EXPECT_TRUE(deadlocked(run.state));
    EXPECT_FALSE(any_runnable(run.state));
    RunState deadlocked_state = run.state;

    // Going back must restore the scheduler's arrays and the lock table along with the values, or
    // the repeated step of T2 would not lead to the same deadlock.
    run.state = saved;
    EXPECT_EQ(run.names(run.state.runnable), "T2");
    ASSERT_TRUE(run.steps({"T2"}, 0));
    EXPECT_EQ(run.state, deadlocked_state);

    Stepper finished(deadlock_scenario);
    // T3 runs both its instructions and finishes, then T1 takes the lock on A. The copy thus holds
    // a finished transaction beside one in mid-course.
    ASSERT_TRUE(finished.steps({"T3", "T3", "T1"}, 0));
    RunState with_finished = finished.state;
    // T1 needs five more steps and releases both locks before T2 starts, so T2's five steps never
    // block and the schedule can be replayed name by name.
    ASSERT_TRUE(finished.steps({"T1", "T1", "T1", "T1", "T1", "T2", "T2", "T2", "T2", "T2"}, 0));
    RunState end = finished.state;
    finished.state = with_finished;
    EXPECT_EQ(finished.state.transactions[2].state, FINISHED);
    ASSERT_TRUE(finished.steps({"T1", "T1", "T1", "T1", "T1", "T2", "T2", "T2", "T2", "T2"}, 0));
    EXPECT_EQ(finished.state, end);
    EXPECT_EQ(finished.state.values, (std::vector<int>{1, 2}));
}

// The explorer steps a parent in place by swapping it with a working state: every part moves.
TEST(StepTest, SwapExchangesEveryPart) {
    Stepper blocked(deadlock_scenario);
    ASSERT_TRUE(blocked.steps({"T1", "T3", "T2", "T1"}, 0));
    Stepper fresh(deadlock_scenario);
    RunState a = blocked.state, b = fresh.state;
    RunStateShape with_a_word = b.shape();  // of another shape: the blocks differ in length
    with_a_word.isolation_words = 1;
    reshape(b, with_a_word);
    b.isolation[0] = 7;
    RunState a_before = a, b_before = b;
    // Two equal states would pass the checks below even if swap did nothing.
    ASSERT_NE(a, b);
    swap(a, b);
    EXPECT_EQ(a, b_before);
    EXPECT_EQ(b, a_before);
}

// A copy into a state of another shape takes the source's shape whole: the same arrays, and
// room for the source's growing ones.
TEST(StepTest, CopyAcrossShapesTakesTheSourcesShape) {
    Stepper small("A = 1; transaction T { Read(A); }");
    Stepper large(deadlock_scenario);
    ASSERT_TRUE(large.steps({"T1", "T3", "T2"}, 0));
    RunState copy = small.state;
    // The assignment that follows is only of interest if the two shapes really differ.
    ASSERT_NE(copy.shape(), large.state.shape());
    copy = large.state;
    EXPECT_EQ(copy.shape(), large.state.shape());
    EXPECT_EQ(copy, large.state);
    // Just two locks are held at this point, A by T1 and B by T2; the room must still be that of
    // the whole scenario, since later steps add entries to the copy.
    EXPECT_EQ(copy.locks.capacity(), large.scenario.lock_entries);
    // The copy goes on as the original does, through a block of its own.
    std::string error;
    ASSERT_TRUE(step_transaction(large.scenario, copy, large.index("T1"), Trace{}, error));
    ASSERT_TRUE(large.steps({"T1"}, 0));
    EXPECT_EQ(copy, large.state);
    // Writing to one and finding the other unchanged shows that the two do not share their
    // storage.
    copy.values[0] = 9;
    EXPECT_NE(copy, large.state);
    // The way back, from the larger shape to the smaller one, must leave nothing of the larger
    // state behind.
    copy = small.state;
    EXPECT_EQ(copy, small.state);
}

// Reshaping keeps every array's contents where the new room holds them and makes the new room
// zero; shaped back, the state is what it was.
TEST(StepTest, ReshapeKeepsTheContents) {
    Stepper run(deadlock_scenario);
    ASSERT_TRUE(run.steps({"T1", "T3", "T2", "T1"}, 0));
    RunState before = run.state;
    RunStateShape wider = before.shape();
    wider.isolation_words = 3;
    // Two more places in the lock table change its capacity only: the entries compared below are
    // the same, and no empty ones appear among them.
    wider.locks += 2;
    RunState state = before;
    reshape(state, wider);
    EXPECT_EQ(state.shape(), wider);
    EXPECT_EQ(state.isolation, (std::vector<std::uint32_t>{0, 0, 0}));
    EXPECT_EQ(state.locks, before.locks);
    EXPECT_EQ(state.locks.capacity(), before.locks.capacity() + 2);
    EXPECT_EQ(run.names(state.blocked), "T3 T1");
    EXPECT_EQ(state.transactions, before.transactions);
    EXPECT_EQ(state.values, before.values);
    EXPECT_EQ(state.listing, before.listing);
    reshape(state, before.shape());
    EXPECT_EQ(state, before);
}

// Two runs stepped in alternation end as each would alone: they share nothing.
TEST(StepTest, TwoRunsSideBySide) {
    CompiledScenario scenario = compile_text(
        "X = 0; transaction T1 { Read(X); X = X + 1; Write(X); } transaction T2 { Read(X); X = X + 2; Write(X); }");
    RunState start;
    std::string error;
    ASSERT_TRUE(initial_state(scenario, start, error));
    // Runs one seed from start to end with nothing interleaved. It checks with EXPECT because the
    // lambda returns a state.
    auto alone = [&](std::uint32_t seed) {
        Random random = seeded_random(seed);
        RunState state;
        EXPECT_TRUE(sample_run(scenario, start, state, random, Trace{}, error));
        return state;
    };
    RunState a = start, b = start;
    Random random_a = seeded_random(5), random_b = seeded_random(6);
    while (any_runnable(a) || any_runnable(b)) {
        // The pairs hold pointers, so each pass advances the real state and its own generator, not
        // copies of them.
        for (auto [state, random] : {std::pair{&a, &random_a}, std::pair{&b, &random_b}}) {
            if (!any_runnable(*state)) continue;
            // One draw per step and none for a run that is over, as sample_run must do for the
            // same seed to end in the same state.
            int t = pick_transaction(scenario, *state, static_cast<std::uint32_t>(next_random(*random)));
            ASSERT_TRUE(step_transaction(scenario, *state, t, Trace{}, error));
        }
    }
    EXPECT_EQ(a, alone(5));
    EXPECT_EQ(b, alone(6));
}

TEST(KeyTest, KeyLeavesOutTheOrdersAndRoundTrips) {
    Stepper run(deadlock_scenario);
    ASSERT_TRUE(run.steps({"T1", "T3", "T2", "T1"}, 0));
    std::vector<std::uint32_t> key;
    canonical_key(run.state, key);

    RunState rebuilt;
    // Only the scenario and the words go in; the orders of the arrays are not in the key, so the
    // rebuilt state may differ from the run in them and is compared through a second key.
    state_from_key(run.scenario, key.data(), rebuilt);
    std::vector<std::uint32_t> again;
    canonical_key(rebuilt, again);
    EXPECT_EQ(again, key);
    EXPECT_EQ(run.names(rebuilt.blocked), "T1 T3");  // ascending, where the run has T3 T1
    EXPECT_EQ(hash_key(key.data(), key.size()), hash_key(again.data(), again.size()));

    // The rebuilt state moves on as the original does.
    std::string error;
    ASSERT_TRUE(step_transaction(run.scenario, rebuilt, run.index("T2"), Trace{}, error));
    ASSERT_TRUE(run.steps({"T2"}, 0));
    canonical_key(run.state, key);
    canonical_key(rebuilt, again);
    EXPECT_EQ(again, key);

    // Lock entries in another order make the same key; another value makes another one.
    Stepper other(deadlock_scenario);
    ASSERT_TRUE(other.steps({"T1", "T2"}, 0));
    canonical_key(other.state, key);
    // T1's lock on A and T2's lock on B change places, which alters the table's order but not who
    // holds what.
    std::swap(other.state.locks[0], other.state.locks[1]);
    canonical_key(other.state, again);
    EXPECT_EQ(again, key);
    other.state.values[0] = 7;
    canonical_key(other.state, again);
    EXPECT_NE(again, key);
}

TEST(KeyTest, OutcomeKeyIsTheSetOfPairsAndTheDeadlockFlag) {
    const char* scenario = "transaction P { A = 1; Write(A); } transaction Q { B = 2; Write(B); }";
    Stepper ab(scenario), ba(scenario);
    ASSERT_TRUE(ab.steps({"P", "P", "Q", "Q"}, 0));
    ASSERT_TRUE(ba.steps({"Q", "Q", "P", "P"}, 0));
    std::vector<std::uint32_t> key_ab, key_ba;
    outcome_key(ab.state, key_ab);
    outcome_key(ba.state, key_ba);
    // The two schedules add A and B to the database in opposite orders. This check makes sure the
    // listings do differ, so that equal keys mean the order was left out.
    EXPECT_NE(ab.state.listing, ba.state.listing);
    EXPECT_EQ(key_ab, key_ba);
    ab.state.values[0] = 3;
    outcome_key(ab.state, key_ab);
    EXPECT_NE(key_ab, key_ba);
}

}  // namespace
