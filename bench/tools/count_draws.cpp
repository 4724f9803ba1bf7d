// quorvel's repetition loop with every draw of the generator counted: the same picks and the
// same steps as sample_run, one draw per pick, so its standard output at -v 0 is quorvel's
// byte for byte (bench/tools/check_counting holds it to that). The count goes to standard
// error as "draws: N", for the draw floors of bench/run.
//   count_draws -s SEED -r REPETITIONS SCENARIO-FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/output.hpp"
#include "engine/compiled.hpp"
#include "engine/load.hpp"
#include "engine/random.hpp"
#include "engine/results.hpp"
#include "engine/run.hpp"
#include "engine/run_state.hpp"
#include "engine/scheduler.hpp"
#include "engine/step.hpp"

namespace {

[[noreturn]] void fail(const char* message) {
    std::fprintf(stderr, "count_draws: %s\n", message);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 || std::strcmp(argv[1], "-s") != 0 || std::strcmp(argv[3], "-r") != 0)
        fail("usage: count_draws -s SEED -r REPETITIONS SCENARIO-FILE");
    auto seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    long repetitions = std::strtol(argv[4], nullptr, 10);
    LoadOptions options;
    options.with_traces = false;  // as quorvel at -v 0
    LoadedScenario loaded = load_scenario(argv[5], options);
    if (!loaded.early_error.empty()) fail("the scenario fails");
    const CompiledScenario& scenario = loaded.scenario;
    const RunState& start = loaded.start;
    std::string error;

    Random random = seeded_random(seed);
    unsigned long long draws = 0;
    Tally tally;
    RunState state;
    for (long run = 0; run < repetitions; run++) {
        state = start;
        while (any_runnable(state)) {
            draws++;
            int pick = pick_transaction(scenario, state, static_cast<std::uint32_t>(next_random(random)));
            if (!step_transaction(scenario, state, pick, Trace{}, error)) fail(error.c_str());
        }
        record_result(tally, state);
    }
    output("Tried the scenario in '{}' {} time{}.\n", argv[5], repetitions, repetitions == 1 ? "" : "s");
    print_results(scenario, tally);
    flush_output();
    std::fprintf(stderr, "draws: %llu\n", draws);
    return 0;
}
