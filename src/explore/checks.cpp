/*
 * Replays the scenario to tie the search's outcomes to seeds and to serial orders. find_seeds
 * hands blocks of seeds to a worker pool, whose threads share atomic slots for the smallest seed
 * of each outcome, and reads the result once the pool is done. serial_orders runs on the calling
 * thread and tries every permutation of each distinct set of committed transactions. Both match a
 * run to an outcome by a text key, and both stop early on an interrupt or a spent budget.
 */
#include "explore/checks.hpp"

#include <algorithm>

#include "engine/random.hpp"
#include "engine/run.hpp"
#include "explore/outcome.hpp"
#include "explore/pool.hpp"

// The block count is rounded up: 1000 seeds make 4 blocks, the last with 232 seeds. The scenario
// and start state are kept by reference and must outlive the search.
SeedSearch::SeedSearch(const CompiledScenario& scenario, const RunState& start,
                       const std::vector<std::string>& identities, std::int64_t nr_seeds)
    : scenario_(scenario), start_(start), nr_seeds_(nr_seeds), best_(identities.size()),
      done_(static_cast<std::size_t>((nr_seeds + block_size - 1) / block_size)) {
    for (std::size_t i = 0; i < identities.size(); i++) index_.emplace(identities[i], i);
    for (auto& b : best_) b.store(-1);
    for (auto& d : done_) d.store(false);
    // With nothing to find, a block stops at its first seed above 0.
    if (identities.empty()) all_found_below_.store(0);
}

void SeedSearch::try_block(std::int64_t block, RunState& state) {
    std::vector<std::uint32_t> scratch;
    std::string error;
    std::int64_t first = block * block_size;
    for (std::int64_t seed = first; seed < std::min(nr_seeds_, first + block_size); seed++) {
        // The block still counts as done after this break, because the seeds left out could not
        // lower any slot.
        if (seed > all_found_below_.load()) break;  // no outcome can get a smaller seed here
        Random random = seeded_random(static_cast<std::uint32_t>(seed));
        std::string identity = sample_run(scenario_, start_, state, random, Trace{}, error)
                                   ? outcome_identity(state, scratch)
                                   : error_identity(error);
        auto place = index_.find(identity);
        if (place == index_.end()) continue;
        std::atomic<std::int64_t>& slot = best_[place->second];
        std::int64_t known = slot.load();
        // A failed exchange reloads known, so the loop ends once this seed is stored or a smaller
        // one is there. A slot at 700 takes seed 300 but not 900.
        while ((known < 0 || seed < known) && !slot.compare_exchange_weak(known, seed)) {
        }
        // After a successful exchange known still holds the old value, so only the thread that
        // replaced -1 goes on, and each outcome is counted once.
        if (known >= 0) continue;
        if (nr_found_.fetch_add(1) + 1 == best_.size()) {
            // Every outcome has a seed now: the bound is the largest of them, lowered as they are.
            std::int64_t largest = 0;
            // Filled slots only go down, so a maximum read while other threads lower them is at
            // worst too high: that costs extra runs but loses no seed.
            for (const auto& b : best_) largest = std::max(largest, b.load());
            all_found_below_.store(largest);
        }
    }
    if (nr_found_.load() == best_.size()) {
        std::int64_t largest = 0;
        for (const auto& b : best_) largest = std::max(largest, b.load());
        std::int64_t known = all_found_below_.load();
        while (largest < known && !all_found_below_.compare_exchange_weak(known, largest)) {
        }
    }
    // Set last, so that whoever sees the block as done also sees its seeds in the slots.
    done_[static_cast<std::size_t>(block)].store(true);
}

std::int64_t SeedSearch::seeds_tried() const {
    // Counting stops at the first gap: with blocks 0, 1 and 3 done, 512 seeds count as tried.
    std::int64_t blocks = 0;
    while (blocks < nr_blocks() && done_[static_cast<std::size_t>(blocks)].load()) blocks++;
    return std::min(nr_seeds_, blocks * block_size);
}

std::vector<std::int64_t> SeedSearch::seeds() const {
    std::int64_t tried = seeds_tried();
    std::vector<std::int64_t> seeds;
    for (const auto& b : best_) {
        std::int64_t seed = b.load();
        // A seed at or past tried is dropped, since an unfinished block before it might hold a
        // smaller one.
        seeds.push_back(seed < tried ? seed : -1);
    }
    return seeds;
}

std::uint64_t seed_run_steps(const CompiledScenario& scenario) {
    // Starting at 1 keeps the cost above zero even without instructions; two transactions of 10
    // instructions count 21 steps, so a block counts 5376.
    std::uint64_t steps = 1;
    for (const CompiledTransaction& t : scenario.transactions) steps += t.instructions.size();
    return steps;
}

