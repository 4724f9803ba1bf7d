// quorvel's untraced loop picks the next transaction before the step it follows is done, and
// restarts each run in place: its runs, tallies, errors and draws are those of the plain loop
// of a draw, a pick and a step, on the cases where an early pick no longer holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/random.hpp"
#include "engine/results.hpp"
#include "engine/run.hpp"
#include "engine/run_state.hpp"
#include "engine/scheduler.hpp"
#include "engine/step.hpp"
#include "language/parser.hpp"
#include "support.hpp"

namespace {

// Compares two ways of running the same scenario from the same seed: sample_run and
// run_repetitions against plain_run, which spells out the loop of draw, pick and step. Each
// scenario in the table goes through both, once as single runs over many seeds and once as a long
// series sharing one generator. Final states or tallies must match, and so must the generators,
// since one draw too many would shift all that follows. A scenario that fails in some of its runs
// checks the same for errors.
struct Case {
    const char* what;
    std::string text;
};

// Twenty transactions of two unlocked reads each: none ever blocks, so the runnable array starts
// with twenty entries and shrinks only as they finish.
std::string many_readers() {
    std::string text = "X = 0;";
    for (int t = 0; t < 20; t++) text += " transaction R" + std::to_string(t) + " { Read(X); Read(X); }";
    return text;
}

// In the second case, with Waiter blocked, Holder's Unlock takes Holder out of the runnable array
// and brings Waiter in. Holder and Other were runnable before, Waiter and Other are after: the
// count stays 2, so comparing counts alone would not reveal that an early pick is stale.
const std::vector<Case> cases = {
    {"one transaction picked twice in a row, no locks",
     "X = 0; transaction T1 { Read(X); X = X + 1; Write(X); } transaction T2 { Read(X); X = X + 2; Write(X); }"},
    {"a release as the last step wakes one waiter: as many runnable, another in the place",
     "X = 0; transaction Holder { WriteLock(X); Unlock(X); } transaction Waiter { WriteLock(X); Read(X); }"
     " transaction Other { Read(X); Read(X); Read(X); }"},
    {"a downgrade as the last step wakes several readers",
     "X = 0; transaction W { WriteLock(X); ReadLock(X); } transaction R1 { ReadLock(X); Read(X); }"
     " transaction R2 { ReadLock(X); Read(X); } transaction R3 { Read(X); }"},
    {"upgrades, downgrades, a needless unlock and an empty body",
     "A = 1; B = 2;"
     "transaction T1 { WriteLock(A); Read(A); A = A * 2; Write(A); ReadLock(A); WriteLock(B); Write(A); Unlock(A); Unlock(B); }"
     "transaction T2 { ReadLock(B); Read(B); WriteLock(B); B = B + 1; Write(B); Unlock(B); ReadLock(A); Read(A); }"
     "transaction T3 { ReadLock(A); Read(A); Unlock(A); Unlock(A); } transaction T4 { }"},
    {"deadlocks that leave locks and blocked transactions for the next run to clear",
     "A = 1; B = 2; transaction T1 { WriteLock(A); WriteLock(B); Unlock(A); Unlock(B); }"
     " transaction T2 { WriteLock(B); WriteLock(A); Unlock(B); Unlock(A); }"},
    {"writes that add variables to the database, which the next run starts without",
     "X = 1; transaction T1 { Y = 5; Write(Y); } transaction T2 { Read(X); Z = X; Write(Z); }"},
    {"twenty transactions, more than the first capacity", many_readers()},
};

// A runtime error in some runs only: T2's write makes the divisor 0 when T1 reads after it.
const char* failing = "X = 1; transaction T1 { Read(X); Y = 10 / X; } transaction T2 { X = 0; Write(X); }";

// Compares the generators' inner state instead of drawing from them, so the check uses up no
// numbers. Equal rings at equal positions mean that both will go on with the same draws.
bool same_generator(const Random& a, const Random& b) {
    for (int i = 0; i < 31; i++)
        if (a.ring[i] != b.ring[i]) return false;
    return a.front == b.front && a.rear == b.rear;
}

// The loop as the definition reads: while a transaction is runnable, one draw, its pick, its step.
bool plain_run(const CompiledScenario& scenario, const RunState& start, RunState& state, Random& random,
               std::string& error) {
    // A full copy of the start, so nothing of an earlier run in the same object, such as locks
    // left by a deadlock, reaches this one.
    state = start;
    // Ends when all transactions are finished or when those left are blocked; a deadlock is a
    // normal end and returns true.
    while (any_runnable(state)) {
        int t = pick_transaction(scenario, state, static_cast<std::uint32_t>(next_random(random)));
        // The draw for a failing step has already been taken, and state stays as that step left
        // it. The tests compare both with the untraced loop.
        if (!step_transaction(scenario, state, t, Trace{}, error)) return false;
    }
    return true;
}

void expect_same_tally(const Tally& a, const Tally& b) {
    // The sizes must agree before the loop indexes both lists. A fatal failure leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(a.outcomes.size(), b.outcomes.size());
    // Compared by position, so the outcomes must also have been met in the same order, not merely
    // equally often.
    for (std::size_t i = 0; i < a.outcomes.size(); i++) {
        EXPECT_EQ(a.outcomes[i].slots, b.outcomes[i].slots);
        EXPECT_EQ(a.outcomes[i].values, b.outcomes[i].values);
        EXPECT_EQ(a.outcomes[i].deadlocked, b.outcomes[i].deadlocked);
        EXPECT_EQ(a.outcomes[i].nr_times, b.outcomes[i].nr_times);
    }
}

TEST(UntracedLoopTest, EachRunIsThePlainLoops) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompiledScenario scenario = compile_text(c.text);
        RunState start;
        std::string error;
        ASSERT_TRUE(initial_state(scenario, start, error)) << error;
        for (std::uint32_t seed = 0; seed < 300; seed++) {
            // The second generator is a copy of the first, so both loops start from the same point
            // of the same sequence.
            Random untraced_random = seeded_random(seed), plain_random = untraced_random;
            RunState untraced, plain;
            ASSERT_TRUE(sample_run(scenario, start, untraced, untraced_random, Trace{}, error)) << error;
            ASSERT_TRUE(plain_run(scenario, start, plain, plain_random, error)) << error;
            // The whole state is compared, not just its outcome.
            EXPECT_EQ(untraced, plain) << "seed " << seed;
            EXPECT_TRUE(same_generator(untraced_random, plain_random)) << "seed " << seed;
        }
    }
}

