// The isolation levels, schedule by schedule: each case is worked out by hand from the level's
// rules (engine/isolation.hpp) and checked on the values, the locks, the scheduler's states and
// the step events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/isolation.hpp"
#include "engine/lock_table.hpp"
#include "engine/run.hpp"
#include "engine/run_state.hpp"
#include "engine/step.hpp"
#include "language/parser.hpp"
#include "support.hpp"

namespace {

struct LevelRun {
    CompiledScenario program;
    RunState state;
    StepEvents events;
    std::string error;

    LevelRun(const std::string& text, Isolation level, bool abort_deadlock_victims = false)
        : program(program_at(compile_text(text), level, abort_deadlock_victims)) {
        RunState start;
        EXPECT_TRUE(initial_state(program, start, error)) << error;
        state = start_at(program, start);
    }
    int index(const std::string& name) const {
        for (std::size_t t = 0; t < program.transactions.size(); t++)
            if (program.transactions[t].name == name) return static_cast<int>(t);
        ADD_FAILURE() << "no transaction " << name;
        return 0;
    }
    int slot(const std::string& name) const {
        for (std::size_t v = 0; v < program.variable_names.size(); v++)
            if (program.variable_names[v] == name) return static_cast<int>(v);
        ADD_FAILURE() << "no variable " << name;
        return 0;
    }
    int value(const std::string& name) const { return state.values[static_cast<std::size_t>(slot(name))]; }
    TransactionState of(const std::string& name) const {
        return state.transactions[static_cast<std::size_t>(index(name))].state;
    }
    // Steps the named transactions in turn; the events are those of the last step only.
    void steps(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            events.events.clear();
            ASSERT_EQ(of(name), RUNNABLE) << name;
            ASSERT_TRUE(step_transaction(program, state, index(name), Trace{}, error, &events)) << error;
        }
    }
    bool has_event(StepEvent::Kind kind, const std::string& transaction) const {
        for (const StepEvent& e : events.events)
            if (e.kind == kind && e.transaction == index(transaction)) return true;
        return false;
    }
    const StepEvent* event(StepEvent::Kind kind) const {
        for (const StepEvent& e : events.events)
            if (e.kind == kind) return &e;
        return nullptr;
    }
};

const char* lost_update =
    "Balance = 100;"
    "transaction Deposit { Read(Balance); Balance = Balance + 50; Write(Balance); }"
    "transaction Withdraw { Read(Balance); Balance = Balance - 30; Write(Balance); }";

const char* upgrade =
    "X = 0;"
    "transaction T1 { ReadLock(X); Read(X); X = X + 1; WriteLock(X); Write(X); Unlock(X); }"
    "transaction T2 { ReadLock(X); Read(X); X = X + 1; WriteLock(X); Write(X); Unlock(X); }";

// T1 reads X and writes Y, T2 reads Y and writes X: write skew when both commit.
const char* write_skew =
    "X = 0; Y = 0;"
    "transaction T1 { Read(X); Y = X + 1; Write(Y); }"
    "transaction T2 { Read(Y); X = Y + 1; Write(X); }";

TEST(IsolationTest, NamesRoundTripAndUnknownNamesAreRefused) {
    for (Isolation level : all_isolations) {
        Isolation read_back = Isolation::as_written;
        EXPECT_TRUE(isolation_from_name(isolation_name(level), read_back));
        EXPECT_EQ(read_back, level);
    }
    Isolation level = Isolation::none;
    EXPECT_FALSE(isolation_from_name("Snapshot", level));
    EXPECT_FALSE(isolation_from_name("read committed", level));
    EXPECT_FALSE(isolation_from_name("", level));
    EXPECT_EQ(level, Isolation::none);
}

TEST(IsolationTest, EveryLevelButAsWrittenDropsTheLockStatements) {
    CompiledScenario scenario = compile_text(upgrade);
    EXPECT_EQ(program_at(scenario, Isolation::as_written).transactions[0].instructions.size(), 6u);
    for (Isolation level : all_isolations) {
        if (level == Isolation::as_written) continue;
        CompiledScenario program = program_at(scenario, level);
        ASSERT_EQ(program.transactions[0].instructions.size(), 3u) << isolation_name(level);
        EXPECT_EQ(program.transactions[0].instructions[0].op, Op::read);
        EXPECT_EQ(program.transactions[0].texts[2].form, "Write(X)");
        EXPECT_EQ(program.transactions[0].instructions[2].line, scenario.transactions[0].instructions[4].line);
    }
}

