// The variables of a run: the database's, by slot in the order first set, and each
// transaction's locals; and the two listings of a set of variables.
#pragma once
#include <string>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"
#include "engine/trace.hpp"

// Sets a database variable, adding it at the end of the listing when it is new.
inline void set_database_variable(RunState& state, int slot, int value) {
    auto place = static_cast<std::size_t>(slot);
    if (!state.present[place]) {
        state.present[place] = 1;
        state.listing.push_back(slot);
    }
    state.values[place] = value;
}

// "Environment with %d variable%s:" and one numbered line per variable, in listing order.
void print_environment(const CompiledScenario& scenario, const RunState& state, const Trace& trace);

// The one-line listing of count variables named by slot, ending the line.
void print_variables(const std::vector<std::string>& names, const int* slots, const int* values, int count,
                     const Trace& trace);