SeedsFound find_seeds(const CompiledScenario& scenario, const RunState& start,
                      const std::vector<std::string>& identities, std::int64_t nr_seeds, int threads,
                      const CheckBudget& budget) {
    SeedSearch search(scenario, start, identities, nr_seeds);
    WorkerPool pool(threads);
    std::vector<RunState> states(static_cast<std::size_t>(pool.size()));
    std::uint64_t block_steps = seed_run_steps(scenario) * SeedSearch::block_size;
    std::atomic<std::uint64_t> steps{0};
    std::atomic<bool> out_of_steps{false};
    pool.run(static_cast<std::size_t>(search.nr_blocks()), [&](std::size_t block, std::size_t w) {
        // Returning here leaves the block not done, which is how seeds_tried shows the early stop.
        if (budget.interrupted != nullptr && budget.interrupted->load()) return;
        if (w == 0 && budget.tick) budget.tick();
        // fetch_add gives the sum before this block, so the last block may overshoot. With a
        // budget of 10000 and blocks of 5376, two run and the third is refused.
        if (steps.fetch_add(block_steps) >= budget.max_steps) {
            out_of_steps.store(true);
            return;
        }
        search.try_block(static_cast<std::int64_t>(block), states[w]);
    });
    SeedsFound found{search.seeds(), search.seeds_tried(), CheckEnd::complete};
    if (found.tried < nr_seeds) found.end = out_of_steps.load() ? CheckEnd::out_of_steps : CheckEnd::interrupted;
    return found;
}

namespace {

// The committed transactions of an outcome, as a set of indices (fewer than 64 transactions).
std::uint64_t committed_set(const CompiledScenario& scenario, const OutcomeFacts& facts) {
    // Bit t stands for transaction t: of three transactions with the second aborted, the set is
    // binary 101, or 5.
    std::uint64_t set = 0;
    for (std::size_t t = 0; t < scenario.transactions.size(); t++) {
        const std::string& name = scenario.transactions[t].name;
        if (std::find(facts.aborted.begin(), facts.aborted.end(), name) == facts.aborted.end())
            set |= std::uint64_t{1} << t;
    }
    return set;
}

// What a serial run of the committed transactions must match: which they are, and the outcome
// but for its aborts and retries.
std::string serial_key(std::uint64_t committed, OutcomeFacts facts) {
    // The facts are a copy, so the caller's stay whole. The set in front of the key still tells
    // apart outcomes with different aborts.
    facts.aborted.clear();
    facts.retried.clear();
    return std::to_string(committed) + '|' + outcome_text(facts);
}

}  // namespace

CheckEnd serial_orders(const CompiledScenario& scenario, const RunState& start, const std::vector<OutcomeFacts>& outcomes,
                       const CheckBudget& budget, std::vector<std::vector<std::vector<int>>>& orders) {
    orders.assign(outcomes.size(), {});
    if (budget.interrupted != nullptr && budget.interrupted->load()) return CheckEnd::interrupted;
    // Outcomes that differ only in their retries match the same serial runs.
    std::unordered_map<std::string, std::vector<std::size_t>> index;
    std::vector<std::uint64_t> sets;
    for (std::size_t i = 0; i < outcomes.size(); i++) {
        std::uint64_t set = committed_set(scenario, outcomes[i]);
        index[serial_key(set, outcomes[i])].push_back(i);
        // Outcomes often share a set, and keeping it once means its permutations run once.
        if (std::find(sets.begin(), sets.end(), set) == sets.end()) sets.push_back(set);
    }
    std::sort(sets.begin(), sets.end());
    std::uint64_t steps_left = budget.max_steps;
    for (std::uint64_t set : sets) {
        // Filled in ascending order, which next_permutation needs to reach every order: set 5
        // gives 0, 2 and then 2, 0. An empty set gets one run with an empty order.
        std::vector<int> order;
        for (std::size_t t = 0; t < scenario.transactions.size(); t++)
            if ((set >> t & 1u) != 0) order.push_back(static_cast<int>(t));
        do {
            if (budget.tick) budget.tick();
            bool stop = budget.interrupted != nullptr && budget.interrupted->load();
            OutcomeFacts run;
            if (stop || !serial_facts(scenario, start, order, steps_left, run)) {
                // Partial results are dropped, as an outcome whose orders had not run yet would
                // look like one that no serial order gives.
                orders.assign(outcomes.size(), {});
                return stop ? CheckEnd::interrupted : CheckEnd::out_of_steps;
            }
            // In a do-while loop, continue goes to the condition, so the next permutation is still
            // made.
            if (!run.aborted.empty()) continue;  // not a serial run of these alone
            auto place = index.find(serial_key(set, run));
            if (place == index.end()) continue;
            for (std::size_t o : place->second) orders[o].push_back(order);
        } while (std::next_permutation(order.begin(), order.end()));
    }
    return CheckEnd::complete;
}
