// The tally of the distinct outcomes of many runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"

struct Outcome {
    std::vector<int> slots;   // the final database, in the order of the first run with this outcome
    std::vector<int> values;
    bool deadlocked;
    std::int64_t nr_times;
};

// The outcomes, and an open-addressing index over their keys: a run's outcome is looked up
// once per run, so the lookup is a hash, a mask and a comparison of a few words.
struct Tally {
    std::vector<Outcome> outcomes;    // oldest first; printed newest first
    std::vector<std::uint32_t> keys;  // outcome i's key at i * key_length (one length per scenario)
    std::size_t key_length = 0;
    std::vector<int> table;           // outcome index + 1, 0 for a free place; a power of two long
    std::vector<std::uint32_t> scratch;
};

// Counts the outcome of a finished run.
void record_result(Tally& tally, const RunState& state);

// The outcome's final database as quorvel lists it, without the line end: "2 variables: X = 1, Y = 2".
std::string outcome_listing(const CompiledScenario& scenario, const Outcome& outcome);

// The outcome's line of the tally, "3 times: " and its listing, between two deadlock marks (and
// over two lines) for a deadlock.
std::string outcome_line(const CompiledScenario& scenario, const Outcome& outcome);

// "There %s %d %s:" and one line per outcome, newest first.
void print_results(const CompiledScenario& scenario, const Tally& tally);
