// What an exhaustive explorer does per edge of the state graph, one step at a time: copy a
// state, step the copy with a chosen transaction (silently), and compute the copy's canonical
// key and its hash. The walk goes down one schedule, choosing among the runnable transactions
// with a fixed sequence, and starts again from the first state when nothing is runnable; so
// every iteration is one step from a state that a search would reach. The variants drop the
// later parts, to show what each one costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.hpp"

namespace {

enum class Upto { copy, step, key_and_hash };

template <Upto upto>
void walk(benchmark::State& state, const char* name) {
    bench::Ready r = bench::ready(name);
    RunState current = r.start;
    RunState child;
    std::vector<std::uint32_t> key;
    std::string error;
    std::uint32_t chooser = 1;
    for (auto _ : state) {
        child = current;
        chooser = chooser * 1103515245u + 12345u;
        std::size_t n = current.runnable.size();
        int pick = current.runnable[(chooser >> 16) % n];
        benchmark::DoNotOptimize(child.values.data());
        if constexpr (upto != Upto::copy) {
            if (!step_transaction(r.scenario, child, pick, Trace{}, error)) state.SkipWithError(error.c_str());
            if constexpr (upto == Upto::key_and_hash) {
                canonical_key(child, key);
                benchmark::DoNotOptimize(hash_key(key.data(), key.size()));
            }
            if (any_runnable(child)) {
                std::swap(current, child);
            } else {
                current = r.start;
            }
        } else {
            benchmark::DoNotOptimize(pick);
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_explore_step(benchmark::State& state, const char* name) { walk<Upto::key_and_hash>(state, name); }
BENCHMARK_CAPTURE(BM_explore_step, six_on_four, "six_on_four.scn");
BENCHMARK_CAPTURE(BM_explore_step, deadlock_pair, "deadlock_pair.scn");
BENCHMARK_CAPTURE(BM_explore_step, many_outcomes, "many_outcomes.scn");

void BM_explore_copy_and_step(benchmark::State& state, const char* name) { walk<Upto::step>(state, name); }
BENCHMARK_CAPTURE(BM_explore_copy_and_step, six_on_four, "six_on_four.scn");

void BM_explore_copy(benchmark::State& state, const char* name) { walk<Upto::copy>(state, name); }
BENCHMARK_CAPTURE(BM_explore_copy, six_on_four, "six_on_four.scn");

}  // namespace

BENCHMARK_MAIN();
