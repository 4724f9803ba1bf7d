// The fuzz target: the bytes of one input are a scenario file. It goes through the keywords, the
// parse and two runs at each trace level from a fixed seed, then the closing tally, then the
// explorer's notes and a search bounded to a few thousand states and a small memory bound, so
// that every input is explored within it whatever its shape; the trace goes to the null
// device. A syntax error ends the input (the fuzz build's fatal_error throws),
// a runtime error ends its runs, and the language is reset before the next input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "console/fatal.hpp"
#include "console/output.hpp"
#include "engine/compiled.hpp"
#include "engine/random.hpp"
#include "engine/run.hpp"
#include "engine/results.hpp"
#include "explore/notes.hpp"
#include "explore/search.hpp"
#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "language/symbols.hpp"
#include "language/trees.hpp"

// The entry points that libFuzzer calls.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr int highest_level = 3;
constexpr int runs_per_level = 2;
constexpr int nr_runs = (highest_level + 1) * runs_per_level;
constexpr std::uint64_t explored_states = 2000;
constexpr std::uint64_t explored_bytes = std::uint64_t{64} << 20;

std::FILE* open_input(const std::uint8_t* data, std::size_t size) {
    // fmemopen wants at least one byte; an empty input is an empty temporary file.
    std::FILE* file = size == 0 ? std::tmpfile()
                                : fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (file == nullptr) std::abort();
    return file;
}

void try_scenario(std::FILE* file, std::size_t size) {
    init_keywords();
    const Node* tree = parse_scenario(file);
    CompiledScenario scenario = compile_scenario(tree);
    if (!scenario.duplicate_name.empty()) return;
    RunState start, state;
    std::string error;
    if (!initial_state(scenario, start, error)) return;
    static_notes(scenario);
    SearchOptions options;
    options.max_states = explored_states;
    options.max_memory = explored_bytes;
    options.input_bytes = size;
    search(scenario, start, options);
    Random random = seeded_random(1);
    Tally tally;
    for (int level = 0; level <= highest_level; level++) {
        Trace trace{level, nullptr};
        for (int run = 0; run < runs_per_level; run++) {
            print_start_of_run(scenario, start, trace);
            if (!sample_run(scenario, start, state, random, trace, error)) return;
            print_end_of_run(scenario, state, trace);
            record_result(tally, state);
        }
    }
    output("Tried the scenario in '{}' {} time{}.\n", "input", nr_runs, plural(nr_runs));
    print_results(scenario, tally);
}

// The language keeps the one symbol table and tree of a process; they go between inputs.
void reset_modules() {
    reset_trees();
    reset_parser();
    reset_scanner();
    reset_symbols();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The trace goes nowhere and the key wait finds no terminal.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = open_input(data, size);
    try {
        try_scenario(file, size);
    } catch (const FatalExit&) {
        // the input ended in a fatal error, as a scenario may
    }
    std::fclose(file);
    flush_output();
    reset_modules();
    return 0;
}
