/*
 * Describes how a run ended, in three forms: an identity string for comparing outcomes, an
 * OutcomeFacts with names and values, and text made from those facts. Runs that end in an error
 * take a separate path through error_identity and error_facts. serial_facts also produces a run,
 * stepping transactions in a given order, and hands its end to the same functions that build the
 * facts.
 */
#include "explore/outcome.hpp"

#include "engine/isolation.hpp"
#include "engine/lock_table.hpp"
#include "engine/step.hpp"

// The leading 'N' keeps these identities apart from those of errors, which begin with 'E'. The key
// is appended as raw bytes, so the string may contain zero bytes and is meant for comparison, not
// for printing.
std::string outcome_identity(const RunState& state, std::vector<std::uint32_t>& scratch) {
    outcome_key(state, scratch);
    std::string identity(1, 'N');
    identity.append(reinterpret_cast<const char*>(scratch.data()), scratch.size() * sizeof(std::uint32_t));
    if (!state.isolation.empty()) {
        for (std::size_t t = 0; t < state.transactions.size(); t++) {
            // Two transactions, one committed at attempt 0 and one aborted at attempt 2, add
            // "c0.a2."; the dot ends each number.
            identity += aborted(state, static_cast<int>(t)) ? 'a' : 'c';
            identity += std::to_string(attempt_of(state, static_cast<int>(t))) + '.';
        }
    }
    return identity;
}

std::string error_identity(const std::string& message) { return "E" + message; }

OutcomeFacts finished_facts(const CompiledScenario& scenario, const RunState& state) {
    OutcomeFacts facts;
    for (std::size_t slot = 0; slot < state.present.size(); slot++) {
        if (state.present[slot]) facts.variables.emplace_back(scenario.variable_names[slot], state.values[slot]);
    }
    for (std::size_t t = 0; t < state.transactions.size(); t++) {
        if (aborted(state, static_cast<int>(t))) facts.aborted.push_back(scenario.transactions[t].name);
        if (int retries = attempt_of(state, static_cast<int>(t)); retries > 0)
            facts.retried.emplace_back(scenario.transactions[t].name, retries);
    }
    facts.deadlocked = deadlocked(state);
    return facts;
}

// The other fields keep their defaults, and outcome_text looks at the error first and ignores
// them.
OutcomeFacts error_facts(const std::string& message) {
    OutcomeFacts facts;
    facts.error = true;
    facts.message = message;
    return facts;
}

namespace {

// "A", "A and B", "A, B and C".
std::string names_list(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); i++) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

std::string outcome_text(const OutcomeFacts& facts) {
    if (facts.error) return "error: " + facts.message;
    std::string text;
    for (const auto& [name, value] : facts.variables) {
        if (!text.empty()) text += ", ";
        text += name + " = " + std::to_string(value);
    }
    // Has to come before the parts below, which would make the text non-empty and hide that no
    // variable is present.
    if (text.empty()) text = "empty database";
    if (!facts.aborted.empty()) text += ", " + aborted_text(facts);
    for (const auto& [name, retries] : facts.retried)
        text += ", " + name + " retried " + (retries == 1 ? "once" : std::to_string(retries) + " times");
    if (facts.deadlocked) text += ", deadlock";
    return text;
}

// Gives "" when nothing aborted, so outcome_text tests the list itself before adding its comma.
std::string aborted_text(const OutcomeFacts& facts) {
    return facts.aborted.empty() ? "" : names_list(facts.aborted) + " aborted";
}

std::string wait_for_text(const CompiledScenario& scenario, const RunState& state) {
    std::string text;
    for (const WaitEdge& edge : wait_for_edges(state)) {
        std::vector<std::string> holders;
        for (int holder : edge.holders) {
            holders.push_back(scenario.transactions[static_cast<std::size_t>(holder)].name);
            // A finished transaction can still be a holder, and the wait then has no one left to
            // end it.
            if (state.transactions[static_cast<std::size_t>(holder)].state == FINISHED)
                holders.back() += " (finished without unlocking)";
        }
        if (!text.empty()) text += "; ";
        text += scenario.transactions[static_cast<std::size_t>(edge.waiter)].name + " waits for " +
                scenario.variable_names[static_cast<std::size_t>(edge.variable)] + ", held by " + names_list(holders);
    }
    return text;
}

// Each step goes to the first transaction in order that is runnable, and the search starts over
// after it, so a later one moves only while those before it cannot. steps_left belongs to the
// caller and goes down by one for each step that succeeds; false means it ran out, with facts
// untouched.
bool serial_facts(const CompiledScenario& scenario, const RunState& start, const std::vector<int>& order,
                  std::uint64_t& steps_left, OutcomeFacts& facts) {
    RunState state = start;
    std::string error;
    for (;; steps_left--) {
        int chosen = -1;
        for (int t : order) {
            if (state.transactions[static_cast<std::size_t>(t)].state == RUNNABLE) {
                chosen = t;
                break;
            }
        }
        if (chosen < 0) {
            // Tested before the budget, so a run of two steps with steps_left at 2 still succeeds.
            // No runnable transaction can also mean a deadlock, which finished_facts records.
            facts = finished_facts(scenario, state);
            return true;
        }
        if (steps_left == 0) return false;
        if (!step_transaction(scenario, state, chosen, Trace{}, error)) {
            facts = error_facts(error);
            return true;
        }
    }
}
