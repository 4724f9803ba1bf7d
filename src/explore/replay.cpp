/*
 * Replays one schedule and prints what came of it. replay prints the start of the run, lets
 * follow_schedule step a copy of the start state through the picks, and then hands the result to
 * print_result, with an analysis only if the run finished without an error. follow_schedule prints
 * no result of its own: it reports a bad schedule through valid and message. The calls in replay
 * must keep their order, because the trace is written while the steps are taken.
 */
#include "explore/replay.hpp"

#include "console/json.hpp"
#include "console/output.hpp"
#include "engine/run.hpp"
#include "engine/scheduler.hpp"
#include "engine/step.hpp"
#include "explore/outcome.hpp"
#include "explore/replay_steps.hpp"
#include "theory/report.hpp"
#include "theory/run_history.hpp"

namespace {

std::string runnable_names(const CompiledScenario& scenario, const RunState& state) {
    std::string names;
    for (std::size_t t = 0; t < state.transactions.size(); t++) {
        if (state.transactions[t].state != RUNNABLE) continue;
        if (!names.empty()) names += ", ";
        names += scenario.transactions[t].name;
    }
    return names;
}

// How a replay ended: its outcome, its steps and the history to judge, or why there is none.
struct Ending {
    bool blank_line;  // before the outcome: the trace does not end in one
    std::string outcome;
    // Borrowed, like steps_history and analysis: an Ending is built for one call of print_result
    // and must not be kept, since replay_early_error binds temporaries to these references.
    const std::vector<ReplayedStep>& steps;
    const History& steps_history;  // the history of the steps, judged or not
    const Analysis* analysis;      // none when there is no history to judge
    const char* no_history;
};

// The end of a replay: the outcome, the steps, then the analysis of the history.
void print_result(const CompiledScenario& scenario, const std::vector<int>& schedule, const ReplayRequest& request,
                  const std::string& trace, const Ending& ending) {
    TheoryNames names = theory_names(scenario);
    const History& history = ending.steps_history;
    // The text form makes no use of the trace argument: replay captures the trace only for JSON,
    // where it becomes one string of the object.
    if (!request.json) {
        output("{}Outcome: {}\n\n", ending.blank_line ? "\n" : "", ending.outcome);
        if (!ending.steps.empty()) output_text(steps_text(scenario, history, ending.steps) + "\n");
        output_text(ending.analysis != nullptr ? theory_text(history, *ending.analysis, names)
                                               : std::string(ending.no_history));
        return;
    }
    JsonWriter json;
    json.begin_object();
    json.key("schedule");
    json.begin_array();
    for (int t : schedule) json.string(names.transactions[static_cast<std::size_t>(t)]);
    json.end_array();
    json.key("trace");
    json.string(trace);
    json.key("outcome");
    json.string(ending.outcome);
    json.key("steps");
    steps_json(json, scenario, history, ending.steps);
    json.key("theory");
    if (ending.analysis != nullptr)
        theory_json(json, history, *ending.analysis, names);
    else
        json.null();
    json.end_object();
    json.text += '\n';
    output_text(json.text);
}

}  // namespace

std::string unmovable_pick_message(const CompiledScenario& scenario, const RunState& state, std::size_t step, int t) {
    auto slot = static_cast<std::size_t>(t);
    return "Step " + std::to_string(step + 1) + " of the schedule picks " + scenario.transactions[slot].name + ", which is " +
           state_name(state.transactions[slot].state) + " then" +
           (any_runnable(state) ? "; it could pick " + runnable_names(scenario, state) + "." : "; the run is over.");
}

