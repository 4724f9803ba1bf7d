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
#include "engine/isolation.hpp"
#include "engine/load.hpp"
#include "engine/schedule.hpp"
#include "explore/budget.hpp"
#include "explore/checks.hpp"
#include "explore/level_list.hpp"
#include "explore/notes.hpp"
#include "explore/options.hpp"
#include "explore/phenomena.hpp"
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

// A signal handler may do very little, so it only stores to an atomic flag; the search and the
// checks are given the flag's address.
void on_interrupt(int) { interrupted.store(true); }

// Called through fatal_message_note, which load sets only while a file is being read, so
// scenario_text is the text the message is about. An empty hint prints nothing.
void add_hint(std::string_view message) {
    std::string hint = keyword_hint(message, scenario_text);
    if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
}

[[noreturn]] void command_line_error(const std::string& message) {
    std::fprintf(stderr, "quorvel-explore: %s\n%s", message.c_str(), usage_text());
    std::exit(2);
}

// Output already buffered goes out first, so the message follows it. Callers rely on this not
// returning: the code after a call assumes that the failed condition cannot hold.
[[noreturn]] void failure(const std::string& message) {
    flush_output();
    std::fprintf(stderr, "quorvel-explore: %s\n", message.c_str());
    std::exit(1);
}

// GMP's allocations end the program the way every other failed allocation does.
void* gmp_allocate(std::size_t size) {
    // GMP does not check what its allocator returns, so null must never leave these functions.
    void* memory = std::malloc(size);
    if (memory == nullptr) fatal_error("Memory full.");
    return memory;
}
// GMP passes the old size as well, which realloc does not need. The old block survives a failed
// realloc, but the program ends then, so it needs no freeing.
void* gmp_reallocate(void* old, std::size_t, std::size_t size) {
    void* memory = std::realloc(old, size);
    if (memory == nullptr) fatal_error("Memory full.");
    return memory;
}
void gmp_free(void* memory, std::size_t) { std::free(memory); }

