// quorvel-explore: every schedule of one run of a scenario, with each outcome's exact
// probability. Reads and parses the scenario as quorvel does, with the same messages, but never
// waits for a key.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include <sys/resource.h>

#include <gmp.h>

#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#include "engine/load.hpp"
#include "engine/schedule.hpp"
#include "explore/budget.hpp"
#include "explore/checks.hpp"
#include "explore/notes.hpp"
#include "explore/options.hpp"
#include "explore/phenomena.hpp"
#include "explore/replay.hpp"
#include "explore/report.hpp"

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

// The peak memory of the process, in bytes.
std::uint64_t peak_memory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

void write_dot(const std::string& file_name, const std::string& text) {
    FileWrite written = write_file(file_name.c_str(), text);
    if (written.failed == FileWrite::creating)
        failure("Couldn't create the graph file '" + file_name + "': " + std::strerror(written.error));
    if (written.failed == FileWrite::writing)
        failure("Couldn't write the graph file '" + file_name + "': " + std::strerror(written.error));
}

// An error before the first step: one outcome, certain, with the empty schedule.
void answer_early_error(Answer& answer, const CompiledScenario& scenario, const std::string& message) {
    FoundOutcome outcome;
    outcome.identity = error_identity(message);
    outcome.facts = error_facts(message);
    outcome.probability.numerator = 1;
    outcome.schedules = 1;
    answer.search.powers.base = 1;
    answer.search.outcomes.push_back(std::move(outcome));
    answer.seeds.assign(1, answer.nr_seeds > 0 ? 0 : -1);  // every seed gives it
    if (answer.serial == Answer::Serial::checked) {
        std::vector<int> order(scenario.transactions.size());
        for (std::size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
        answer.serial_orders.assign(1, {});
        do answer.serial_orders[0].push_back(order);
        while (std::next_permutation(order.begin(), order.end()));
    }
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
    auto started = std::chrono::steady_clock::now();
    LoadOptions load_options;
    load_options.source = &scenario_text;
    load_options.bounded = true;
    fatal_message_note = add_hint;
    LoadedScenario loaded = load_scenario(options.file_name.c_str(), load_options);
    fatal_message_note = nullptr;
    const CompiledScenario& scenario = loaded.scenario;
    const RunState& start = loaded.start;
    const std::string& early_error = loaded.early_error;

    if (options.replay) {
        std::vector<int> schedule;
        if (!parse_schedule(scenario, options.schedule, schedule, message)) failure(message);
        std::string graph_dot;
        if (!early_error.empty()) {
            // The run fails before its first step: its witness is the empty schedule.
            if (!schedule.empty()) {
                failure("The run ends before step 1 with the error \"" + early_error + "\", before the schedule does.");
            }
            replay_early_error(scenario, early_error, ReplayRequest{options.level, options.json});
        } else if (!replay(scenario, start, schedule, ReplayRequest{options.level, options.json}, graph_dot, message)) {
            failure(message);
        }
        flush_output();
        if (!options.graph_file.empty()) {
            if (graph_dot.empty()) failure("No conflict graph to write: the run ended in an error.");
            write_dot(options.graph_file, graph_dot);
        }
        return 0;
    }

    std::uint64_t memory_before = peak_memory();
    Answer answer;
    answer.file_name = options.file_name;
    int threads = options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    answer.threads = threads;
    answer.max_memory = options.max_memory > 0 ? options.max_memory : default_memory_bound(threads - 1, threads);
    answer.nr_seeds = options.nr_seeds;
    answer.seeds_tried = options.nr_seeds;
    answer.notes = static_notes(scenario);
    if (!options.serial) {
        answer.serial = Answer::Serial::skipped;
    } else if (scenario.transactions.size() > max_serial_transactions) {
        answer.serial = Answer::Serial::too_many;
    }
    bool theory_fits = summary_fits(scenario);
    answer.phenomena_too_large = options.phenomena && !theory_fits;
    if (answer.phenomena_too_large) {
        answer.notes.push_back("Serializability and phenomena not checked: the scenario's histories are too large to follow "
                               "(more than " + size_text(max_summary_words * 4) + " per state or " +
                               size_text(max_summary_bytes) + " per summary).");
    }
    if (!early_error.empty()) {
        answer_early_error(answer, scenario, early_error);
        answer.search.phenomena = options.phenomena && theory_fits;
        rank_outcomes(answer);
    } else {
        SearchOptions search_options;
        search_options.threads = threads;
        search_options.max_states = options.max_states;
        search_options.max_memory = options.max_memory;
        search_options.input_bytes = scenario_text.size();
        search_options.keep_graph = !options.dot_file.empty();
        search_options.phenomena = options.phenomena;
        search_options.interrupted = &interrupted;
        std::signal(SIGINT, on_interrupt);
        answer.search = search(scenario, start, search_options);
        answer.threads = answer.search.threads;
        answer.max_memory = answer.search.max_memory;
        answer.search_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        rank_outcomes(answer);
        std::vector<std::string> identities;
        for (const FoundOutcome& o : answer.search.outcomes) identities.push_back(o.identity);
        SeedsFound seeds = find_seeds(scenario, start, identities, options.nr_seeds, answer.threads, &interrupted);
        answer.seeds = std::move(seeds.seeds);
        answer.seeds_tried = seeds.tried;
        if (answer.serial == Answer::Serial::checked &&
            !serial_orders(scenario, start, identities, &interrupted, answer.serial_orders)) {
            answer.serial = Answer::Serial::interrupted;
        }
        std::signal(SIGINT, SIG_DFL);  // the answer is known: Ctrl-C now ends the program as usual
        if (answer.threads < threads) {
            std::fprintf(stderr, "quorvel-explore: only %d of the %d threads could be started; the search went on with those.\n",
                         answer.threads, threads);
        }
    }
    // What the search added to the peak, per state.
    answer.bytes_per_state = (peak_memory() - memory_before) / std::max<std::uint64_t>(answer.search.states, 1);
    answer.total_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (options.json) {
        print_json(scenario, answer);
    } else {
        print_answer(scenario, answer);
    }
    flush_output();
    if (!options.dot_file.empty()) {
        if (!early_error.empty() || !answer.search.graph_complete) {
            failure(answer.search.states > graph_limit
                        ? "The state graph has " + std::to_string(answer.search.states) + " states; --dot writes at most " +
                              std::to_string(graph_limit) + "."
                        : "No state graph to write: the search did not finish.");
        }
        write_dot(options.dot_file, dot_text(scenario, answer));
    }
    return 0;
}
