// The lock table of a run. Finishing a transaction releases nothing: its entries stay until the
// run ends and keep conflicting with the requests of others.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"
#include "engine/step_events.hpp"
#include "engine/trace.hpp"

// "none", "shared" or "exclusive": the one name of each type, in the trace and the JSON.
const char* lock_type_name(LockType type);

// The type of t's lock on the variable, UNLOCKED if it holds none.
LockType held_lock_type(const RunState& state, int variable, int t);

// What a request did; the last three changed nothing, and the step warns of them.
enum class LockResult : std::uint8_t { granted, strengthened, weakened, released, blocked, already_shared,
                                       already_exclusive, not_held };

// Grants, strengthens, weakens or releases t's lock on the variable (UNLOCKED asks for a
// release), blocks t when the request conflicts with another holder, and wakes the waiters
// after a release or a weakening.
LockResult request_lock(RunState& state, int variable, int t, LockType type, StepEvents* events = nullptr);

// Releases t's lock on the variable without waking anyone: for a lock taken and given up within
// one step, which no one can have begun to wait for.
void drop_lock(RunState& state, int variable, int t, StepEvents* events = nullptr);

// Who waits for whom: for each BLOCKED transaction, in file order, the holders of a lock on the
// variable it waits for, other than itself, in table order.
struct WaitEdge {
    int waiter;
    int variable;
    std::vector<int> holders;
};
std::vector<WaitEdge> wait_for_edges(const RunState& state);

// Whether the BLOCKED transaction waits, through holders that wait in turn, for itself.
bool waits_for_itself(const RunState& state, int t);

// "There %s %d lock%s:" and one numbered line per entry.
void print_locks(const CompiledScenario& scenario, const RunState& state, const Trace& trace);