TEST(IsolationTest, ASnapshotReadSeesTheVersionOfItsFirstStep) {
    // T1 takes its snapshot with its first step (an assignment); T2 then commits X = 1; T1's
    // read still sees the initial 0, and its event names the initial version.
    const char* text = "X = 0; transaction T1 { Y = 5; Read(X); } transaction T2 { Read(X); X = X + 1; Write(X); }";
    LevelRun run(text, Isolation::snapshot);
    run.steps({"T1", "T2", "T2"});
    run.steps({"T2"});
    ASSERT_NE(run.event(StepEvent::Kind::write), nullptr) << "the write is installed at the finish";
    EXPECT_EQ(run.event(StepEvent::Kind::write)->value, 1);
    EXPECT_TRUE(run.has_event(StepEvent::Kind::finish, "T2"));
    EXPECT_EQ(run.value("X"), 1);
    run.steps({"T1"});
    const StepEvent* read = run.event(StepEvent::Kind::read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->value, 0);
    EXPECT_EQ(read->writer, -1);
    // Started after T2's commit, the same read sees T2's version.
    LevelRun later(text, Isolation::snapshot);
    later.steps({"T2", "T2", "T2", "T1", "T1"});
    ASSERT_NE(later.event(StepEvent::Kind::read), nullptr);
    EXPECT_EQ(later.event(StepEvent::Kind::read)->value, 1);
    EXPECT_EQ(later.event(StepEvent::Kind::read)->writer, later.index("T2"));
}

TEST(IsolationTest, BufferedWritesAreSeenByTheirWriterOnlyUntilInstalled) {
    const char* text = "X = 0;"
                       "transaction T1 { X = 7; Write(X); Read(X); Z = 1; }"
                       "transaction T2 { Read(X); }";
    LevelRun run(text, Isolation::snapshot);
    run.steps({"T1", "T1"});
    ASSERT_NE(run.event(StepEvent::Kind::buffer), nullptr);
    EXPECT_EQ(run.event(StepEvent::Kind::write), nullptr);
    EXPECT_EQ(run.value("X"), 0);
    run.steps({"T2"});
    EXPECT_EQ(run.event(StepEvent::Kind::read)->value, 0);
    run.steps({"T1"});
    EXPECT_EQ(run.event(StepEvent::Kind::read)->value, 7);
    EXPECT_EQ(run.event(StepEvent::Kind::read)->writer, run.index("T1"));
    run.steps({"T1"});
    EXPECT_EQ(run.value("X"), 7);
}

