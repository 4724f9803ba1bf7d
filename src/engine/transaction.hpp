// A transaction of a run: its status line.
#pragma once
#include <fmt/format.h>

#include "engine/run_state.hpp"

// "runnable", "blocked" or "finished".
const char* state_name(TransactionState state);

// Appends "Transaction %s is %s." and, while there is one, the next instruction; ends the line.
void append_transaction_status(const CompiledScenario& scenario, const RunState& state, int t, fmt::memory_buffer& text);
