/*
 * Builds the line that tells a transaction's state and, while instructions remain, the next one.
 */
#include "engine/transaction.hpp"

#include <fmt/compile.h>
#include <fmt/format.h>

const char* state_name(TransactionState state) {
    switch (state) {
    case RUNNABLE: return "runnable";
    case BLOCKED: return "blocked";
    case FINISHED: return "finished";
    }
    // Reached only by a value outside the three enumerators; there is no default case, so
    // compilers can warn when a new state is not handled.
    return "impossible";
}

void append_transaction_status(const CompiledScenario& scenario, const RunState& state, int t, fmt::memory_buffer& text) {
    const CompiledTransaction& compiled = scenario.transactions[static_cast<std::size_t>(t)];
    const TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    fmt::format_to(std::back_inserter(text), FMT_COMPILE("Transaction {} is {}."), compiled.name,
                   state_name(progress.state));
    // Once next equals nr_instructions there is no element to read, and the line ends after the
    // state.
    if (progress.next < compiled.nr_instructions)
        text.append(compiled.instructions[static_cast<std::size_t>(progress.next)].next_text);
    text.push_back('\n');
}
