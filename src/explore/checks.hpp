// The checks made against the outcomes the search found: which seeds of the program's own
// generator give each one, and which serial orders give it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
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

// What a check may spend: the steps of its runs, and the flag that an interrupt sets. The
// explorer gives each check check_steps(--max-states).
struct CheckBudget {
    std::uint64_t max_steps = UINT64_MAX;
    const std::atomic<bool>* interrupted = nullptr;
    std::function<void()> tick;  // when set, called now and then on the caller's thread, for progress
};

// The steps each check may take: --max-states, and at least min_check_steps, so that a small
// search bound still leaves the checks their usual work (100,000 seeds of a run of a few hundred
// steps) while the time of each stays within seconds.
constexpr std::uint64_t min_check_steps = 100'000'000;
inline std::uint64_t check_steps(std::uint64_t max_states) { return max_states > min_check_steps ? max_states : min_check_steps; }

enum class CheckEnd { complete, interrupted, out_of_steps };

struct SeedsFound {
    std::vector<std::int64_t> seeds;  // by outcome, -1 for none below tried
    std::int64_t tried = 0;           // nr_seeds, or fewer when the check stopped
    CheckEnd end = CheckEnd::complete;
};

// The steps one seed's run is counted at: every instruction of the scenario once. (A run that
// blocks steps some instructions again; the budget bounds the work, it does not count it.)
std::uint64_t seed_run_steps(const CompiledScenario& scenario);

// The seed search on the threads (as many as will start). It takes no more blocks once the
// interrupt is set or the seeds run so far have spent the budget's steps.
SeedsFound find_seeds(const CompiledScenario& scenario, const RunState& start,
                      const std::vector<std::string>& identities, std::int64_t nr_seeds, int threads,
                      const CheckBudget& budget);

// By outcome, every order of its committed transactions (as transaction indices) whose serial
// run of those transactions alone ends in the same database, with the same deadlock or error
// and no abort: an outcome where some transaction aborted is compared with the serial runs of
// the rest. Orders whose outcome the search did not meet are left out. Every step of every run
// counts against the budget; when the budget runs out or the interrupt is set before every
// order has run, nothing is kept, and the end says which.
CheckEnd serial_orders(const CompiledScenario& scenario, const RunState& start, const std::vector<OutcomeFacts>& outcomes,
                       const CheckBudget& budget, std::vector<std::vector<std::vector<int>>>& orders);

constexpr std::size_t max_serial_transactions = 8;
