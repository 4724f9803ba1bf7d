// The step's events: recording them changes no run, and they tell what the state shows. Each
// read names the write it read, each finish comes once, in the step that finishes; the values
// of reads and writes are the database's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/random.hpp"
#include "engine/run.hpp"
#include "engine/scheduler.hpp"
#include "engine/step.hpp"
#include "language/parser.hpp"
#include "support.hpp"

namespace {

// Runs each scenario twice per seed, once through sample_run without events and once through a
// loop of draw, pick and execute_step that records them. After each step its events are checked
// against the state just reached, and a table of last writers is built up from the write events to
// judge the reads that follow. At the end both runs must have reached equal states.
const char* scenarios[] = {
    // a lost update without locks
    "X = 0; transaction T1 { Read(X); X = X + 1; Write(X); } transaction T2 { Read(X); X = X + 2; Write(X); }",
    // opposite lock orders, upgrades and downgrades, an empty body
    "A = 1; B = 2;"
    "transaction T1 { WriteLock(A); Read(A); A = A * 2; Write(A); ReadLock(A); WriteLock(B); Write(A); Unlock(A); Unlock(B); }"
    "transaction T2 { ReadLock(B); Read(B); WriteLock(B); B = B + 1; Write(B); Unlock(B); ReadLock(A); Read(A); }"
    "transaction T3 { ReadLock(A); Read(A); Unlock(A); Unlock(A); }"
    "transaction T4 { }",
};

TEST(StepEventsTest, RecordingChangesNothingAndTheEventsAgreeWithTheState) {
    for (const char* text : scenarios) {
        SCOPED_TRACE(text);
        std::FILE* stream = text_stream(text);
        const Node* tree = parse_scenario(stream);
        std::fclose(stream);
        CompiledScenario scenario = compile_scenario(tree);
        RunState start;
        std::string error;
        ASSERT_TRUE(initial_state(scenario, start, error)) << error;
        for (std::uint32_t seed = 0; seed < 200; seed++) {
            Random random = seeded_random(seed);
            RunState plain;
            ASSERT_TRUE(sample_run(scenario, start, plain, random, Trace{}, error)) << error;

            // Starting again from the seed gives the recorded run the same draws, and with them
            // the same picks.
            random = seeded_random(seed);
            RunState state = start;
            StepEvents events;
            // -1 stands for the initial value, which no transaction wrote.
            std::vector<int> writer(scenario.variable_names.size(), -1);  // kept from the write events alone
            std::vector<int> finishes(scenario.transactions.size(), 0);
            while (any_runnable(state)) {
                int t = pick_transaction(scenario, state, static_cast<std::uint32_t>(next_random(random)));
                // Only the list is emptied, so the checks below see one step at a time. The object
                // itself lasts the whole run, since a read may name a writer from a much earlier
                // step.
                events.events.clear();
                ASSERT_TRUE(execute_step(scenario, state, t, error, &events)) << error;
                for (const StepEvent& e : events.events) {
                    switch (e.kind) {
                    case StepEvent::Kind::read:
                        // Until someone writes X a read of it must report -1; once transaction 0
                        // has written it, 0.
                        EXPECT_EQ(e.writer, writer[static_cast<std::size_t>(e.variable)]);
                        // The value read has to be the one now in the reader's local variable.
                        EXPECT_EQ(e.value, state.locals[static_cast<std::size_t>(e.local)]);
                        break;
                    case StepEvent::Kind::write:
                        writer[static_cast<std::size_t>(e.variable)] = e.transaction;
                        EXPECT_EQ(e.value, state.values[static_cast<std::size_t>(e.variable)]);
                        break;
                    case StepEvent::Kind::block:
                        EXPECT_EQ(state.transactions[static_cast<std::size_t>(e.transaction)].state, BLOCKED);
                        EXPECT_EQ(state.transactions[static_cast<std::size_t>(e.transaction)].waiting_for, e.variable);
                        break;
                    case StepEvent::Kind::lock:
                        // The event carries the type held after the step, so an upgrade or a
                        // downgrade reports the new lock and not the old one.
                        EXPECT_EQ(held_lock_type(state, e.variable, e.transaction), e.value);
                        break;
                    case StepEvent::Kind::unlock:
                        EXPECT_EQ(held_lock_type(state, e.variable, e.transaction), UNLOCKED);
                        break;
                    case StepEvent::Kind::finish:
                        EXPECT_EQ(e.transaction, t);
                        // Counted, not flagged, so a second finish event makes the check after the
                        // loop fail.
                        finishes[static_cast<std::size_t>(t)]++;
                        break;
                    default: break;
                    }
                    // A step may wake others, but every other event must belong to the transaction
                    // that took the step.
                    EXPECT_TRUE(e.transaction == t || e.kind == StepEvent::Kind::wake);
                }
                // Holds in both directions: no finish without its event, and no event without the
                // finish.
                EXPECT_EQ(state.transactions[static_cast<std::size_t>(t)].state == FINISHED, finishes[static_cast<std::size_t>(t)] == 1);
            }
            EXPECT_EQ(state, plain) << "seed " << seed;
            // The check in the loop covers only the transaction that stepped; this one also covers
            // those that never did or were left blocked, which must have no finish event.
            for (std::size_t t = 0; t < finishes.size(); t++)
                EXPECT_EQ(finishes[t], state.transactions[t].state == FINISHED ? 1 : 0);
        }
    }
}

}  // namespace
