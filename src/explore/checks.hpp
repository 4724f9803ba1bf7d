// The checks made against the outcomes the search found: which seeds of the program's own
// generator give each one, and which serial orders give it.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"
#include "explore/outcome.hpp"

// The seeds below nr_seeds in blocks, which threads take in any order and at any pace: each
// outcome (by its place in identities) keeps the smallest seed with which one run as quorvel
// makes it (sample_run from seeded_random). The smallest is found however the blocks are taken,
// since a block is passed over only when every outcome already has a seed below its first one.
class SeedSearch {
public:
    static constexpr std::int64_t block_size = 256;

    SeedSearch(const CompiledScenario& scenario, const RunState& start, const std::vector<std::string>& identities,
               std::int64_t nr_seeds);
    std::int64_t nr_blocks() const { return static_cast<std::int64_t>(done_.size()); }
    // Tries the block's seeds; safe from any thread, for each block once. The state is the
    // thread's own.
    void try_block(std::int64_t block, RunState& state);
    // By outcome, the smallest seed found below seeds_tried(), or -1.
    std::vector<std::int64_t> seeds() const;
    // The seeds from 0 on whose blocks are all done: nr_seeds when every block is.
    std::int64_t seeds_tried() const;

private:
    const CompiledScenario& scenario_;
    const RunState& start_;
    std::int64_t nr_seeds_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<std::atomic<std::int64_t>> best_;  // by outcome; -1 while none
    std::vector<std::atomic<bool>> done_;          // by block
    // The largest of the outcomes' seeds once every outcome has one, else INT64_MAX: a block
    // from there on can improve none.
    std::atomic<std::int64_t> all_found_below_{INT64_MAX};
    std::atomic<std::size_t> nr_found_{0};
};

struct SeedsFound {
    std::vector<std::int64_t> seeds;  // by outcome, -1 for none below tried
    std::int64_t tried = 0;           // nr_seeds, or fewer when interrupted
};

// The seed search on the threads (as many as will start), stopping early when interrupted is set.
SeedsFound find_seeds(const CompiledScenario& scenario, const RunState& start,
                      const std::vector<std::string>& identities, std::int64_t nr_seeds, int threads,
                      const std::atomic<bool>* interrupted);

// By outcome, every order of its committed transactions (as transaction indices) whose serial
// run of those transactions alone ends in the same database, with the same deadlock or error
// and no abort: an outcome where some transaction aborted is compared with the serial runs of
// the rest. Orders whose outcome the search did not meet are left out. False, with nothing
// kept, when interrupted is set before every order has run.
bool serial_orders(const CompiledScenario& scenario, const RunState& start, const std::vector<OutcomeFacts>& outcomes,
                   const std::atomic<bool>* interrupted, std::vector<std::vector<std::vector<int>>>& orders);

constexpr std::size_t max_serial_transactions = 8;
