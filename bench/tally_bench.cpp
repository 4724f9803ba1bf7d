// record_result against a tally of many distinct outcomes. The tally lives for the process
// and only grows, so each benchmark first fills it up to the number of outcomes it asks for;
// the arguments rise in registration order. Every iteration builds the run's final database
// (three variables), as a run hands it over, and records it.
#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "engine/environment.hpp"
#include "engine/results.hpp"
#include "language/scanner.hpp"
#include "language/symbols.hpp"

namespace {

struct Names {
    int a, b, c;
};

Names names() {
    bench::ensure_keywords();
    return {symbol_intern("A", ID), symbol_intern("B", ID), symbol_intern("C", ID)};
}

Environment* outcome(const Names& n, int k) {
    Environment* env = new_environment();
    set_variable(env, n.a, k);
    set_variable(env, n.b, 2 * k + 1);
    set_variable(env, n.c, 150 - k);
    return env;
}

int nr_outcomes = 0;  // distinct outcomes with deadlock flag 0 recorded so far

void fill_tally(const Names& n, int count) {
    for (; nr_outcomes < count; nr_outcomes++) record_result(outcome(n, nr_outcomes), 0);
}

// Every run repeats one of the outcomes already in the tally.
void BM_record_result_repeat(benchmark::State& state) {
    Names n = names();
    int count = static_cast<int>(state.range(0));
    fill_tally(n, count);
    int k = 0;
    for (auto _ : state) {
        record_result(outcome(n, k), 0);
        k = (k + 7) % count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_record_result_repeat)->Arg(1)->Arg(100)->Arg(10000)->Arg(100000);

// The same, for comparison: only building the outcome and releasing it, without the tally.
void BM_outcome_only(benchmark::State& state) {
    Names n = names();
    int k = 0;
    for (auto _ : state) {
        free_environment(outcome(n, k));
        k = (k + 7) % 10000;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_outcome_only);

// Every run gives a new outcome (flagged as deadlocked, so none equals the ones above). The
// tally keeps each one, so the iterations are bounded to keep memory small.
void BM_record_result_new(benchmark::State& state) {
    Names n = names();
    static int next = 0;
    for (auto _ : state) record_result(outcome(n, next++), 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_record_result_new)->Iterations(200000);

}  // namespace

BENCHMARK_MAIN();