// Left writes A twice and the new Fresh, Right writes B and then waits for A; Left's read of B
// closes the cycle. Stopping leaves both blocked. Aborting makes Left the victim: A gets back 5
// (the value before Left's first write, not its first write's 1), Fresh is absent again, Left's
// locks go and Right, woken, reads the initial A and commits.
TEST(IsolationTest, DeadlockVictimAbortsWithItsWritesUndone) {
    const char* crossing =
        "A = 5; B = 6;"
        "transaction Left { A = 1; Write(A); A = 2; Write(A); Fresh = 3; Write(Fresh); Read(B); }"
        "transaction Right { B = 7; Write(B); Read(A); }";
    std::vector<std::string> schedule{"Left", "Left", "Left", "Left", "Left", "Left", "Right", "Right", "Right", "Left"};
    LevelRun stopping(crossing, Isolation::serializable);
    stopping.steps(schedule);
    EXPECT_EQ(stopping.of("Left"), BLOCKED);
    EXPECT_EQ(stopping.of("Right"), BLOCKED);
    EXPECT_TRUE(stopping.state.isolation.empty());

    LevelRun run(crossing, Isolation::serializable, true);
    run.steps(schedule);
    const StepEvent* abort = run.event(StepEvent::Kind::abort);
    ASSERT_NE(abort, nullptr);
    EXPECT_EQ(abort->transaction, run.index("Left"));
    EXPECT_EQ(abort->value, static_cast<int>(AbortReason::deadlock_victim));
    EXPECT_EQ(abort->variable, run.slot("B"));
    EXPECT_TRUE(run.has_event(StepEvent::Kind::block, "Left"));
    EXPECT_TRUE(run.has_event(StepEvent::Kind::wake, "Right"));
    EXPECT_FALSE(run.has_event(StepEvent::Kind::finish, "Left"));
    EXPECT_TRUE(aborted(run.state, run.index("Left")));
    EXPECT_EQ(run.of("Left"), FINISHED);
    EXPECT_EQ(run.of("Right"), RUNNABLE);
    EXPECT_EQ(run.value("A"), 5);
    EXPECT_EQ(run.state.present[static_cast<std::size_t>(run.slot("Fresh"))], 0);
    EXPECT_EQ(run.state.listing, (std::vector<int>{run.slot("A"), run.slot("B")}));
    EXPECT_EQ(run.state.locks, (std::vector<Lock>{{EXCLUSIVE, run.slot("B"), run.index("Right")}}));
    run.steps({"Right"});
    const StepEvent* read = run.event(StepEvent::Kind::read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->value, 5);
    EXPECT_EQ(read->writer, -1);  // the initial version again, not Left's undone write
    EXPECT_EQ(run.of("Right"), FINISHED);
    EXPECT_FALSE(aborted(run.state, run.index("Right")));
    // A commit forgets the before-images: only Left's phase is left of the level's words.
    std::vector<std::uint32_t> words(run.state.isolation.size(), 0);
    words[static_cast<std::size_t>(run.index("Left"))] = run.state.isolation[static_cast<std::size_t>(run.index("Left"))];
    EXPECT_EQ(run.state.isolation, words);
}

// Only the levels that take locks abort deadlock victims; elsewhere the option changes nothing.
TEST(IsolationTest, DeadlockVictimsOnlyAtLevelsThatLock) {
    const std::pair<Isolation, bool> cases[] = {
        {Isolation::as_written, false},      {Isolation::none, false},
        {Isolation::read_uncommitted, true}, {Isolation::read_committed, true},
        {Isolation::repeatable_read, true},  {Isolation::serializable, true},
        {Isolation::snapshot, false},        {Isolation::serializable_snapshot, false},
        {Isolation::read_committed_snapshot, true}, {Isolation::snapshot_first_updater, true},
    };
    ASSERT_EQ(std::size(cases), std::size(all_isolations));
    for (auto [level, victims] : cases) {
        CompiledScenario program = program_at(compile_text(lost_update), level, true);
        EXPECT_EQ(program.abort_deadlock_victims, victims) << isolation_name(level);
    }
}

TEST(IsolationTest, FirstCommitterWins) {
    // Both read 100; Deposit installs 150 first, so Withdraw aborts at its write and its 70 is
    // discarded: the update is not lost.
    LevelRun run(lost_update, Isolation::snapshot);
    run.steps({"Deposit", "Withdraw", "Deposit", "Deposit", "Withdraw", "Withdraw"});
    const StepEvent* abort = run.event(StepEvent::Kind::abort);
    ASSERT_NE(abort, nullptr);
    EXPECT_EQ(abort->transaction, run.index("Withdraw"));
    EXPECT_EQ(abort->value, static_cast<int>(AbortReason::first_committer_wins));
    EXPECT_EQ(abort->variable, run.slot("Balance"));
    EXPECT_EQ(run.event(StepEvent::Kind::finish), nullptr);
    EXPECT_EQ(run.value("Balance"), 150);
    EXPECT_TRUE(aborted(run.state, run.index("Withdraw")));
    EXPECT_FALSE(aborted(run.state, run.index("Deposit")));
    EXPECT_FALSE(any_runnable(run.state));
    // Withdraw starting after Deposit's commit reads 150 and commits 120.
    LevelRun serial(lost_update, Isolation::snapshot);
    serial.steps({"Deposit", "Deposit", "Deposit", "Withdraw", "Withdraw", "Withdraw"});
    EXPECT_EQ(serial.value("Balance"), 120);
    EXPECT_FALSE(aborted(serial.state, serial.index("Withdraw")));
}