// Many runs back to back, each restarted in place from the end of the last.
TEST(UntracedLoopTest, RepetitionsTallyAsThePlainLoop) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompiledScenario scenario = compile_text(c.text);
        RunState start;
        std::string error;
        ASSERT_TRUE(initial_state(scenario, start, error)) << error;
        // One generator serves all 2000 runs. A run that drew once too often would pass its number
        // on to the next and change every run after it.
        Random untraced_random = seeded_random(7), plain_random = untraced_random;
        Tally untraced, plain;
        ASSERT_TRUE(run_repetitions(scenario, start, 2000, untraced_random, Trace{}, untraced, error)) << error;
        RunState state;
        for (int run = 0; run < 2000; run++) {
            // The same state object is used throughout; plain_run resets it from start each time.
            ASSERT_TRUE(plain_run(scenario, start, state, plain_random, error)) << error;
            record_result(plain, state);
        }
        expect_same_tally(untraced, plain);
        EXPECT_TRUE(same_generator(untraced_random, plain_random));
    }
}

TEST(UntracedLoopTest, ARuntimeErrorStopsWhereThePlainLoopStops) {
    CompiledScenario scenario = compile_text(failing);
    RunState start;
    std::string error;
    ASSERT_TRUE(initial_state(scenario, start, error)) << error;
    int failures = 0;
    // T1 divides by zero only if both steps of T2 come before its Read: then X is 0 and 10 / X
    // fails. If T1 reads first, it computes 10 / 1.
    for (std::uint32_t seed = 0; seed < 100; seed++) {
        Random untraced_random = seeded_random(seed), plain_random = untraced_random;
        RunState untraced, plain;
        std::string untraced_error, plain_error;
        bool untraced_ok = sample_run(scenario, start, untraced, untraced_random, Trace{}, untraced_error);
        bool plain_ok = plain_run(scenario, start, plain, plain_random, plain_error);
        ASSERT_EQ(untraced_ok, plain_ok) << "seed " << seed;
        EXPECT_EQ(untraced_error, plain_error);
        // Checked after failures too: both loops must stop at the same step with the same partial
        // state.
        EXPECT_EQ(untraced, plain) << "seed " << seed;
        EXPECT_TRUE(same_generator(untraced_random, plain_random)) << "seed " << seed;
        failures += untraced_ok ? 0 : 1;
    }
    // Both kinds of run have to occur among the seeds, or the comparison would cover only one of
    // them.
    EXPECT_GT(failures, 0);
    EXPECT_LT(failures, 100);

    Random untraced_random = seeded_random(3), plain_random = untraced_random;
    Tally untraced, plain;
    std::string untraced_error, plain_error;
    // With this seed some run among the 1000 must fail, which ends the series; the tally then
    // holds the runs completed before it.
    EXPECT_FALSE(run_repetitions(scenario, start, 1000, untraced_random, Trace{}, untraced, untraced_error));
    RunState state;
    // The run happens in the loop's condition, so a failing one ends the loop before record_result
    // and is not tallied.
    for (int run = 0; run < 1000 && plain_run(scenario, start, state, plain_random, plain_error); run++)
        record_result(plain, state);
    EXPECT_EQ(untraced_error, "Division by zero");
    EXPECT_EQ(untraced_error, plain_error);
    expect_same_tally(untraced, plain);
    EXPECT_TRUE(same_generator(untraced_random, plain_random));
}

}  // namespace
