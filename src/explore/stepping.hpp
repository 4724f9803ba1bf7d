// The stepping program's answer, as JSON: one run of a scenario step by step, each step with
// the state it leaves (for the playground's pictures and its "be the scheduler" view), or the
// tally of quorvel's runs from a seed. The fields are described by quorvel-step --help.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/load.hpp"

struct SteppingRequest {
    bool tally = false;   // the tally of runs from the seed, not one run
    bool seeded = false;  // the run-th of quorvel's runs from the seed; else the schedule's picks
    std::uint32_t seed = 1;
    long run = 1;
    long runs = 1;
    std::vector<int> schedule;
    bool level_given = false;  // each transaction's part of the level is shown too
};

// Writes the answer for the program (the loaded scenario at its level) to standard output, a
// megabyte at a time: a long run's steps, each with the whole state, would not fit in memory at
// once. A seeded run whose earlier runs end in a runtime error ends the program with it, as
// quorvel would.
void write_stepping_answer(const LoadedScenario& loaded, const CompiledScenario& program, const SteppingRequest& request);
