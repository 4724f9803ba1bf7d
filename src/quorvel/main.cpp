// The driver: reads the command line, parses the scenario, runs it as often as asked and
// prints the tally. Every way out passes through the key-press prompt.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "console/exit_status.hpp"
#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "engine/load.hpp"
#include "engine/random.hpp"
#include "engine/results.hpp"
#include "engine/run.hpp"

namespace {

struct Options {
    int verbosity = -1;               // -1: not given
    const char* file_name = nullptr;  // the argument itself, not copied
    int seed = -1;                    // -1: take the clock
    int repetitions = -1;             // -1: not given
};

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Converts as the "%d" conversion does: white space, an optional sign, digits, and a stop at
// the first other character. Fails when no digit is read or the value leaves 32 bits.
bool convert(const char* text, int* value) {
    while (is_space(*text)) text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    long long magnitude = 0;
    const char* digits = text;
    for (; *text >= '0' && *text <= '9'; text++) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (text == digits) return false;
    long long result = negative ? -magnitude : magnitude;
    if (result > INT_MAX) return false;
    *value = static_cast<int>(result);
    return true;
}

int converted(const char* text, int minimum) {
    int value;
    if (!convert(text, &value) || value < minimum) usage();
    return value;
}

Options read_command_line(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            if (options.file_name != nullptr) usage();
            options.file_name = argument;
            continue;
        }
        if (std::strlen(argument) != 2) usage();
        char letter = argument[1];
        if ((letter != 'v' && letter != 's' && letter != 'r') || i + 1 == argc) continue;
        const char* value = argv[++i];
        if (letter == 'v') {
            options.verbosity = converted(value, 0);
        } else if (letter == 's') {
            if (options.seed >= 0) usage();
            options.seed = converted(value, 0);
        } else {
            if (options.repetitions >= 0) usage();
            options.repetitions = converted(value, 1);
        }
    }
    if (options.file_name == nullptr) usage();
    if (options.verbosity < 0) options.verbosity = 1;
    if (options.repetitions < 0) options.repetitions = 1;
    return options;
}

// Every run starts from the same state: the initial assignments draw nothing, so they are
// executed once. A failing one ends the first run, after its names line.
void run_scenario(const LoadedScenario& loaded, const Options& options, Tally& tally) {
    Trace trace{options.verbosity, nullptr};
    if (!loaded.early_error.empty()) {
        if (loaded.in_initial_assignment && trace.level > 0) output_text(loaded.scenario.names_line);
        fatal_message(loaded.early_error);
    }
    Random random = seeded_random(options.seed >= 0 ? static_cast<std::uint32_t>(options.seed)
                                                    : static_cast<std::uint32_t>(std::time(nullptr)));
    std::string error;
    if (!run_repetitions(loaded.scenario, loaded.start, options.repetitions, random, trace, tally, error))
        fatal_message(error);
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler([] { fatal_error("Memory full."); });
    Options options = read_command_line(argc, argv);
    LoadOptions load_options;
    load_options.with_traces = options.verbosity > 0;
    LoadedScenario loaded = load_scenario(options.file_name, load_options);
    Tally tally;
    run_scenario(loaded, options, tally);
    output("Tried the scenario in '{}' {} time{}.\n", options.file_name, options.repetitions,
           plural(options.repetitions));
    print_results(loaded.scenario, tally);
    wait_for_key();
    return exit_done;
}
