// The explorer's answer for one file at one level: the search's outcomes with their exact
// probabilities reduced to fractions, the schedule theory's, the seeds and the serial orders.
// Every program and view reads this; explore.hpp makes it, report.hpp prints it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "engine/compiled.hpp"
#include "explore/search.hpp"

struct Answer {
    std::string file_name;
    bool not_run = false;  // an interrupt came before this run began: nothing else is known
    std::vector<std::string> notes;
    SearchResult search;
    std::vector<mpq_class> probabilities;  // by outcome, reduced
    std::vector<std::vector<mpq_class>> wait_probabilities;  // by outcome, by wait-for graph
    // The schedule theory (search.phenomena), reduced: by outcome the joint probabilities of the
    // outcome with each verdict and phenomenon, and over all outcomes.
    std::vector<mpq_class> conflict_probabilities, view_probabilities;
    std::vector<std::array<mpq_class, PHENOMENON_COUNT>> phenomenon_probabilities;
    mpq_class conflict_total, view_total;
    bool view_checked = true;  // every schedule's view verdict was checked
    bool phenomena_too_large = false;  // asked for, but the summary does not fit (summary_fits)
    std::array<mpq_class, PHENOMENON_COUNT> phenomenon_totals;
    std::vector<std::size_t> order;        // outcome places, most likely first
    std::int64_t nr_seeds = 0;
    std::vector<std::int64_t> seeds;  // by outcome; -1 for none below seeds_tried
    std::int64_t seeds_tried = 0;     // nr_seeds, or fewer when the seed search stopped
    // complete; stopped by an interrupt (not_run: before it began) or by its budget of steps.
    enum class SeedSearch { complete, interrupted, not_run, out_of_steps } seed_search = SeedSearch::complete;
    std::uint64_t check_steps = 0;  // the budget of steps of the seed search and of the serial orders
    enum class Serial { checked, skipped, too_many, interrupted, out_of_steps } serial = Serial::checked;
    std::vector<std::vector<std::vector<int>>> serial_orders;  // by outcome, when checked
    double search_seconds = 0, total_seconds = 0;
    std::uint64_t bytes_per_state = 0;
    std::uint64_t max_memory = 0;
    int threads = 1;        // the search's threads; a real database's: its lanes, one thread each
    int threads_asked = 1;  // asked for; fewer when some could not be started
    Isolation isolation = Isolation::as_written;
    bool show_level = false;  // the level was asked for, or several runs are compared: say which
};

// A deadlock or an error is no result of a serial order, even when a serial run ends in it too
// (a lock that is never released deadlocks serially as well). An abort is a database's way to
// keep its guarantee: the committed rest is judged alone.
bool outcome_failed(const OutcomeFacts& facts);

// Outcome o is marked as the result of a serial order: the orders were checked, one of its
// committed transactions gives it, and it did not fail.
bool same_as_serial(const Answer& answer, std::size_t o);

// Sums over the outcomes: those ending in a deadlock, those where a transaction aborted, and
// those marked as the same result as a serial order (0 when the serial orders were not checked).
mpq_class deadlock_probability(const Answer& answer);
mpq_class abort_probability(const Answer& answer);
mpq_class retry_probability(const Answer& answer);  // some transaction started again
mpq_class serial_probability(const Answer& answer);

// Fills probabilities, the theory's and order from the search.
void rank_outcomes(Answer& answer);

// One explored file at one level.
struct ExploredRun {
    CompiledScenario program;
    Answer answer;
};

