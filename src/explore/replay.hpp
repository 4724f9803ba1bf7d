// One schedule replayed: the run in quorvel's own trace format, then its outcome.
#pragma once
#include <string>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"

// Prints the run at the trace level and its outcome on standard output. False, with the
// message, when a pick names a transaction that cannot move at that step or the schedule ends
// before the run does.
bool replay(const CompiledScenario& scenario, const RunState& start, const std::vector<int>& schedule, int level,
            std::string& message);
