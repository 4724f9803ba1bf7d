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

#include "check/expectations.hpp"
#include "check/grade.hpp"
#include "check/judge.hpp"
#include "console/exit_status.hpp"
#include "console/fatal.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"
#ifdef QUORVEL_DATABASES
#include "database/command.hpp"
#endif
#include "engine/isolation.hpp"
#include "engine/load.hpp"
#include "engine/schedule.hpp"
#include "explore/budget.hpp"
#include "explore/explore.hpp"
#include "explore/level_list.hpp"
#include "explore/notes.hpp"
#include "explore/options.hpp"
#include "explore/progress.hpp"
#include "explore/replay.hpp"
#include "explore/report.hpp"
#include "language/parser.hpp"
#include "language/scanner.hpp"
#include "language/symbols.hpp"

namespace {

// The scenario's text as far as it was read, for the keyword hint under a syntax error; the
// hook has no other way in.
std::string scenario_text;

// Set by Ctrl-C, SIGTERM or SIGHUP; the phase running stops soon, the later ones and the runs
// not yet started do not start, and what is known is printed.
std::atomic<bool> interrupted{false};

void on_interrupt(int) { interrupted.store(true); }

void add_hint(std::string_view message) {
    std::string hint = keyword_hint(message, scenario_text);
    if (!hint.empty()) std::fprintf(stderr, "%s\n", hint.c_str());
}

[[noreturn]] void command_line_error(const std::string& message) {
    std::fprintf(stderr, "quorvel-explore: %s\n%s", message.c_str(), usage_text());
    std::exit(exit_usage);
}

[[noreturn]] void bad_expectations(const std::string& message) {
    flush_output();
    std::fprintf(stderr, "quorvel-explore: %s\n", message.c_str());
    std::exit(exit_usage);
}

[[noreturn]] void failure(const std::string& message) {
    flush_output();
    std::fprintf(stderr, "quorvel-explore: %s\n", message.c_str());
    std::exit(exit_failure);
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

// what: "graph file", "results file".
void write_whole(const char* what, const std::string& file_name, const std::string& text) {
    FileWrite written = write_file(file_name.c_str(), text);
    if (written.failed == FileWrite::creating)
        failure(std::string("Couldn't create the ") + what + " '" + file_name + "': " + std::strerror(written.error));
    if (written.failed == FileWrite::writing)
        failure(std::string("Couldn't write the ") + what + " '" + file_name + "': " + std::strerror(written.error));
}

void write_dot(const std::string& file_name, const std::string& text) { write_whole("graph file", file_name, text); }

// Each file from a fresh scanner, parser and symbol table: the compiled scenarios keep their
// names as strings, not as symbols. With several files, an error names the file it is in.
LoadedScenario load(const std::string& file_name, bool name_the_file, std::uint64_t memory_bound) {
    scenario_text.clear();
    reset_scanner();
    reset_parser();
    reset_symbols();
    LoadOptions load_options;
    load_options.source = &scenario_text;
    load_options.bounded = true;
    load_options.memory_bound = memory_bound;
    fatal_message_note = add_hint;
    fatal_message_source = name_the_file ? file_name.c_str() : nullptr;
    LoadedScenario loaded = load_scenario(file_name.c_str(), load_options);
    fatal_message_note = nullptr;
    fatal_message_source = nullptr;
    return loaded;
}

// A file loaded without a memory bound, its errors in quorvel's own words: the loader a real
// database's run takes.
[[maybe_unused]] LoadedScenario load_whole(const std::string& file_name) { return load(file_name, false, 0); }

// A file read and loaded, before any search.
struct ReadFile {
    std::string name;
    LoadedScenario loaded;
    std::size_t input_bytes;
};

// Every file read and parsed before the first search, so that a bad one ends the program
// before any work is done; each within the memory bound (0: none).
std::vector<ReadFile> read_all(const std::vector<std::string>& file_names, std::uint64_t memory_bound) {
    std::vector<ReadFile> files;
    for (const std::string& file_name : file_names) {
        LoadedScenario loaded = load(file_name, file_names.size() > 1, memory_bound);
        files.push_back(ReadFile{file_name, std::move(loaded), scenario_text.size()});
    }
    scenario_text = std::string();
    return files;
}

// Ctrl-C, SIGTERM (what timeout sends) and SIGHUP all stop the run in progress, and the runs not
// yet started, with the partial answer; the handlers stay until the program ends.
void catch_stop_signals() {
    struct sigaction action{};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESTART;  // a write of the answer under way goes on
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int replay_schedule(const ExploreOptions& options, const LoadedScenario& loaded, const CompiledScenario& program) {
    std::string message;
    std::vector<int> schedule;
    if (!parse_schedule(program, options.schedule, schedule, message)) failure(message);
    std::string graph_dot;
    ReplayRequest request{options.level, options.json, options.graph_kinds};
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
        if (graph_dot.empty()) failure("No graph to write: the run ended in an error.");
        write_dot(options.graph_file, graph_dot);
    }
    return exit_done;
}

// A same-work-as file stands beside the expectations file.
std::string beside(const std::string& expectations_file, const std::string& name) {
    std::size_t slash = expectations_file.rfind('/');
    if (name.empty() || name[0] == '/' || slash == std::string::npos) return name;
    return expectations_file.substr(0, slash + 1) + name;
}

// --check: the scenario explored once per level its expectations name, every claim judged on
// those answers.
int check_scenario(ExploreOptions options) {
    Expectations expectations;
    std::string message;
    if (!read_expectations(options.check_file, expectations, message)) bad_expectations(message);
    const std::string& file_name = options.file_names.front();
    LoadedScenario loaded = load(file_name, false, options.max_memory);
    std::size_t input_bytes = scenario_text.size();
    if (!check_names(expectations, loaded.scenario, message)) bad_expectations(message);
    CheckSubject subject{file_name, &loaded.scenario, loaded.start, loaded.early_error, {}, {}};
    std::vector<LoadedScenario> originals;
    originals.reserve(expectations.list.size());
    for (const Expectation& e : expectations.list) {
        if (e.kind != ClaimKind::same_work_as) continue;
        originals.push_back(load(beside(expectations.file_name, e.original), false, options.max_memory));
        subject.originals.emplace_back(e.original, &originals.back().scenario);
    }
    options.nr_seeds = 0;  // no claim needs quorvel's seeds
    std::vector<RunSettings> needed = settings_needed(expectations);
    catch_stop_signals();
    std::vector<ExploredRun> runs;
    runs.reserve(needed.size());
    for (const RunSettings& settings : needed) {
        // A setting beyond the level goes into this search's options here.
        CompiledScenario program = program_at(loaded.scenario, settings.level);
        Answer answer = explore_scenario(options, file_name, loaded, program, input_bytes, interrupted);
        runs.push_back(ExploredRun{std::move(program), std::move(answer)});
        subject.explored.push_back(Explored{settings, &runs.back().program, &runs.back().answer});
    }
    std::vector<Verdict> verdicts = judge(expectations, subject);
    // "-": the results file is standard output, in place of the text.
    bool results_out = options.check_json_file == "-";
    output_text(results_out ? grade_json(expectations, verdicts) : grade_text(expectations, verdicts, file_name));
    flush_output();
    if (!options.check_json_file.empty() && !results_out)
        write_whole("results file", options.check_json_file, grade_json(expectations, verdicts));
    return all_passed(verdicts) ? exit_done : exit_failure;
}

// Every file at every level, in the order given; once interrupted, the runs not begun after the
// first are marked as not run.
std::vector<ExploredRun> explore_all(const ExploreOptions& options, const std::vector<ReadFile>& files) {
    ProgressReport progress(ProgressReport::form_for(options.progress));
    std::vector<ExploredRun> runs;
    for (const ReadFile& file : files) {
        for (Isolation level : options.levels) {
            CompiledScenario program = program_at(file.loaded.scenario, level, options.abort_deadlock_victims, options.retries);
            // The first run always begins: interrupted at once, it is the labelled partial answer.
            Answer answer = interrupted.load() && !runs.empty() ? not_run_answer(options, file.name, program)
                                               : explore_scenario(options, file.name, file.loaded, program, file.input_bytes,
                                                                  interrupted, &progress);
            progress.finish();
            if (answer.threads < answer.threads_asked) {
                std::fprintf(stderr, "quorvel-explore: only %d of the %d threads could be started; the search went on with those.\n",
                             answer.threads, answer.threads_asked);
            }
            runs.push_back(ExploredRun{std::move(program), std::move(answer)});
            return_free_memory();
        }
    }
    return runs;
}

// One memory bound for every run and for loading, from what the machine leaves at the start: a
// later run gets what an earlier one got, not what it left. A bound that the address-space limit
// cannot hold is capped, with a note.
void fix_memory_bound(ExploreOptions& options) {
    int threads = search_threads(options);
    if (options.max_memory == 0) {
        options.max_memory = default_memory_bound(threads - 1);
    } else if (std::uint64_t most = address_space_bound(threads - 1); options.max_memory > most) {
        std::fprintf(stderr, "quorvel-explore: --max-memory %s is more than the address-space limit (ulimit -v) leaves; the bound is %s.\n",
                     size_text(options.max_memory).c_str(), size_text(most).c_str());
        options.max_memory = most;
    }
}

// The answer of every run, side by side when there are several; with --dot, the state graph of
// the one run.
int print_runs(const ExploreOptions& options, const std::vector<ExploredRun>& runs) {
    if (runs.size() > 1) {
        if (options.json) {
            print_comparison_json(runs);
        } else {
            print_comparison(runs);
        }
        flush_output();
        return exit_done;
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
    return exit_done;
}

// What --help and --list-levels print, in place of a search.
int print_text(const std::string& text) {
    output_text(text);
    flush_output();
    return exit_done;
}

}  // namespace

int main(int argc, char** argv) {
    std::set_new_handler([] { fatal_error("Memory full."); });
    mp_set_memory_functions(gmp_allocate, gmp_reallocate, gmp_free);
    key_press_wanted = false;
#ifdef QUORVEL_DATABASES
    if (database_requested(argc, argv)) {
        catch_stop_signals();
        return run_database_explorer(argc, argv, load_whole, interrupted);
    }
#endif
    ExploreOptions options;
    std::string message;
    if (!read_options(argc, argv, options, message)) command_line_error(message);
    if (options.help) return print_text(help_text());
    if (options.list_levels) return print_text(level_list_text(options.json));
    if (options.replay) {
        std::vector<ReadFile> files = read_all(options.file_names, 0);
        const ReadFile& file = files.front();
        return replay_schedule(options, file.loaded,
                               program_at(file.loaded.scenario, options.levels.front(), options.abort_deadlock_victims, options.retries));
    }
    limit_arenas();
    fix_memory_bound(options);
    if (!options.check_file.empty()) return check_scenario(options);
    std::vector<ReadFile> files = read_all(options.file_names, options.max_memory);
    catch_stop_signals();
    return print_runs(options, explore_all(options, files));
}
