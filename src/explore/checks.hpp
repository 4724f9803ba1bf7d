// The checks made against the outcomes the search found: which seeds of the program's own
// generator give each one, and which serial orders give it.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"

// For each outcome (by its place in identities) the smallest seed below nr_seeds with which one
// run as quorvel makes it (sample_run from seeded_random) ends in it, or -1.
std::vector<std::int64_t> find_seeds(const CompiledScenario& scenario, const RunState& start,
                                     const std::vector<std::string>& identities, std::int64_t nr_seeds, int threads);

// Every order of the transactions (as transaction indices) whose serial run ends in each
// outcome; orders whose outcome the search did not meet are left out.
std::vector<std::vector<std::vector<int>>> serial_orders(const CompiledScenario& scenario, const RunState& start,
                                                          const std::vector<std::string>& identities);

constexpr std::size_t max_serial_transactions = 8;
