// One schedule followed on the database, for a witness: each step with what the database
// answered (the begin, the version each read saw, the writes, the commit, a wait, an abort with
// the database's text, a waiting statement that the step completed), then the outcome and the
// theory of the history that the database produced; or the same as one JSON object.
#pragma once
#include <string>
#include <vector>

#include "database/levels.hpp"
#include "database/session.hpp"
#include "engine/compiled.hpp"
#include "engine/run_state.hpp"

struct DatabaseReplayRequest {
    DatabaseLevel level;
    std::string version;  // the database's
    bool json = false;
};

// Prints the run of the schedule, which must be the whole run; false with the message when a
// pick cannot move, when the run ends in an error before the schedule does, or when the
// schedule ends before the run.
bool replay_on_database(const CompiledScenario& program, const RunState& start, Database& database,
                        const std::vector<int>& schedule, const DatabaseReplayRequest& request, std::string& message);
