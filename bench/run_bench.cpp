// One run of a scenario, as quorvel's repetition loop makes it: sample_run from the state
// after the initial assignments, then the tally. At verbosity 0 the runs print nothing; the
// traced variant sends its trace to the null device, so it measures producing the trace, not
// storing it.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.hpp"
#include "engine/random.hpp"
#include "engine/run.hpp"
#include "engine/results.hpp"

namespace {

void run(benchmark::State& state, const char* name, int level) {
    bench::Ready r = bench::ready(name);
    Random random = seeded_random(1);
    Trace trace{level, nullptr};
    Tally tally;
    RunState run_state;
    std::string error;
    bench::QuietStdout quiet;
    for (auto _ : state) {
        print_start_of_run(r.scenario, r.start, trace);
        if (!sample_run(r.scenario, r.start, run_state, random, trace, error)) state.SkipWithError(error.c_str());
        print_end_of_run(r.scenario, run_state, trace);
        record_result(tally, run_state);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_run(benchmark::State& state, const char* name) { run(state, name, 0); }
BENCHMARK_CAPTURE(BM_run, transfer_audit, "transfer_audit.scn");
BENCHMARK_CAPTURE(BM_run, lost_update, "lost_update.scn");
BENCHMARK_CAPTURE(BM_run, deadlock_pair, "deadlock_pair.scn");
BENCHMARK_CAPTURE(BM_run, six_on_four, "six_on_four.scn");
BENCHMARK_CAPTURE(BM_run, one_outcome, "one_outcome.scn");
BENCHMARK_CAPTURE(BM_run, many_outcomes, "many_outcomes.scn");

void BM_run_traced(benchmark::State& state, const char* name) { run(state, name, 3); }
BENCHMARK_CAPTURE(BM_run_traced, transfer_audit, "transfer_audit.scn");
BENCHMARK_CAPTURE(BM_run_traced, six_on_four, "six_on_four.scn");

}  // namespace

BENCHMARK_MAIN();
