// record_result against a tally of many distinct outcomes. The tally lives for the process
// and only grows, so each benchmark first fills it up to the number of outcomes it asks for;
// the arguments rise in registration order. Every iteration records a finished run's state
// with three variables, as a run hands it over.
#include <benchmark/benchmark.h>

#include "engine/results.hpp"

namespace {

// A finished run whose database holds A = k, B = 2k + 1, C = 150 - k.
RunState outcome(int k, bool deadlock) {
    RunState state;
    state.values = {k, 2 * k + 1, 150 - k};
    state.present = {1, 1, 1};
    state.listing = {0, 1, 2};
    if (deadlock) state.blocked = {0};
    return state;
}

void set_outcome(RunState& state, int k) { state.values = {k, 2 * k + 1, 150 - k}; }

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
