// The tally: the outcomes in the order found, indexed by their canonical keys, so that an equal
// outcome is found without comparing against every earlier one.
#include "engine/results.hpp"

#include <fmt/format.h>

#include "console/output.hpp"
#include "engine/environment.hpp"

void record_result(Tally& tally, const RunState& state) {
    outcome_key(state, tally.scratch);
    auto found = tally.index.find(tally.scratch);
    if (found != tally.index.end()) {
        tally.outcomes[static_cast<std::size_t>(found->second)].nr_times++;
        return;
    }
    Outcome outcome{state.listing, {}, deadlocked(state), 1};
    for (int slot : state.listing) outcome.values.push_back(state.values[static_cast<std::size_t>(slot)]);
    tally.index.emplace(tally.scratch, static_cast<int>(tally.outcomes.size()));
    tally.outcomes.push_back(std::move(outcome));
}

void print_results(const CompiledScenario& scenario, const Tally& tally) {
    auto count = static_cast<int>(tally.outcomes.size());
    output("There {} {} {}:\n", count == 1 ? "was" : "were", count, count == 1 ? "result" : "different results");
    Trace standard_output{1, nullptr};
    for (auto r = tally.outcomes.rbegin(); r != tally.outcomes.rend(); ++r) {
        output("{} time{}: ", r->nr_times, r->nr_times == 1 ? "" : "s");
        if (r->deadlocked) output_literal("*** Deadlock! *** ");
        print_variables(scenario.variable_names, r->slots.data(), r->values.data(), static_cast<int>(r->slots.size()),
                        standard_output);
        if (r->deadlocked) output_literal("*** Deadlock! ***\n");
    }
}
