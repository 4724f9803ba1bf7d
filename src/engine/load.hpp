// The one way in of every program: the scenario file opened, read as far as the parser reads
// it (up to "done" or the end, and no further), parsed, compiled, and run up to the state
// before the first step. A file that cannot be read, a syntax error and a failed allocation end
// the program in the fatal-error frame, as quorvel ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/compiled.hpp"
#include "engine/run_state.hpp"

struct LoadOptions {
    bool with_traces = true;        // false: the instructions' texts are not made (compile_scenario)
    std::string* source = nullptr;  // when given, gets every byte read, for notes under a syntax error
    // The programs beyond quorvel read at most max_input_bytes: a file, a pipe or a device is
    // refused once its reading passes the bound. The bound counts only what the parser reads, the
    // scenario up to "done": notes after it are not read.
    bool bounded = false;
    // When not 0, the memory that loading may take, counted at load_bytes_per_byte for each
    // byte read: a scenario that would take more is refused as it is read, before it is parsed
    // further.
    std::uint64_t memory_bound = 0;
};

constexpr std::size_t max_input_bytes = std::size_t{64} << 20;

// What loading takes for each byte of a scenario's text, about: its tree, its compiled form and
// its texts (measured: 38 to 50 bytes for long scenarios of short statements).
constexpr std::uint64_t load_bytes_per_byte = 48;

struct LoadedScenario {
    CompiledScenario scenario;
    RunState start;  // the state before the first step, when early_error is empty
    // The scenario's own error found before any step: "Duplicate transaction name 'T'", or the
    // runtime error of an initial assignment (quorvel prints its names line before that one).
    std::string early_error;
    bool in_initial_assignment = false;
};

LoadedScenario load_scenario(const char* file_name, const LoadOptions& options = {});
