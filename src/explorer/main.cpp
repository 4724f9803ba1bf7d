// quorvel-explore: every schedule of one run of a scenario, with each outcome's exact
// probability. Reads and parses the scenario as quorvel does, with the same messages, but never
// waits for a key.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <gmp.h>

#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "engine/isolation.hpp"
#include "engine/load.hpp"
#include "engine/schedule.hpp"
#include "explore/explore.hpp"
#include "explore/notes.hpp"
#include "explore/options.hpp"
#include "explore/replay.hpp"
#include "explore/report.hpp"
#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "language/symbols.hpp"

namespace {

// The scenario's text as far as it was read, for the keyword hint under a syntax error; the
// hook has no other way in.
std::string scenario_text;

// Set by Ctrl-C; the phase running stops soon, the later ones do not start, and what is known is
// printed.
std::atomic<bool> interrupted{false};

void on_interrupt(int) { interrupted.store(true); }

void add_hint(std::string_view message) {
    std::string hint = keyword_hint(message, scenario_text);
    if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
}

[[noreturn]] void command_line_error(const std::string& message) {
    std::fprintf(stderr, "quorvel-explore: %s\n%s", message.c_str(), usage_text());
    std::exit(2);
}

[[noreturn]] void failure(const std::string& message) {
    flush_output();
    std::fprintf(stderr, "quorvel-explore: %s\n", message.c_str());
    std::exit(1);
}

// GMP's allocations end the program the way every other failed allocation does.
void* gmp_allocate(std::size_t size) {
    void* memory = std::malloc(size);
    if (memory == nullptr) fatal_error("Memory full.");
    return memory;
}
void* gmp_reallocate(void* old, std::size_t, std::size_t size) {
    void* memory = std::realloc(old, size);
    if (memory == nullptr) fatal_error("Memory full.");
    return memory;
}
void gmp_free(void* memory, std::size_t) { std::free(memory); }

void write_dot(const std::string& file_name, const std::string& text) {
    FileWrite written = write_file(file_name.c_str(), text);
    if (written.failed == FileWrite::creating)
        failure("Couldn't create the graph file '" + file_name + "': " + std::strerror(written.error));
    if (written.failed == FileWrite::writing)
        failure("Couldn't write the graph file '" + file_name + "': " + std::strerror(written.error));
}

// Each file from a fresh scanner, parser and symbol table: the compiled scenarios keep their
// names as strings, not as symbols.
LoadedScenario load(const std::string& file_name) {
    scenario_text.clear();
    reset_scanner();
    reset_parser();
    reset_symbols();
    LoadOptions load_options;
    load_options.source = &scenario_text;
    load_options.bounded = true;
    fatal_message_note = add_hint;
    LoadedScenario loaded = load_scenario(file_name.c_str(), load_options);
    fatal_message_note = nullptr;
    return loaded;
}

int replay_schedule(const ExploreOptions& options, const LoadedScenario& loaded, const CompiledScenario& program) {
    std::string message;
    std::vector<int> schedule;
    if (!parse_schedule(program, options.schedule, schedule, message)) failure(message);
    std::string graph_dot;
    ReplayRequest request{options.level, options.json};
    if (!loaded.early_error.empty()) {
        // The run fails before its first step: its witness is the empty schedule.
        if (!schedule.empty()) {
            failure("The run ends before step 1 with the error \"" + loaded.early_error + "\", before the schedule does.");
        }
        replay_early_error(program, loaded.early_error, request);
    } else if (!replay(program, start_at(program, loaded.start), schedule, request, graph_dot, message)) {
        failure(message);
    }
    flush_output();
    if (!options.graph_file.empty()) {
        if (graph_dot.empty()) failure("No conflict graph to write: the run ended in an error.");
        write_dot(options.graph_file, graph_dot);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler([] { fatal_error("Memory full."); });
    mp_set_memory_functions(gmp_allocate, gmp_reallocate, gmp_free);
    key_press_wanted = false;
    ExploreOptions options;
    std::string message;
    if (!read_options(argc, argv, options, message)) command_line_error(message);
    if (options.help) {
        output_text(help_text());
        flush_output();
        return 0;
    }
    std::vector<ExploredRun> runs;
    for (const std::string& file_name : options.file_names) {
        LoadedScenario loaded = load(file_name);
        std::size_t input_bytes = scenario_text.size();
        for (Isolation level : options.levels) {
            CompiledScenario program = program_at(loaded.scenario, level, options.abort_deadlock_victims, options.retries);
            if (options.replay) return replay_schedule(options, loaded, program);
            std::signal(SIGINT, on_interrupt);
            Answer answer = explore_scenario(options, file_name, loaded, program, input_bytes, interrupted);
            std::signal(SIGINT, SIG_DFL);  // the answer is known: Ctrl-C now ends the program as usual
            if (answer.threads < answer.threads_asked) {
                std::fprintf(stderr, "quorvel-explore: only %d of the %d threads could be started; the search went on with those.\n",
                             answer.threads, answer.threads_asked);
            }
            runs.push_back(ExploredRun{std::move(program), std::move(answer)});
        }
    }
    if (runs.size() > 1) {
        if (options.json) {
            print_comparison_json(runs);
        } else {
            print_comparison(runs);
        }
        flush_output();
        return 0;
    }
    const CompiledScenario& program = runs.front().program;
    const Answer& answer = runs.front().answer;
    if (options.json) {
        print_json(program, answer);
    } else {
        print_answer(program, answer);
    }
    flush_output();
    if (!options.dot_file.empty()) {
        if (!answer.search.graph_complete) {
            failure(answer.search.states > graph_limit
                        ? "The state graph has " + std::to_string(answer.search.states) + " states; --dot writes at most " +
                              std::to_string(graph_limit) + "."
                        : "No state graph to write: the search did not finish.");
        }
        write_dot(options.dot_file, dot_text(program, answer));
    }
    return 0;
}
