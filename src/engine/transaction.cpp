#include "engine/transaction.hpp"

#include <fmt/format.h>

const char* state_name(TransactionState state) {
    switch (state) {
    case RUNNABLE: return "runnable";
    case BLOCKED: return "blocked";
    case FINISHED: return "finished";
    }
    return "impossible";
}

std::string transaction_status(const CompiledScenario& scenario, const RunState& state, int t) {
    const CompiledTransaction& compiled = scenario.transactions[static_cast<std::size_t>(t)];
    const TransactionProgress& progress = state.transactions[static_cast<std::size_t>(t)];
    std::string text = fmt::format("Transaction {} is {}.", compiled.name, state_name(progress.state));
    if (progress.next < static_cast<int>(compiled.instructions.size()))
        text += compiled.instructions[static_cast<std::size_t>(progress.next)].next_text;
    text += '\n';
    return text;
}
