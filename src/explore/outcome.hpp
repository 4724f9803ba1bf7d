// What one run ended in, as the tally sees it: the final database and the deadlock flag, or a
// runtime error by its message; under a snapshot level also the transactions that aborted, and
// with retries how many each took. The identity is a string, so that one map holds every kind.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"

// The identity of a finished run's outcome (no transaction runnable).
std::string outcome_identity(const RunState& state, std::vector<std::uint32_t>& scratch);
// The identity of a run that ended in the runtime error.
std::string error_identity(const std::string& message);

// The facts of an outcome as a report shows them.
struct OutcomeFacts {
    std::vector<std::pair<std::string, int>> variables;  // in database slot order
    std::vector<std::string> aborted;  // the names of the aborted transactions, in file order
    std::vector<std::pair<std::string, int>> retried;  // those that started again, how many times
    bool deadlocked = false;
    bool error = false;
    std::string message;  // the runtime error's
};

OutcomeFacts finished_facts(const CompiledScenario& scenario, const RunState& state);
OutcomeFacts error_facts(const std::string& message);

// "A = 90, B = 60", "A = 1, deadlock", "X = 1, T2 aborted", "X = 2, T2 retried once",
// "error: Division by zero", "empty database".
std::string outcome_text(const OutcomeFacts& facts);

// "T2 aborted", "T1 and T2 aborted"; empty when none did.
std::string aborted_text(const OutcomeFacts& facts);

// Who waits for whom at the end of a deadlocked run, each blocked transaction in file order:
// "T1 waits for B, held by T2; T2 waits for A, held by T1"; a holder that finished is marked.
std::string wait_for_text(const CompiledScenario& scenario, const RunState& state);

// The first runnable transaction of the order at each step, until none of them can move: the
// serial run of that order, which may leave transactions out (they never start). Gives the
// facts of its outcome in facts, or false when the run would take more than steps_left steps;
// each step taken is subtracted from steps_left.
bool serial_facts(const CompiledScenario& scenario, const RunState& start, const std::vector<int>& order,
                  std::uint64_t& steps_left, OutcomeFacts& facts);