TEST(IsolationTest, ReadCommittedReleasesTheReadLockWithinTheRead) {
    LevelRun run(upgrade, Isolation::read_committed);
    run.steps({"T1"});
    ASSERT_NE(run.event(StepEvent::Kind::lock), nullptr);
    EXPECT_EQ(run.event(StepEvent::Kind::lock)->value, SHARED);
    ASSERT_NE(run.event(StepEvent::Kind::unlock), nullptr);
    EXPECT_TRUE(run.state.locks.empty());
    // So T2 can read, compute and write X while T1 is still running.
    run.steps({"T2", "T2", "T2"});
    EXPECT_EQ(run.of("T2"), FINISHED);
    EXPECT_EQ(run.value("X"), 1);
    // Under repeatable read T1 keeps its shared lock and T2's write blocks on it.
    LevelRun strict(upgrade, Isolation::repeatable_read);
    strict.steps({"T1", "T2", "T2", "T2"});
    EXPECT_EQ(strict.of("T2"), BLOCKED);
    EXPECT_EQ(held_lock_type(strict.state, strict.slot("X"), strict.index("T1")), SHARED);
}

TEST(IsolationTest, AReadWaitsForAWritersLockUntilItsFinish) {
    const char* text = "X = 0; transaction T1 { X = 5; Write(X); Y = 1; } transaction T2 { Read(X); }";
    for (Isolation level : {Isolation::read_committed, Isolation::repeatable_read}) {
        LevelRun run(text, level);
        run.steps({"T1", "T1", "T2"});
        EXPECT_EQ(run.of("T2"), BLOCKED) << isolation_name(level);
        run.steps({"T1"});
        EXPECT_TRUE(run.has_event(StepEvent::Kind::wake, "T2"));
        EXPECT_TRUE(run.state.locks.empty()) << "the finish releases the write lock";
        run.steps({"T2"});
        EXPECT_EQ(run.event(StepEvent::Kind::read)->value, 5);
    }
    // Read uncommitted takes no read lock: T2 reads the uncommitted 5 at once.
    LevelRun dirty(text, Isolation::read_uncommitted);
    dirty.steps({"T1", "T1", "T2"});
    EXPECT_EQ(dirty.of("T2"), FINISHED);
    EXPECT_EQ(dirty.event(StepEvent::Kind::read)->value, 5);
}

TEST(IsolationTest, TwoUpgradesUnderRepeatableReadDeadlock) {
    LevelRun run(upgrade, Isolation::repeatable_read);
    run.steps({"T1", "T2", "T1", "T1"});
    EXPECT_EQ(run.of("T1"), BLOCKED);  // the other reader holds a shared lock
    run.steps({"T2", "T2"});
    EXPECT_EQ(run.of("T2"), BLOCKED);
    EXPECT_FALSE(any_runnable(run.state));
    EXPECT_TRUE(deadlocked(run.state));
    EXPECT_EQ(wait_for_edges(run.state).size(), 2u);
    // The sole reader upgrades in place and finishes; the other then reads its 1 and writes 2.
    LevelRun alone(upgrade, Isolation::repeatable_read);
    alone.steps({"T1", "T1", "T1", "T2", "T2", "T2"});
    EXPECT_EQ(alone.value("X"), 2);
    EXPECT_FALSE(any_runnable(alone.state));
    EXPECT_FALSE(deadlocked(alone.state));
}

TEST(IsolationTest, SerializableSnapshotAbortsWriteSkew) {
    // Snapshot isolation lets both commit, each from a snapshot without the other's write.
    LevelRun skew(write_skew, Isolation::snapshot);
    skew.steps({"T1", "T2", "T1", "T2", "T1", "T2"});
    EXPECT_EQ(skew.value("X"), 1);
    EXPECT_EQ(skew.value("Y"), 1);
    // With the flags: T1's write of Y, which T2 read, gives T2 the outgoing flag and T1 the
    // incoming one; T1 commits. T2's write of X, which the committed T1 read, would give T1 both:
    // T2 aborts in that step.
    LevelRun run(write_skew, Isolation::serializable_snapshot);
    run.steps({"T1", "T2", "T1", "T2", "T1"});
    EXPECT_TRUE(run.has_event(StepEvent::Kind::finish, "T1"));
    run.steps({"T2"});
    const StepEvent* abort = run.event(StepEvent::Kind::abort);
    ASSERT_NE(abort, nullptr);
    EXPECT_EQ(abort->value, static_cast<int>(AbortReason::committed_pivot));
    EXPECT_EQ(abort->writer, run.index("T1"));
    EXPECT_EQ(abort->variable, run.slot("X"));
    EXPECT_EQ(run.event(StepEvent::Kind::buffer), nullptr);
    EXPECT_EQ(run.value("X"), 0);
    EXPECT_EQ(run.value("Y"), 1);
    EXPECT_TRUE(aborted(run.state, run.index("T2")));
}

