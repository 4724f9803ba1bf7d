// record_result against a tally of many distinct outcomes. The tally lives for the process
// and only grows, so each benchmark first fills it up to the number of outcomes it asks for;
// the arguments rise in registration order. Every iteration records a finished run's state
// with three variables, as a run hands it over.
#include <benchmark/benchmark.h>

#include "engine/results.hpp"

namespace {

// A finished run whose database holds A = k, B = 2k + 1, C = 150 - k.
void set_outcome(RunState& state, int k) {
    state.values[0] = k;
    state.values[1] = 2 * k + 1;
    state.values[2] = 150 - k;
}

RunState outcome(int k, bool deadlock) {
    RunState state(RunStateShape{3, 0, 1, 0, 0});
    set_outcome(state, k);
    for (int slot = 0; slot < 3; slot++) {
        state.present[static_cast<std::size_t>(slot)] = 1;
        state.listing.push_back(slot);
    }
    if (deadlock) state.blocked.push_back(0);
    return state;
}

Tally tally;
int nr_outcomes = 0;  // distinct outcomes without deadlock recorded so far

void fill_tally(int count) {
    for (; nr_outcomes < count; nr_outcomes++) record_result(tally, outcome(nr_outcomes, false));
}

// Every run repeats one of the outcomes already in the tally.
void BM_record_result_repeat(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    fill_tally(count);
    RunState run = outcome(0, false);
    int k = 0;
    for (auto _ : state) {
        set_outcome(run, k);
        record_result(tally, run);
        k = (k + 7) % count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_record_result_repeat)->Arg(1)->Arg(100)->Arg(10000)->Arg(100000);

// Every run gives a new outcome (deadlocked, so none equals the ones above). The tally keeps
// each one, so the iterations are bounded to keep memory small.
void BM_record_result_new(benchmark::State& state) {
    static int next = 0;
    RunState run = outcome(0, true);
    for (auto _ : state) {
        set_outcome(run, next++);
        record_result(tally, run);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_record_result_new)->Iterations(200000);

}  // namespace

BENCHMARK_MAIN();
