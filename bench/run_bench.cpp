// One run of a scenario, as main's repetition loop makes it: run_scenario on a tree parsed
// once. At verbosity 0 the runs print nothing; the traced variant sends its trace to the null
// device, so it measures producing the trace, not storing it.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_support.hpp"
#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "engine/database.hpp"
#include "engine/execute.hpp"

namespace {

void BM_run(benchmark::State& state, const char* scenario) {
    const Node* tree = bench::parse_file(bench::scenario_path(scenario));
    verbosity = 0;
    std::srand(1);
    for (auto _ : state) run_scenario(tree, 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_run, transfer_audit, "transfer_audit.scn");
BENCHMARK_CAPTURE(BM_run, lost_update, "lost_update.scn");
BENCHMARK_CAPTURE(BM_run, deadlock_pair, "deadlock_pair.scn");
BENCHMARK_CAPTURE(BM_run, six_on_four, "six_on_four.scn");
BENCHMARK_CAPTURE(BM_run, one_outcome, "one_outcome.scn");
BENCHMARK_CAPTURE(BM_run, many_outcomes, "many_outcomes.scn");

void BM_run_traced(benchmark::State& state, const char* scenario) {
    const Node* tree = bench::parse_file(bench::scenario_path(scenario));
    verbosity = 3;
    std::srand(1);
    {
        bench::QuietStdout quiet;
        for (auto _ : state) run_scenario(tree, 3);
    }
    verbosity = 0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_run_traced, transfer_audit, "transfer_audit.scn");
BENCHMARK_CAPTURE(BM_run_traced, six_on_four, "six_on_four.scn");

}  // namespace

BENCHMARK_MAIN();