TEST(IsolationTest, BothFlagsAtTheFinishAbortEvenWhereNoCycleFollows) {
    // T1 gets both flags while running and T2 too; each aborts at its finish. T1 alone would
    // have been serializable after T2's abort: a false positive of the rule.
    const char* text = "X = 0; Y = 0; Z = 0;"
                       "transaction T1 { Read(X); Y = X + 1; Write(Y); Read(Z); }"
                       "transaction T2 { Read(Y); X = Y + 1; Write(X); }";
    LevelRun run(text, Isolation::serializable_snapshot);
    run.steps({"T1", "T2", "T1", "T1", "T2", "T2"});
    ASSERT_NE(run.event(StepEvent::Kind::abort), nullptr);
    EXPECT_EQ(run.event(StepEvent::Kind::abort)->transaction, run.index("T2"));
    EXPECT_EQ(run.event(StepEvent::Kind::abort)->value, static_cast<int>(AbortReason::dangerous_structure));
    run.steps({"T1"});
    ASSERT_NE(run.event(StepEvent::Kind::abort), nullptr);
    EXPECT_EQ(run.event(StepEvent::Kind::abort)->value, static_cast<int>(AbortReason::dangerous_structure));
    EXPECT_EQ(run.value("X"), 0);
    EXPECT_EQ(run.value("Y"), 0);
}

// A start stepped at a level without start_at takes the level's shape at its first step (room
// for the locks its reads and writes take, its words zero) and runs as the start made for it.
TEST(IsolationTest, AStartOfTheScenarioTakesTheLevelsShapeAtItsFirstStep) {
    const char* scenario = "A = 1; B = 2; transaction T1 { Read(A); B = A + 1; Write(B); } transaction T2 { Read(B); A = B; Write(A); }";
    for (Isolation level : {Isolation::repeatable_read, Isolation::serializable_snapshot}) {
        SCOPED_TRACE(isolation_name(level));
        CompiledScenario compiled = compile_text(scenario);
        CompiledScenario program = program_at(compiled, level, false);
        RunState start, own;
        std::string error;
        ASSERT_TRUE(initial_state(compiled, start, error)) << error;
        ASSERT_NE(start.shape(), run_state_shape(program));
        own = start_at(program, start);
        for (int t : {0, 1, 0, 1, 0, 1, 0, 1}) {
            if (start.transactions[static_cast<std::size_t>(t)].state != RUNNABLE) continue;
            ASSERT_TRUE(step_transaction(program, start, t, Trace{}, error)) << error;
            ASSERT_TRUE(step_transaction(program, own, t, Trace{}, error)) << error;
            EXPECT_EQ(start.shape(), run_state_shape(program));
            EXPECT_EQ(start, own);
        }
    }
}

TEST(IsolationTest, SnapshotStatesRoundTripThroughTheirKeysAndForgetFinishedTransactions) {
    LevelRun run(write_skew, Isolation::serializable_snapshot);
    run.steps({"T1", "T2", "T1"});
    std::vector<std::uint32_t> key, again;
    canonical_key(run.state, key);
    RunState rebuilt;
    state_from_key(run.program, key.data(), rebuilt);
    EXPECT_EQ(rebuilt.isolation, run.state.isolation);
    canonical_key(rebuilt, again);
    EXPECT_EQ(key, again);
    // Two serial runs in either order end with nothing kept but the phases: equal states.
    LevelRun ab(write_skew, Isolation::serializable_snapshot), ba(write_skew, Isolation::serializable_snapshot);
    ab.steps({"T1", "T1", "T1", "T2", "T2", "T2"});
    ba.steps({"T2", "T2", "T2", "T1", "T1", "T1"});
    EXPECT_EQ(ab.state.isolation, ba.state.isolation);
}

}  // namespace

