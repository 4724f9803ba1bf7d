// Which locals of a transaction are dead: assigned again, or never used, before any use. A dead
// local's value, and whether it is set, can change no future step nor any outcome (outcomes hold
// database variables only); the search forgets them, so that states that differ only there
// merge.
//
// Kept linear in the transaction's length: for each instruction only the locals it touches that
// are dead just after it. A step changes only the locals its instruction touches and moves the
// transaction by one instruction, and a local untouched by an instruction is dead after it
// exactly when it was dead before it; so once every dead local of a state is forgotten, a step
// needs to look only at the locals of the instruction it ran.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"

struct TransactionLiveness {
    std::vector<std::uint32_t> begin;  // instruction p's dead locals: dead[begin[p], begin[p + 1])
    std::vector<int> dead;             // local slots
    std::vector<int> dead_at_start;    // the local slots dead before the first instruction
};

struct Liveness {
    std::vector<TransactionLiveness> transactions;  // in the scenario's order
};

Liveness find_liveness(const CompiledScenario& scenario);

// Forgets every dead local of every transaction of a state that none has stepped yet.
void forget_dead_at_start(const Liveness& liveness, RunState& state);

// After transaction t ran its instruction ran: forgets the locals that it left dead.
void forget_dead_after(const Liveness& liveness, RunState& state, std::size_t t, int ran);

// The bytes the tables hold.
std::uint64_t liveness_bytes(const Liveness& liveness);
