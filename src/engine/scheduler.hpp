// The scheduler of a run: the transactions' states, the runnable and the blocked arrays, and the
// pick. Removal moves the former last entry into the freed place, so the order of those arrays,
// and with it the pick, depends on the history of the run.
#pragma once
#include <cstdint>

#include <fmt/format.h>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"
#include "engine/step_events.hpp"
#include "engine/trace.hpp"

// The transaction that a draw of the generator (0 to 2147483647) picks: the draw's remainder by
// the number of runnable transactions is the place in the runnable array. Only when some
// transaction is runnable. pick_place is the place, for a loop that keeps the scenario's
// divisors (pick_divisors) at hand.
inline std::size_t pick_place(const Divisor* divisors, std::size_t nr_runnable, std::uint32_t draw) {
    return remainder_by(draw, divisors[nr_runnable]);
}

inline int pick_transaction(const CompiledScenario& scenario, const RunState& state, std::uint32_t draw) {
    return state.runnable[pick_place(scenario.pick_divisors.data(), state.runnable.size(), draw)];
}

// Moves a RUNNABLE transaction to the blocked ones, waiting for the variable.
void block_transaction(RunState& state, int t, int variable);

// Makes every transaction that waits for the variable runnable again, scanning the blocked
// array downwards, so the woken ones are appended in descending order of their places; each
// wake is an event.
void wake_transactions(RunState& state, int variable, StepEvents* events = nullptr);

// Takes a RUNNABLE or BLOCKED transaction out of play; it stays registered.
void finish_transaction(RunState& state, int t);

// Puts a RUNNABLE or BLOCKED transaction back before its first instruction, runnable.
void restart_transaction(RunState& state, int t);

int nr_finished(const RunState& state);

// "runnable", "blocked" or "finished".
const char* state_name(TransactionState state);

// Appends "Transaction %s is %s." and, while there is one, the next instruction; ends the line.
void append_transaction_status(const CompiledScenario& scenario, const RunState& state, int t, fmt::memory_buffer& text);

// "[Transactions: %d runnable, %d blocked, %d finished.]"
void print_schedule_counts(const RunState& state, const Trace& trace);

// The end-of-run summary with the status line of each unfinished transaction.
void print_scheduler_summary(const CompiledScenario& scenario, const RunState& state, const Trace& trace);