// T1 writes X and finishes a step later; T2 reads X, writes X + 10, and finishes a step after
// its write: so an abort at T2's write and one at its finish are different steps.
const char* update_after_write =
    "X = 0;"
    "transaction T1 { X = 1; Write(X); Y = 0; }"
    "transaction T2 { Read(X); X = X + 10; Write(X); Z = 0; }";

// Schedules followed by hand at the two levels whose writes lock their rows and whose waits
// complete at the release, with snapshot (first committer wins) beside them.
TEST(IsolationTest, WritesThatLockTheirRowsAndWaitsThatCompleteAtTheRelease) {
    struct Case {
        Isolation level;
        std::vector<std::string> schedule;
        int read;              // what T2's Read(X) saw
        int x;                 // X at the end
        bool t2_aborted;
        std::size_t abort_at;  // the step (from 1) of T2's abort, 0 for none
        AbortReason reason;
    };
    const Case cases[] = {
        // T2 reads the committed 0 while T1's 1 is uncommitted, waits at its write, and its
        // write completes in T1's finish; T2's own finish then installs 10 over T1's 1.
        {Isolation::read_committed_snapshot, {"T1", "T1", "T2", "T2", "T2", "T1", "T2"}, 0, 10, false, 0, {}},
        // The same wait at snapshot-first-updater ends in T1's finish too, with T2 aborted:
        // the writer it waited for committed after its snapshot.
        {Isolation::snapshot_first_updater, {"T1", "T1", "T2", "T2", "T2", "T1"}, 0, 1, true, 6,
         AbortReason::first_updater_wins},
        // T1 committed after T2's snapshot: T2's write aborts at once...
        {Isolation::snapshot_first_updater, {"T2", "T1", "T1", "T1", "T2", "T2"}, 0, 1, true, 6,
         AbortReason::first_updater_wins},
        // ... where snapshot buffers it and aborts at the finish, a step later.
        {Isolation::snapshot, {"T2", "T1", "T1", "T1", "T2", "T2", "T2"}, 0, 1, true, 7,
         AbortReason::first_committer_wins},
        // Read committed with snapshots reads T1's committed 1, and no one waits.
        {Isolation::read_committed_snapshot, {"T2", "T1", "T1", "T1", "T2", "T2", "T2"}, 0, 10, false, 0, {}},
        {Isolation::read_committed_snapshot, {"T1", "T1", "T1", "T2", "T2", "T2", "T2"}, 1, 11, false, 0, {}},
    };
    for (const Case& c : cases) {
        LevelRun run(update_after_write, c.level);
        std::string name = std::string(isolation_name(c.level)) + " " + std::to_string(c.schedule.size()) + " steps";
        std::size_t aborted_at = 0;
        for (std::size_t s = 0; s < c.schedule.size(); s++) {
            run.steps({c.schedule[s]});
            if (run.has_event(StepEvent::Kind::abort, "T2")) aborted_at = s + 1;
            if (run.has_event(StepEvent::Kind::read, "T2")) {
                EXPECT_EQ(run.event(StepEvent::Kind::read)->value, c.read) << name;
            }
        }
        EXPECT_EQ(run.of("T1"), FINISHED) << name;
        EXPECT_EQ(run.of("T2"), FINISHED) << name;
        EXPECT_EQ(run.value("X"), c.x) << name;
        EXPECT_EQ(aborted(run.state, run.index("T2")), c.t2_aborted) << name;
        EXPECT_EQ(aborted_at, c.abort_at) << name;
        if (c.abort_at != 0) {
            LevelRun again(update_after_write, c.level);
            again.steps(std::vector<std::string>(c.schedule.begin(), c.schedule.begin() + static_cast<long>(c.abort_at)));
            const StepEvent* abort = again.event(StepEvent::Kind::abort);
            ASSERT_NE(abort, nullptr) << name;
            EXPECT_EQ(abort->value, static_cast<int>(c.reason)) << name;
            EXPECT_EQ(abort->variable, again.slot("X")) << name;
        }
        EXPECT_TRUE(run.state.locks.empty()) << name;
    }
}

