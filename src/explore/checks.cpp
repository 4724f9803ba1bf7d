#include "explore/checks.hpp"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

#include "engine/random.hpp"
#include "engine/run.hpp"
#include "explore/outcome.hpp"

std::vector<std::int64_t> find_seeds(const CompiledScenario& scenario, const RunState& start,
                                     const std::vector<std::string>& identities, std::int64_t nr_seeds, int threads) {
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < identities.size(); i++) index.emplace(identities[i], i);
    std::vector<std::atomic<std::int64_t>> best(identities.size());
    for (auto& b : best) b.store(-1);
    std::atomic<std::size_t> nr_found{0};
    std::atomic<std::int64_t> next_block{0};
    constexpr std::int64_t block = 256;
    // Every block below the largest seed still wanted is tried, so each seed kept is the smallest.
    auto worker = [&] {
        RunState state;
        std::vector<std::uint32_t> scratch;
        std::string error;
        for (;;) {
            std::int64_t first = next_block.fetch_add(block);
            if (first >= nr_seeds || nr_found.load() == identities.size()) return;
            for (std::int64_t seed = first; seed < std::min(nr_seeds, first + block); seed++) {
                Random random = seeded_random(static_cast<std::uint32_t>(seed));
                std::string identity = sample_run(scenario, start, state, random, Trace{}, error)
                                           ? outcome_identity(state, scratch)
                                           : error_identity(error);
                auto place = index.find(identity);
                if (place == index.end()) continue;
                std::atomic<std::int64_t>& slot = best[place->second];
                std::int64_t known = slot.load();
                while ((known < 0 || seed < known) && !slot.compare_exchange_weak(known, seed)) {
                }
                if (known < 0) nr_found++;
            }
        }
    };
    std::vector<std::thread> workers;
    for (int w = 1; w < threads; w++) workers.emplace_back(worker);
    worker();
    for (std::thread& t : workers) t.join();
    std::vector<std::int64_t> seeds;
    for (auto& b : best) seeds.push_back(b.load());
    return seeds;
}

std::vector<std::vector<std::vector<int>>> serial_orders(const CompiledScenario& scenario, const RunState& start,
                                                          const std::vector<std::string>& identities) {
    std::vector<std::vector<std::vector<int>>> orders(identities.size());
    std::vector<int> order(scenario.transactions.size());
    std::iota(order.begin(), order.end(), 0);
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < identities.size(); i++) index.emplace(identities[i], i);
    std::vector<std::uint32_t> scratch;
    do {
        auto place = index.find(serial_outcome(scenario, start, order, scratch));
        if (place != index.end()) orders[place->second].push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    return orders;
}
