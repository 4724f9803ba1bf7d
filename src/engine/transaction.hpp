// A transaction of a run: its status line.
#pragma once
#include <string>

#include "engine/run_state.hpp"

// "runnable", "blocked" or "finished".
const char* state_name(TransactionState state);

// "Transaction %s is %s." and, while there is one, the next instruction; ends the line.
std::string transaction_status(const CompiledScenario& scenario, const RunState& state, int t);