// The peak memory of the process, in bytes.
std::uint64_t peak_memory() {
    // ru_maxrss is in kilobytes on Linux. It is a high-water mark for the whole process, so with
    // several runs it includes the earlier ones, and a later run that stays below their peak shows
    // a growth of 0.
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
    // Numerator 1 over exponent 0 is a probability of exactly 1, whatever the base.
    outcome.probability.numerator = 1;
    outcome.schedules = 1;
    answer.search.powers.base = 1;
    answer.search.outcomes.push_back(std::move(outcome));
    answer.seeds.assign(1, answer.nr_seeds > 0 ? 0 : -1);  // every seed gives it
    if (answer.serial == Answer::Serial::checked) {
        std::vector<int> order(scenario.transactions.size());
        // Every serial order ends in the same error, so all of them go to outcome 0. Starting from
        // the ascending order is what lets next_permutation reach them all: two transactions give
        // 0 1 and 1 0.
        for (std::size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
        answer.serial_orders.assign(1, {});
        do answer.serial_orders[0].push_back(order);
        while (std::next_permutation(order.begin(), order.end()));
    }
}

// One file at one level explored: the search, the seeds (the scenario's own locks only: quorvel
// runs no other level) and the serial orders, which run at the same level.
Answer explore(const ExploreOptions& options, const std::string& file_name, const LoadedScenario& loaded,
               const CompiledScenario& program, std::size_t input_bytes) {
    auto started = std::chrono::steady_clock::now();
    std::uint64_t memory_before = peak_memory();
    Answer answer;
    answer.file_name = file_name;
    answer.isolation = program.isolation;
    answer.show_level = options.levels_given || options.file_names.size() > 1;
    // hardware_concurrency may be 0 when the number of cores is not known; one thread is used
    // then.
    int threads = options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    answer.threads = threads;
    answer.max_memory = options.max_memory > 0 ? options.max_memory : default_memory_bound(threads - 1, threads);
    bool with_seeds = program.isolation == Isolation::as_written;
    answer.nr_seeds = with_seeds ? options.nr_seeds : 0;
    answer.seeds_tried = answer.nr_seeds;
    answer.notes = static_notes(program);
    // When neither case applies the status keeps its initial value, and only checked lets the
    // serial orders run. Skipped wins over too many, so a check nobody asked for is not reported
    // as impossible.
    if (!options.serial) {
        answer.serial = Answer::Serial::skipped;
    } else if (program.transactions.size() > max_serial_transactions) {
        answer.serial = Answer::Serial::too_many;
    }
    bool theory_fits = summary_fits(program);
    answer.phenomena_too_large = options.phenomena && !theory_fits;
    if (answer.phenomena_too_large) {
        answer.notes.push_back("Serializability and phenomena not checked: the scenario's histories are too large to follow "
                               "(more than " + size_text(max_summary_words * 4) + " per state or " +
                               size_text(max_summary_bytes) + " per summary).");
    }
    if (!loaded.early_error.empty()) {
        answer_early_error(answer, program, loaded.early_error);
        answer.search.phenomena = options.phenomena && theory_fits;
        rank_outcomes(answer);
    } else {
        RunState start = start_at(program, loaded.start);
        SearchOptions search_options;
        search_options.threads = threads;
        search_options.max_states = options.max_states;
        search_options.max_memory = options.max_memory;
        search_options.input_bytes = input_bytes;
        search_options.keep_graph = !options.dot_file.empty();
        search_options.phenomena = options.phenomena;
        search_options.interrupted = &interrupted;
        // The handler is in place just for the search and the checks; while files load, Ctrl-C
        // ends the program as usual. The flag is not cleared between runs, so after an interrupt
        // the searches that follow start with it set.
        std::signal(SIGINT, on_interrupt);
        answer.search = search(program, start, search_options);
        // What the search really used replaces what was planned: find_seeds takes this thread
        // count, and the message below compares it with the one wanted.
        answer.threads = answer.search.threads;
        answer.max_memory = answer.search.max_memory;
        answer.search_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        rank_outcomes(answer);
        // Taken after ranking, since seeds and serial orders are matched to outcomes by position.
        std::vector<std::string> identities;
        for (const FoundOutcome& o : answer.search.outcomes) identities.push_back(o.identity);
        if (with_seeds) {
            SeedsFound seeds = find_seeds(program, start, identities, options.nr_seeds, answer.threads, &interrupted);
            answer.seeds = std::move(seeds.seeds);
            answer.seeds_tried = seeds.tried;
        } else {
            answer.seeds.assign(identities.size(), -1);
        }
        // The status test comes first so that a skipped or oversized check never runs. A false
        // result means it was interrupted, and whatever orders it had written by then stay in the
        // answer.
        if (answer.serial == Answer::Serial::checked &&
            !serial_orders(program, start, identities, &interrupted, answer.serial_orders)) {
            answer.serial = Answer::Serial::interrupted;
        }
        std::signal(SIGINT, SIG_DFL);  // the answer is known: Ctrl-C now ends the program as usual
        if (answer.threads < threads) {
            std::fprintf(stderr, "quorvel-explore: only %d of the %d threads could be started; the search went on with those.\n",
                         answer.threads, threads);
        }
    }
    if (!with_seeds) answer.seeds.assign(answer.search.outcomes.size(), -1);
    // What the search added to the peak, per state.
    answer.bytes_per_state = (peak_memory() - memory_before) / std::max<std::uint64_t>(answer.search.states, 1);
    answer.total_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return answer;
}

// Each file from a fresh scanner, parser and symbol table: the compiled scenarios keep their
// names as strings, not as symbols.
LoadedScenario load(const std::string& file_name) {
    // Emptied before the parse, so that neither the hint nor the size that main reads from it
    // includes the file before.
    scenario_text.clear();
    reset_scanner();
    reset_parser();
    reset_symbols();
    LoadOptions load_options;
    load_options.source = &scenario_text;
    load_options.bounded = true;
    // The hook is removed after loading, since a later fatal error, such as full memory, has
    // nothing to do with the scenario's syntax.
    fatal_message_note = add_hint;
    LoadedScenario loaded = load_scenario(file_name.c_str(), load_options);
    fatal_message_note = nullptr;
    return loaded;
}

int replay_schedule(const ExploreOptions& options, const LoadedScenario& loaded, const CompiledScenario& program) {
    std::string message;
    std::vector<int> schedule;
    if (!parse_schedule(program, options.schedule, schedule, message)) failure(message);
    // replay fills this in; when it is still empty afterwards, the run ended in an error, which is
    // what the test below relies on.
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
    // Flushed before the graph is touched, so the replay is out even when the file cannot be
    // written.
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
    // Has to precede the first GMP number: a block obtained from another allocator must not reach
    // the functions set here.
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
    if (options.list_levels) {
        output_text(level_list_text(options.json));
        flush_output();
        return 0;
    }
    std::vector<ExploredRun> runs;
    for (const std::string& file_name : options.file_names) {
        LoadedScenario loaded = load(file_name);
        // Read right after load, because the next load empties the text.
        std::size_t input_bytes = scenario_text.size();
        // One load serves all levels; two files at three levels make six runs.
        for (Isolation level : options.levels) {
            CompiledScenario program = program_at(loaded.scenario, level);
            // Leaves both loops at once, so a replay uses the first file and the first level
            // alone.
            if (options.replay) return replay_schedule(options, loaded, program);
            Answer answer = explore(options, file_name, loaded, program, input_bytes);
            runs.push_back(ExploredRun{std::move(program), std::move(answer)});
        }
    }
    // Several runs are printed as a comparison, which returns here; only a single run goes on to
    // the full answer and the graph file.
    if (runs.size() > 1) {
        if (options.json) {
            print_comparison_json(runs);
        } else {
            print_comparison(runs);
        }
        flush_output();
        return 0;
    }
    // front() needs a run, so file_names and levels must both hold at least one entry by now.
    const CompiledScenario& program = runs.front().program;
    const Answer& answer = runs.front().answer;
    if (options.json) {
        print_json(program, answer);
    } else {
        print_answer(program, answer);
    }
    flush_output();
    if (!options.dot_file.empty()) {
        // An incomplete graph has two causes, told apart by the state count: above graph_limit it
        // was too large, otherwise the search did not finish. The answer has been printed by now,
        // yet the exit status is 1.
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