FollowedSchedule follow_schedule(const CompiledScenario& scenario, const RunState& start, const std::vector<int>& schedule,
                                 const Trace& trace) {
    FollowedSchedule run;
    // A copy, so the caller's start state stays as it was and can serve for another schedule. With
    // an empty schedule the loop is skipped, and the result is valid only if nothing is runnable
    // in this state.
    run.state = start;
    run.history = new_run_history(scenario);
    RunState& state = run.state;
    std::string error;
    StepEvents events;
    for (std::size_t step = 0; step < schedule.size(); step++) {
        auto t = static_cast<std::size_t>(schedule[step]);
        if (state.transactions[t].state != RUNNABLE) {
            run.message = unmovable_pick_message(scenario, state, step, schedule[step]);
            return run;
        }
        // The buffer serves all steps; without the clear, a step would also be recorded with the
        // events of those before it.
        events.events.clear();
        // Read before the step is taken, since the step may move next. A transaction already past
        // its last instruction gets -1, which the step table shows as "(none)".
        int next = state.transactions[t].next;
        int instruction = next < static_cast<int>(scenario.transactions[t].instructions.size()) ? next : -1;
        if (!step_transaction(scenario, state, schedule[step], trace, error, &events)) {
            // A runtime error is a proper ending only on the last pick: an error at step 3 of 3
            // gives a valid run with error set, while at step 3 of 5 it makes the schedule
            // invalid, because two picks are left over.
            if (step + 1 < schedule.size()) {
                run.message = "The run ends at step " + std::to_string(step + 1) + " with the error \"" + error +
                              "\", before the schedule does.";
                return run;
            }
            // The failing step joins steps but not the history, as record_step is not reached;
            // steps is then one longer than what the history covers.
            run.steps.push_back(replayed_step(state, schedule[step], instruction, events.events));
            run.steps.back().error = error;
            run.valid = run.error = true;
            run.outcome = outcome_text(error_facts(error));
            return run;
        }
        // History steps count from 1. steps_text and steps_json number their rows the same way,
        // and the lookup of the version a read saw depends on the two agreeing.
        record_step(run.history, static_cast<int>(step + 1), events.events);
        run.steps.push_back(replayed_step(state, schedule[step], instruction, events.events));
    }
    if (any_runnable(state)) {
        run.message = "The schedule ends after " + std::to_string(schedule.size()) + " step" +
                      plural(static_cast<int>(schedule.size())) + ", but the run goes on: it could pick " +
                      runnable_names(scenario, state) + ".";
        return run;
    }
    run.valid = true;
    run.outcome = outcome_text(finished_facts(scenario, state));
    return run;
}

bool replay(const CompiledScenario& scenario, const RunState& start, const std::vector<int>& schedule,
            const ReplayRequest& request, std::string& graph_dot, std::string& message) {
    std::string captured;  // the trace, for JSON
    Trace trace{request.level, request.json ? &captured : nullptr};
    print_start_of_run(scenario, start, trace);
    FollowedSchedule run = follow_schedule(scenario, start, schedule, trace);
    if (!run.valid) {
        // Output of the steps before the bad pick is flushed before the caller gets the message.
        // For JSON the captured trace is dropped and no object is printed.
        flush_output();
        message = run.message;
        return false;
    }
    if (run.error) {
        // The trace of a step cut by an error ends without the end of run's blank line.
        print_result(scenario, schedule, request, captured,
                     {request.level > 0, run.outcome, run.steps, run.history, nullptr,
                      "No history to judge: the run ended in a runtime error.\n"});
        return true;
    }
    print_end_of_run(scenario, run.state, trace);
    Analysis analysis = analyse_run(run.history);
    print_result(scenario, schedule, request, captured, {false, run.outcome, run.steps, run.history, &analysis, nullptr});
    // The only place that assigns graph_dot: after an invalid schedule or a runtime error it still
    // holds what the caller passed in.
    graph_dot = graphs_dot(run.history, analysis, theory_names(scenario), request.graph_kinds);
    return true;
}

void replay_early_error(const CompiledScenario& scenario, const std::string& error, const ReplayRequest& request) {
    print_result(scenario, {}, request, "",
                 {false, outcome_text(error_facts(error)), {}, new_run_history(scenario), nullptr,
                  "No history to judge: the run ended in an error before its first step.\n"});
}
