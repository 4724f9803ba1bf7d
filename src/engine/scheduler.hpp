// The scheduler's arrays of a run: the runnable and the blocked transactions. Removal moves the
// former last entry into the freed place, so the order of those arrays, and with it the pick,
// depends on the history of the run.
#pragma once
#include "engine/run_state.hpp"

// Moves a RUNNABLE transaction to the blocked ones, waiting for the variable.
void block_transaction(RunState& state, int t, int variable);

// Makes every transaction that waits for the variable runnable again, scanning the blocked
// array downwards, so the woken ones are appended in descending order of their places.
void wake_transactions(RunState& state, int variable);

// Takes a RUNNABLE or BLOCKED transaction out of play; it stays registered.
void finish_transaction(RunState& state, int t);

int nr_finished(const RunState& state);

// "[Transactions: %d runnable, %d blocked, %d finished.]"
void print_schedule_counts(const RunState& state, const Trace& trace);

// The end-of-run summary with the status line of each unfinished transaction.
void print_scheduler_summary(const CompiledScenario& scenario, const RunState& state, const Trace& trace);
