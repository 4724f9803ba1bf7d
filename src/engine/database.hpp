// The lock table of a run. Finishing a transaction releases nothing: its entries stay until the
// run ends and keep conflicting with the requests of others.
#pragma once
#include "engine/run_state.hpp"

// The type of t's lock on the variable, UNLOCKED if it holds none.
LockType held_lock_type(const RunState& state, int variable, int t);

// Grants, strengthens, weakens or releases t's lock on the variable, blocks t when the request
// conflicts with another holder, wakes the waiters after a release or a weakening, and warns
// (from trace level 1) about requests that change nothing.
void request_lock(const CompiledScenario& scenario, RunState& state, int variable, int t, LockType type,
                  const Trace& trace);

// "There %s %d lock%s:" and one numbered line per entry.
void print_locks(const CompiledScenario& scenario, const RunState& state, const Trace& trace);
