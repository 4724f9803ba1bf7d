/*
 * Explores one scenario at one level and gathers what is found in a single Answer.
 * explore_scenario first fills in what the options and the program settle, then either records a
 * load error as the one certain outcome or runs the search, ranks the outcomes and runs the seed
 * and serial checks on them. The checks work from the ranked list and hand back results by
 * position, so ranking has to come before them. One interrupt flag is passed to the search and to
 * both checks, and a check that ends early leaves the reason in the Answer.
 */
#include "explore/explore.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "engine/isolation.hpp"
#include "explore/budget.hpp"
#include "explore/checks.hpp"
#include "explore/notes.hpp"
#include "explore/phenomena.hpp"

namespace {

// The peak memory of the process, in bytes.
std::uint64_t peak_memory() {
    // ru_maxrss counts kilobytes on Linux, hence the factor: 2048 becomes 2097152 bytes. The peak
    // never falls, so the difference of two readings is zero when the work between them stayed
    // below an earlier peak.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// An error before the first step: one outcome, certain, with the empty schedule.
void answer_early_error(Answer& answer, const CompiledScenario& scenario, const std::string& message) {
    FoundOutcome outcome;
    outcome.identity = error_identity(message);
    outcome.facts = error_facts(message);
    // The exponent stays 0, so the probability reads 1 / M^0 = 1; a base of 1 keeps every power at
    // 1, as no lcm was worked out.
    outcome.probability.numerator = 1;
    outcome.schedules = 1;
    answer.search.powers.base = 1;
    answer.search.outcomes.push_back(std::move(outcome));
    answer.seeds.assign(1, answer.nr_seeds > 0 ? 0 : -1);  // every seed gives it
    if (answer.serial == Answer::Serial::checked) {
        std::vector<int> order(scenario.transactions.size());
        // next_permutation visits all orders only when it starts from the ascending one, and the
        // do loop keeps that first order too. Three transactions give 6 orders, from 0 1 2 to 2 1
        // 0; the limit of max_serial_transactions keeps this factorial in bounds.
        for (std::size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
        answer.serial_orders.assign(1, {});
        do answer.serial_orders[0].push_back(order);
        while (std::next_permutation(order.begin(), order.end()));
    }
}

// The seeds of the outcomes, unless an interrupt came before the seed search began.
void find_answer_seeds(Answer& answer, const CompiledScenario& program, const RunState& start,
                       const std::vector<std::string>& identities, const CheckBudget& budget) {
    if (budget.interrupted->load()) {
        // One -1 per outcome keeps the list as long as the outcomes, and the count of tried seeds,
        // preset to the number asked for, has to go back to 0.
        answer.seeds.assign(identities.size(), -1);
        answer.seeds_tried = 0;
        answer.seed_search = Answer::SeedSearch::not_run;
        return;
    }
    SeedsFound seeds = find_seeds(program, start, identities, answer.nr_seeds, answer.threads, budget);
    answer.seeds = std::move(seeds.seeds);
    answer.seeds_tried = seeds.tried;
    if (seeds.end != CheckEnd::complete) {
        answer.seed_search = seeds.end == CheckEnd::interrupted ? Answer::SeedSearch::interrupted : Answer::SeedSearch::out_of_steps;
    }
}

// The seed search (as written only: quorvel runs no other level) and the serial orders, each
// within its budget of steps, after the search.
void run_checks(Answer& answer, const CompiledScenario& program, const RunState& start, const std::atomic<bool>& interrupted,
                ProgressReport* progress) {
    // Copied in the order the outcomes have now: entry i of the results belongs to outcome i, so
    // the outcomes must not be reordered afterwards.
    std::vector<std::string> identities;
    for (const FoundOutcome& o : answer.search.outcomes) identities.push_back(o.identity);
    CheckBudget budget{answer.check_steps, &interrupted, {}};
    // Each call replaces the tick for the phase about to run. The state count is captured by value
    // and stays that of the search; without a progress report the tick remains empty.
    auto report_phase = [&](ProgressPhase phase) {
        if (progress != nullptr) {
            budget.tick = [progress, phase, states = answer.search.states] { progress->tick(phase, states, [] { return -1.0; }); };
        }
    };
    report_phase(ProgressPhase::seeds);
    if (level_properties(program.isolation).own_locks) find_answer_seeds(answer, program, start, identities, budget);
    report_phase(ProgressPhase::serial);
    if (answer.serial == Answer::Serial::checked) {
        std::vector<OutcomeFacts> facts;
        for (const FoundOutcome& o : answer.search.outcomes) facts.push_back(o.facts);
        CheckEnd end = serial_orders(program, start, facts, budget, answer.serial_orders);
        if (end != CheckEnd::complete)
            answer.serial = end == CheckEnd::interrupted ? Answer::Serial::interrupted : Answer::Serial::out_of_steps;
    }
}

// The answer before its search: what the options and the program decide.
Answer answer_before_search(const ExploreOptions& options, const std::string& file_name, const CompiledScenario& program,
                            int threads) {
    Answer answer;
    answer.file_name = file_name;
    answer.isolation = program.isolation;
    answer.show_level = options.levels_given || options.file_names.size() > 1;
    answer.threads = threads;
    // threads_asked keeps the number wanted; after a search, threads and max_memory are
    // overwritten with the values the search reports.
    answer.threads_asked = threads;
    answer.max_memory = options.max_memory > 0 ? options.max_memory : default_memory_bound(threads - 1);
    answer.nr_seeds = level_properties(program.isolation).own_locks ? options.nr_seeds : 0;
    answer.seeds_tried = answer.nr_seeds;
    answer.check_steps = check_steps(options.max_states);
    answer.notes = static_notes(program);
    if (!options.serial) {
        answer.serial = Answer::Serial::skipped;
    } else if (program.transactions.size() > max_serial_transactions) {
        answer.serial = Answer::Serial::too_many;
    }
    answer.phenomena_too_large = options.phenomena && !summary_fits(program);
    if (answer.phenomena_too_large) {
        answer.notes.push_back("Serializability and phenomena not checked: the scenario's histories are too large to follow "
                               "(more than " + size_text(max_summary_words * 4) + " per state or " +
                               size_text(max_summary_bytes) + " per summary).");
    }
    return answer;
}

// Both interrupted and progress are held by address, so they must outlive the search; the graph is
// kept only when a file for it was named.
SearchOptions search_options_for(const ExploreOptions& options, int threads, std::size_t input_bytes,
                                 const std::atomic<bool>& interrupted, ProgressReport* progress) {
    SearchOptions search_options;
    search_options.threads = threads;
    search_options.max_states = options.max_states;
    search_options.max_memory = options.max_memory;
    search_options.input_bytes = input_bytes;
    search_options.keep_graph = !options.dot_file.empty();
    search_options.phenomena = options.phenomena;
    search_options.interrupted = &interrupted;
    if (progress != nullptr) {
        search_options.on_round = [progress](const SearchResult& r) {
            progress->tick(ProgressPhase::search, r.states, [&r] { return explored_share(r); });
        };
    }
    return search_options;
}

}  // namespace

int search_threads(const ExploreOptions& options) {
    // hardware_concurrency may return 0 when the count is unknown; max turns that into one thread.
    return options.threads > 0 ? options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

Answer not_run_answer(const ExploreOptions& options, const std::string& file_name, const CompiledScenario& program) {
    Answer answer;
    answer.file_name = file_name;
    answer.not_run = true;
    answer.isolation = program.isolation;
    answer.show_level = options.levels_given || options.file_names.size() > 1;
    answer.search.end = SearchEnd::interrupted;
    answer.search.states = 0;
    answer.serial = Answer::Serial::interrupted;
    answer.seed_search = Answer::SeedSearch::not_run;
    answer.max_memory = options.max_memory;
    return answer;
}

Answer explore_scenario(const ExploreOptions& options, const std::string& file_name, const LoadedScenario& loaded,
                        const CompiledScenario& program, std::size_t input_bytes, const std::atomic<bool>& interrupted,
                        ProgressReport* progress) {
    auto started = std::chrono::steady_clock::now();
    std::uint64_t memory_before = peak_memory();
    int threads = search_threads(options);
    // Must come first: answer_early_error reads the nr_seeds and the serial status set here.
    Answer answer = answer_before_search(options, file_name, program, threads);
    if (!loaded.early_error.empty()) {
        answer_early_error(answer, program, loaded.early_error);
        // No search runs on this path to set the flag, so it is derived here.
        answer.search.phenomena = options.phenomena && !answer.phenomena_too_large;
        rank_outcomes(answer);
    } else {
        RunState start = start_at(program, loaded.start);
        answer.search = search(program, start, search_options_for(options, threads, input_bytes, interrupted, progress));
        // The search may have run on fewer threads than asked; find_seeds is given this number.
        answer.threads = answer.search.threads;
        answer.max_memory = answer.search.max_memory;
        answer.search_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        rank_outcomes(answer);
        run_checks(answer, program, start, interrupted, progress);
    }
    // run_checks leaves the seeds alone at such a level, so each outcome gets its -1 here.
    if (!level_properties(program.isolation).own_locks) answer.seeds.assign(answer.search.outcomes.size(), -1);
    // What the search added to the peak, per state.
    answer.bytes_per_state = (peak_memory() - memory_before) / std::max<std::uint64_t>(answer.search.states, 1);
    answer.total_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return answer;
}
