// The listings of variables.
#include "engine/environment.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

#include "console/output.hpp"

// Formats variables as trace text, either one numbered line each or all on one line, building the
// text in a local buffer and emitting it whole. Neither function checks the trace level itself.
void print_environment(const CompiledScenario& scenario, const RunState& state, const Trace& trace) {
    int count = static_cast<int>(state.listing.size());
    TraceText text;
    fmt::format_to(std::back_inserter(text), FMT_COMPILE("Environment with {} variable{}:\n"), count, plural(count));
    for (int i = 0; i < count; i++) {
        // The printed number is the listing position i; the slot stored there indexes both name
        // and value.
        auto slot = static_cast<std::size_t>(state.listing[static_cast<std::size_t>(i)]);
        fmt::format_to(std::back_inserter(text), FMT_COMPILE("    {}. {} = {}\n"), i, scenario.variable_names[slot],
                       state.values[slot]);
    }
    emit(trace, text);
}

// Here values is indexed by position, not by slot: slots {2, 0} with values {7, 5} pair names[2]
// with 7 and names[0] with 5.
void print_variables(const std::vector<std::string>& names, const int* slots, const int* values, int count,
                     const Trace& trace) {
    if (count == 0) {
        emit(trace, "No variables\n");
        return;
    }
    TraceText text;
    fmt::format_to(std::back_inserter(text), FMT_COMPILE("{} variable{}: "), count, plural(count));
    for (int i = 0; i < count; i++) {
        if (i > 0) text.append(std::string_view(", "));
        fmt::format_to(std::back_inserter(text), FMT_COMPILE("{} = {}"), names[static_cast<std::size_t>(slots[i])],
                       values[i]);
    }
    text.push_back('\n');
    emit(trace, text);
}
