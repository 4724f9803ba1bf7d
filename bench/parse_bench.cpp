// Parsing a large scenario: scanner, symbol table and parser together. Every parse builds a
// new tree that lives for the process, as the program's one tree does, so memory grows with
// the iterations; the scenario is kept to about 150 KB for that reason.
#include <benchmark/benchmark.h>

#include "bench_support.hpp"

namespace {

void BM_parse_large_scenario(benchmark::State& state) {
    std::string text = bench::large_scenario(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(bench::parse_text(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_parse_large_scenario)->Arg(500)->Unit(benchmark::kMillisecond);

// The examples that come with the program, for comparison with a whole run.
void BM_parse_transfer_audit(benchmark::State& state) {
    std::string path = bench::scenario_path("transfer_audit.scn");
    for (auto _ : state) benchmark::DoNotOptimize(bench::parse_file(path));
}
BENCHMARK(BM_parse_transfer_audit);

}  // namespace

BENCHMARK_MAIN();
