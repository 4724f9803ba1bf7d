// Expectations judged against the explorer's answers: each claim passed or failed, a failed one
// with its evidence (the outcome that should not be there with its shortest witness and the
// command that replays it, the probability found, the notes). The claims of one level share
// that level's one search: judging explores nothing.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "check/expectations.hpp"
#include "engine/compiled.hpp"
#include "engine/run_state.hpp"
#include "explore/answer.hpp"

// One exploration of the scenario: the program at the settings' level and its answer.
struct Explored {
    RunSettings settings;
    const CompiledScenario* program = nullptr;
    const Answer* answer = nullptr;
};

// What the claims are judged on.
struct CheckSubject {
    std::string file_name;                      // the scenario checked, for the replay commands
    const CompiledScenario* scenario = nullptr;  // as written: its locks, its work
    RunState start;                             // the loaded start, before any level's part
    std::string early_error;                    // the loaded scenario's
    std::vector<Explored> explored;             // one per settings_needed
    // same-work-as: each original by its file name as the expectations write it
    std::vector<std::pair<std::string, const CompiledScenario*>> originals;
};

// A schedule of the evidence, for a picture of it: what it shows, at which level.
struct Witness {
    std::string title;  // "Balance = 150", "P4 (lost update)"
    Isolation level = Isolation::as_written;
    std::vector<std::string> schedule;  // transaction names; empty when the run fails before its first step
};

struct Verdict {
    bool passed = false;
    std::string output;  // what was found: the evidence of a failure, lines ending in '\n'
    std::vector<Witness> witnesses;  // the schedules in output, in its order
};

// The explorations the expectations need, each once, in the order first needed: the levels
// the claims name, and the chain of levels when one claims the weakest.
std::vector<RunSettings> settings_needed(const Expectations& expectations);

// The outcome texts name variables and transactions of the scenario, and the schedules its
// transactions; otherwise false with the message "FILE:LINE: ...".
bool check_names(const Expectations& expectations, const CompiledScenario& scenario, std::string& message);

// Each expectation's verdict, in the file's order.
std::vector<Verdict> judge(const Expectations& expectations, const CheckSubject& subject);
