// One schedule replayed: the run in quorvel's own trace format, its outcome, its steps in a
// table, and what schedule theory says of its history (the conflict and dependency graphs, the
// verdicts, the phenomena), as text or as JSON.
#pragma once
#include <string>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"
#include "engine/trace.hpp"
#include "explore/replay_steps.hpp"
#include "theory/describe.hpp"
#include "theory/history.hpp"

struct ReplayRequest {
    int level = 3;  // the trace level
    bool json = false;
    GraphKinds graph_kinds = BOTH_GRAPHS;  // what graph_dot gets
};

// "Step 3 of the schedule picks T1, which is blocked then; it could pick T2.": why the pick at
// the step (counted from 0) of transaction t cannot move in the state.
std::string unmovable_pick_message(const CompiledScenario& scenario, const RunState& state, std::size_t step, int t);

// One schedule followed to its end, with its trace at the trace's level.
struct FollowedSchedule {
    bool valid = false;   // every pick could move and the run ended with the last one
    std::string message;  // why not
    bool error = false;   // the last step ended the run in a runtime error: no history
    std::string outcome;  // the outcome's text
    RunState state;       // as the run left it
    History history;      // of the steps that ended
    std::vector<ReplayedStep> steps;  // every step taken, the one cut by an error too
};

// False in valid, with the message, when a pick names a transaction that cannot move at that
// step, the run fails before the schedule ends, or the schedule ends before the run does.
FollowedSchedule follow_schedule(const CompiledScenario& scenario, const RunState& start, const std::vector<int>& schedule,
                                 const Trace& trace);

// Prints the run and its analysis on standard output; graph_dot gets the graphs of
// request.graph_kinds for Graphviz, or stays empty when the run ended in a runtime error (no history to judge). False,
// with the message, when a pick names a transaction that cannot move at that step or the
// schedule ends before the run does.
bool replay(const CompiledScenario& scenario, const RunState& start, const std::vector<int>& schedule,
            const ReplayRequest& request, std::string& graph_dot, std::string& message);

// The replay of the empty schedule of a scenario whose run fails before its first step (a
// duplicate name, a failing initial assignment): its outcome, and no history.
void replay_early_error(const CompiledScenario& scenario, const std::string& error, const ReplayRequest& request);