// The woken write is done in the releasing step: T2 holds X's lock and has its 10 buffered
// after T1's finish, and its next step is its next instruction.
TEST(IsolationTest, AWaitingWriteCompletesInTheStepOfTheRelease) {
    LevelRun run(update_after_write, Isolation::read_committed_snapshot);
    run.steps({"T1", "T1", "T2", "T2", "T2"});
    EXPECT_EQ(run.of("T2"), BLOCKED);
    EXPECT_EQ(run.value("X"), 0);  // T1's 1 is buffered, not in the database
    run.steps({"T1"});
    EXPECT_EQ(run.value("X"), 1);
    EXPECT_EQ(run.of("T2"), RUNNABLE);
    EXPECT_EQ(held_lock_type(run.state, run.slot("X"), run.index("T2")), EXCLUSIVE);
    const StepEvent* buffered = run.event(StepEvent::Kind::buffer);
    ASSERT_NE(buffered, nullptr);
    EXPECT_EQ(buffered->transaction, run.index("T2"));
    EXPECT_EQ(buffered->value, 10);
    TransactionAtLevel t2 = transaction_at_level(run.program, run.state, run.index("T2"));
    EXPECT_TRUE(t2.active);
    EXPECT_FALSE(t2.has_snapshot);
    EXPECT_EQ(t2.buffered, (std::vector<std::pair<int, int>>{{run.slot("X"), 10}}));
    run.steps({"T2"});  // Z = 0, its last instruction, and the finish
    EXPECT_EQ(run.of("T2"), FINISHED);
    EXPECT_EQ(run.value("X"), 10);
    // A commit forgets the buffer: of the level's words only the phases are left, so that states
    // with equal futures merge, and at snapshot-first-updater the writer of X's committed version
    // (the last word), which T2, yet to start, will see in its snapshot.
    for (Isolation level : {Isolation::read_committed_snapshot, Isolation::snapshot_first_updater}) {
        LevelRun committed(update_after_write, level);
        committed.steps({"T1", "T1", "T1"});
        std::vector<std::uint32_t> words(committed.state.isolation.size(), 0);
        auto t1 = static_cast<std::size_t>(committed.index("T1"));
        words[t1] = committed.state.isolation[t1];
        if (level == Isolation::snapshot_first_updater) words.back() = static_cast<std::uint32_t>(t1) + 1;
        EXPECT_NE(words[t1], 0u) << isolation_name(level);
        EXPECT_EQ(committed.state.isolation, words) << isolation_name(level);
    }
}

// Each writes its first variable and then waits for the other's: the second to wait closes
// the cycle and is the victim; its buffered write is dropped, and the other's waiting write
// completes in the victim's step, at both levels (a writer that aborts lets the first updater
// proceed).
TEST(IsolationTest, ADeadlockVictimsReleaseCompletesTheOthersWrite) {
    const char* crossed =
        "X = 0; Y = 0;"
        "transaction T1 { X = 1; Write(X); Y = 1; Write(Y); }"
        "transaction T2 { Y = 2; Write(Y); X = 2; Write(X); }";
    for (Isolation level : {Isolation::read_committed_snapshot, Isolation::snapshot_first_updater}) {
        LevelRun run(crossed, level, true);
        run.steps({"T1", "T1", "T2", "T2", "T1", "T1", "T2"});
        EXPECT_EQ(run.of("T1"), BLOCKED) << isolation_name(level);
        run.steps({"T2"});
        EXPECT_TRUE(aborted(run.state, run.index("T2"))) << isolation_name(level);
        EXPECT_EQ(run.event(StepEvent::Kind::abort)->value, static_cast<int>(AbortReason::deadlock_victim));
        EXPECT_EQ(run.of("T1"), RUNNABLE) << isolation_name(level);
        EXPECT_TRUE(run.has_event(StepEvent::Kind::buffer, "T1")) << isolation_name(level);
        run.steps({"T1"});
        EXPECT_EQ(run.value("X"), 1) << isolation_name(level);
        EXPECT_EQ(run.value("Y"), 1) << isolation_name(level);
        EXPECT_TRUE(run.state.locks.empty()) << isolation_name(level);
    }
}
