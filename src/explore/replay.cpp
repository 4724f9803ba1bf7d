#include "explore/replay.hpp"

#include "console/output.hpp"
#include "engine/run.hpp"
#include "engine/scheduler.hpp"
#include "engine/step.hpp"
#include "explore/outcome.hpp"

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

}  // namespace

bool replay(const CompiledScenario& scenario, const RunState& start, const std::vector<int>& schedule, int level,
            std::string& message) {
    Trace trace{level, nullptr};
    RunState state = start;
    print_start_of_run(scenario, state, trace);
    std::string error;
    for (std::size_t step = 0; step < schedule.size(); step++) {
        auto t = static_cast<std::size_t>(schedule[step]);
        if (state.transactions[t].state != RUNNABLE) {
            flush_output();
            message = "Step " + std::to_string(step + 1) + " of the schedule picks " + scenario.transactions[t].name +
                      ", which is " + state_name(state.transactions[t].state) + " then" +
                      (any_runnable(state) ? "; it could pick " + runnable_names(scenario, state) + "."
                                           : "; the run is over.");
            return false;
        }
        if (!step_transaction(scenario, state, schedule[step], trace, error)) {
            if (step + 1 < schedule.size()) {
                flush_output();
                message = "The run ends at step " + std::to_string(step + 1) + " with the error \"" + error +
                          "\", before the schedule does.";
                return false;
            }
            output("{}Outcome: {}\n", level > 0 ? "\n" : "", outcome_text(error_facts(error)));
            return true;
        }
    }
    if (any_runnable(state)) {
        flush_output();
        message = "The schedule ends after " + std::to_string(schedule.size()) + " step" +
                  plural(static_cast<int>(schedule.size())) + ", but the run goes on: it could pick " +
                  runnable_names(scenario, state) + ".";
        return false;
    }
    print_end_of_run(scenario, state, trace);
    output("Outcome: {}\n", outcome_text(finished_facts(scenario, state)));
    return true;
}
