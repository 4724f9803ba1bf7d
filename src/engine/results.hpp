// The tally of the distinct outcomes of many runs.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/run_state.hpp"

struct Outcome {
    std::vector<int> slots;   // the final database, in the order of the first run with this outcome
    std::vector<int> values;
    bool deadlocked;
    std::int64_t nr_times;
};

struct KeyHash {
    std::size_t operator()(const std::vector<std::uint32_t>& key) const {
        return static_cast<std::size_t>(hash_key(key.data(), key.size()));
    }
};

struct Tally {
    std::vector<Outcome> outcomes;  // oldest first; printed newest first
    std::unordered_map<std::vector<std::uint32_t>, int, KeyHash> index;  // outcome_key -> outcome
    std::vector<std::uint32_t> scratch;
};

// Counts the outcome of a finished run.
void record_result(Tally& tally, const RunState& state);

// "There %s %d %s:" and one line per outcome, newest first.
void print_results(const CompiledScenario& scenario, const Tally& tally);
