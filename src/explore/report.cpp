/*
 * Turns finished search answers into reports: readable text, JSON and a graph in DOT form. An
 * answer holds its outcomes in the order they were found, and its order list gives the sequence to
 * show them in, so the code below keeps a shown row and an outcome index apart and looks figures
 * up by the index. A single answer goes through print_answer or print_json. Several go through
 * print_comparison or print_comparison_json, which add a summary and, for more than one file,
 * tables of outcomes side by side before using the single-answer code for each run. Probabilities
 * stay exact rationals until they are written, so tests against 0 are exact.
 */
#include "explore/report.hpp"

#include <algorithm>
#include <numeric>
#include <set>
#include <utility>

#include "console/json.hpp"
#include "console/output.hpp"
#include "engine/isolation.hpp"
#include "explore/budget.hpp"
#include "explore/checks.hpp"

namespace {

// Beyond this limit fraction_text gives an empty string, and the callers fall back to the
// percentage or a dash. The JSON code passes 0 instead, which gives the fraction in full.
constexpr std::size_t fraction_digits = 12;  // the longest denominator the text shows
// The text report names at most this many serial orders and counts the others; the JSON lists them
// all.
constexpr std::size_t orders_shown = 5;

// The picks are indices into scenario.transactions, one per step, so a transaction's name comes
// back each time it is picked: with transactions A and B, the picks 0, 1, 0 give "A B A". No picks
// give an empty string, for which the callers put words of their own.
std::string names_of(const CompiledScenario& scenario, const std::vector<int>& picks) {
    std::string text;
    for (int t : picks) {
        if (!text.empty()) text += ' ';
        text += scenario.transactions[static_cast<std::size_t>(t)].name;
    }
    return text;
}

// A fraction of 37/100 reads "37/100 (37.000%)"; when the denominator is too long, the percentage
// stands alone without parentheses.
std::string probability_text(const mpq_class& p) {
    std::string fraction = fraction_text(p, fraction_digits);
    return fraction.empty() ? percent_text(p) + "%" : fraction + " (" + percent_text(p) + "%)";
}

// What the outcomes found so far leave of the total of 1: outcomes of 1/2 and 1/8 leave 3/8. The
// arithmetic is exact, so no rounding error is left over to look like an unexplored part.
mpq_class unexplored(const Answer& answer) {
    mpq_class rest = 1;
    for (const mpq_class& p : answer.probabilities) rest -= p;
    return rest;
}

// Builds a command that can be pasted into a shell to replay one run with this seed. An empty name
// passes the test of its first character too, since index 0 of an empty std::string is the null
// character.
std::string seed_command(const Answer& answer, std::int64_t seed) {
    // A name that starts with '-' would be read as an option.
    std::string file = answer.file_name[0] == '-' ? "./" + answer.file_name : answer.file_name;
    // The "./" has to be in the name before it is quoted: the shell removes quotes, so a quoted
    // leading dash would still reach the program as an option.
    return "quorvel -v 3 -r 1 -s " + std::to_string(seed) + " " + shell_word(file);
}

// The words double as values of the JSON member "stopped" and as part of the summary's Outcomes
// cell, so a change here changes both outputs. A complete search gives an empty string;
// search_json and summary_row_json don't use it then.
const char* stop_text(SearchEnd end) {
    switch (end) {
    case SearchEnd::max_states: return "max-states";
    case SearchEnd::max_memory: return "max-memory";
    case SearchEnd::interrupted: return "interrupted";
    case SearchEnd::complete: break;
    }
    return "";
}

// With no seeds asked for there is no search to report on, whatever seed_search holds. The text
// and the JSON both decide through this test, so they agree on when a seed search counts as cut
// short.
bool seeds_stopped(const Answer& answer) {
    return answer.nr_seeds > 0 && answer.seed_search != Answer::SeedSearch::complete;
}

// How the seed search stopped, after "seed search ": for an outcome without a seed.
const char* seed_stop_text(const Answer& answer) {
    switch (answer.seed_search) {
    case Answer::SeedSearch::interrupted: return "interrupted";
    case Answer::SeedSearch::not_run: return "not run: interrupted";
    case Answer::SeedSearch::out_of_steps: return "stopped at its budget of steps";
    // print_seed asks for this text only when seeds_stopped holds, so a complete search does not
    // get here from it; the return below the switch still gives that case a value.
    case Answer::SeedSearch::complete: break;
    }
    return "complete";
}

// Writes one line when the seed search was cut short and nothing when it was complete. It ends its
// line but adds no blank one, which is left to print_partial.
void print_seeds_stop(const Answer& answer) {
    switch (answer.seed_search) {
    case Answer::SeedSearch::interrupted:
        output("Seed search interrupted after {} of {} seeds.\n", answer.seeds_tried, answer.nr_seeds);
        break;
    case Answer::SeedSearch::not_run: output("Seed search not run: interrupted.\n"); break;
    case Answer::SeedSearch::out_of_steps:
        output("Seed search stopped after {} of {} seeds: its budget of {} steps was spent.\n",
               answer.seeds_tried, answer.nr_seeds, answer.check_steps);
        break;
    case Answer::SeedSearch::complete: break;
    }
}

// Warns above the table when the figures are not the whole answer. A cut-short seed search and a
// cut-short state search are separate matters, so either notice, both or neither may appear.
void print_partial(const Answer& answer) {
    const SearchResult& s = answer.search;
    if (seeds_stopped(answer)) {
        print_seeds_stop(answer);
        // When the state search stopped as well, its own notice follows directly and ends with the
        // blank line; otherwise the function returns next and the blank line has to come from
        // here.
        if (s.end == SearchEnd::complete) output("\n");
    }
    if (s.end == SearchEnd::complete) return;
    // A complete search has already returned, so the last branch below stands for an interrupt. A
    // new way to stop would be reported as one unless it gets its own branch.
    if (s.end == SearchEnd::max_states) {
        output("Stopped after {} states: the bound of --max-states was reached.\n", s.states);
    } else if (s.end == SearchEnd::max_memory) {
        output("Stopped after {} states at the memory bound: {}.\n", s.states, size_text(answer.max_memory));
    } else {
        output("Interrupted after {} states.\n", s.states);
    }
    // The probabilities of the outcomes met are not scaled up to make 1, so this rest tells the
    // reader how much they may still grow or how much may go to outcomes not met yet.
    mpq_class rest = unexplored(answer);
    output("The outcomes below are those met so far; {} of the probability was not explored.\n\n",
           probability_text(rest));
}

// Declared early because print_answer comes before the table code. The unnamed namespaces of one
// translation unit are the same namespace, so the definition further down is the one meant here.
void print_table(const CompiledScenario& scenario, const Answer& answer);

// The arrays of phenomena are indexed by the enumerator's number, so p has to be below
// PHENOMENON_COUNT and the enumerators have to run from 0 without gaps.
Phenomenon phenomenon_at(std::size_t p) { return static_cast<Phenomenon>(p); }

// The short names of the phenomena some schedule of the outcome shows, "-" for none.
std::string phenomena_column(const Answer& answer, std::size_t o) {
    std::string names;
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
        // An exact 0 means that no schedule explored for this outcome shows the phenomenon;
        // however small, a probability above 0 keeps its name in the column.
        if (answer.phenomenon_probabilities[o][p] == 0) continue;
        if (!names.empty()) names += ' ';
        names += phenomenon_name(phenomenon_at(p));
    }
    return names.empty() ? "-" : names;
}

// The 8 is written into the text and not taken from a constant, so a change to the bound of the
// view check needs a change here too.
const char* view_unchecked_text() { return "not checked (more than 8 committed transactions)"; }

// Above the table: the verdicts and each phenomenon over all runs.
void print_theory_totals(const Answer& answer) {
    // view_total is read only when view_checked holds; otherwise the text says why the figure is
    // left out, so that it cannot be mistaken for a probability of 0.
    output("  Conflict-serializable: {}; view-serializable: {}\n", probability_text(answer.conflict_total),
           answer.view_checked ? probability_text(answer.view_total) : view_unchecked_text());
    std::string list;
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
        if (answer.phenomenon_totals[p] == 0) continue;
        if (!list.empty()) list += ", ";
        list += std::string(phenomenon_name(phenomenon_at(p))) + " " + probability_text(answer.phenomenon_totals[p]);
    }
    output("  Phenomena: {}\n\n", list.empty() ? "none" : list);
}

// Below an outcome: its verdicts and phenomena, each with its joint probability and witness.
void print_outcome_theory(const CompiledScenario& scenario, const Answer& answer, std::size_t o) {
    const FoundOutcome& outcome = answer.search.outcomes[o];
    // A run that ended in a runtime error is not judged, so its verdicts must not be printed as if
    // they were 0. outcome_theory_json makes the same distinction with null.
    if (outcome.facts.error) {
        output("  No history to judge: the run ends in an error.\n");
        return;
    }
    // These are shares of all runs, not of this outcome's runs: an outcome of probability 1/4
    // whose schedules are all conflict-serializable shows 1/4 here and not 1.
    output("  Conflict-serializable: {}; view-serializable: {}\n", probability_text(answer.conflict_probabilities[o]),
           outcome.view_checked ? probability_text(answer.view_probabilities[o]) : view_unchecked_text());
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
        const mpq_class& probability = answer.phenomenon_probabilities[o][p];
        if (probability == 0) continue;
        // The phenomenon has a witness of its own, which may differ from the outcome's, as the
        // shortest way to the outcome need not show the phenomenon.
        const std::vector<int>& witness = outcome.phenomena[p].witness;
        output("  {} ({}): {}, witness: {}\n", phenomenon_name(phenomenon_at(p)), phenomenon_plain_name(phenomenon_at(p)),
               probability_text(probability), witness.empty() ? "(the empty schedule)" : names_of(scenario, witness));
    }
}

// The serial orders that give an outcome: of its committed transactions when some aborted.
void print_serial_orders(const CompiledScenario& scenario, const OutcomeFacts& facts,
                         const std::vector<std::vector<int>>& orders) {
    // Ends with "; " so that it can lead either kind of sentence below. It stays empty when
    // nothing aborted, and that emptiness then chooses the wording.
    std::string aborted = facts.aborted.empty() ? "" : aborted_text(facts) + "; ";
    // Called only after the serial orders were checked, so an empty list is a finding (no order
    // gives this outcome) and not a missing check.
    if (orders.empty()) {
        output("  {}\n", aborted.empty() ? "No serial order gives it." : aborted + "no serial order of the rest gives it.");
        return;
    }
    std::string list;
    for (std::size_t i = 0; i < std::min(orders.size(), orders_shown); i++) {
        if (i > 0) list += "; ";
        list += names_of(scenario, orders[i]);
    }
    // With 7 orders, the first 5 are listed and the text ends in " and 2 more".
    if (orders.size() > orders_shown) list += fmt::format(" and {} more", orders.size() - orders_shown);
    const char* s = orders.size() == 1 ? "" : "s";
    // When no transaction committed, the one serial order is that of no transactions, which
    // names_of turns into an empty string.
    if (list.empty()) list = "(none committed)";
    // Tested before the aborted case: an order that runs into the same deadlock or error matches
    // the outcome, yet it must not be presented as a serial result. The two endings go opposite
    // ways, "order that ends" for one and "orders that end" for more.
    if (outcome_failed(facts)) {
        output("  Serial order{} that end{} in it too ({}, so no serial result): {}\n", s, orders.size() == 1 ? "s" : "",
               facts.error ? "an error" : "a deadlock", list);
    } else if (!aborted.empty()) {
        output("  {}the rest is the result of a serial order: {}\n", aborted, list);
    } else {
        output("  Serial order{}: {}\n", s, list);
    }
}

}  // namespace

// Prints the report of one run from top to bottom: level, notes, warnings about a cut-short
// search, the table with its details, then the costs. The warnings have to come before the table,
// since they tell how to read its figures. An answer marked not_run has to be kept out by the
// caller, as print_comparison does.
void print_answer(const CompiledScenario& scenario, const Answer& answer) {
    const SearchResult& s = answer.search;
    if (answer.show_level) {
        // No retries add nothing to the line, one reads "once", and 3 reads "up to 3 times".
        std::string retries = scenario.retries == 0 ? ""
                              : scenario.retries == 1 ? "; an aborted transaction starts again once"
                                                      : fmt::format("; an aborted transaction starts again, up to {} times",
                                                                    scenario.retries);
        output("Isolation level: {} ({}{}{}).\n\n", isolation_name(answer.isolation),
               level_properties(answer.isolation).own_locks ? "the scenario's own locks"
                                                         : "the scenario's lock statements left out",
               scenario.abort_deadlock_victims ? "; a deadlock aborts its victim" : "", retries);
    }
    if (!answer.notes.empty()) {
        output("Notes:\n");
        for (const std::string& note : answer.notes) output("  {}\n", note);
        output("\n");
    }
    print_partial(answer);
    std::size_t n = s.outcomes.size();
    // A search can stop before any run has reached its end. The table would then be a bare
    // heading, so a sentence takes its place, while the counts and times below are still printed.
    if (n == 0) {
        output("No run of '{}' was followed to its end.\n", answer.file_name);
    } else {
        print_table(scenario, answer);
    }
    // The number of interleavings outgrows 64 bits quickly, hence the big integer: two
    // transactions of 40 steps each that never block can be interleaved in about 10 to the power
    // 23 ways. The state count is an ordinary integer, as schedules share states.
    mpz_class schedules = 0;
    for (const FoundOutcome& o : s.outcomes) schedules += o.schedules;
    output("\nStates: {}, edges: {}, schedules: {}.\n", s.states, s.edges, schedules.get_str());
    // A search that keeps no states of its own (a real database's) has no memory figures to
    // give, and its threads are its lanes.
    if (answer.max_memory == 0) {
        output("Time: {:.3f} s, {} lane{}.\n", answer.search_seconds, answer.threads, plural(answer.threads));
        return;
    }
    output("Time: {:.3f} s, {} bytes per state, {} thread{}, memory bound {}.\n", answer.search_seconds,
           answer.bytes_per_state, answer.threads, plural(answer.threads), size_text(answer.max_memory));
}

namespace {

// The table's cells, by row, and each column's width (at least its heading's).
struct TableColumns {
    // A cell's index is its row in answer.order, not the outcome's index. The phenomena cells are
    // filled only when the search judged phenomena, so they may be read only then.
    std::vector<std::string> fractions, percents, counts, phenomena;
    // The starting widths are the lengths of the headings that print_table_rows writes
    // ("Probability" has 11 characters, "Percent" 7, "Schedules" and "Phenomena" 9), so a renamed
    // heading needs its number changed here.
    std::size_t fraction_width = 11, percent_width = 7, count_width = 9, phenomena_width = 9, number_width = 1;
    bool fraction_left_out = false;  // some fraction's denominator too long to show
};

// Formats the cells before anything is printed, because the width of a column is known only after
// its last cell. The rows are then printed from these strings without formatting the figures
// again.
TableColumns table_columns(const Answer& answer) {
    TableColumns columns;
    for (std::size_t o : answer.order) {
        std::string fraction = fraction_text(answer.probabilities[o], fraction_digits);
        // Stays set once a row has lost its fraction, and makes print_table_legend explain the
        // dash; without such a row, the explanation is left out.
        columns.fraction_left_out |= fraction.empty();
        columns.fractions.push_back(fraction.empty() ? "-" : fraction);
        columns.percents.push_back(percent_text(answer.probabilities[o]) + "%");
        columns.counts.push_back(answer.search.outcomes[o].schedules.get_str());
        columns.fraction_width = std::max(columns.fraction_width, columns.fractions.back().size());
        columns.percent_width = std::max(columns.percent_width, columns.percents.back().size());
        columns.count_width = std::max(columns.count_width, columns.counts.back().size());
        if (answer.search.phenomena) {
            columns.phenomena.push_back(phenomena_column(answer, o));
            columns.phenomena_width = std::max(columns.phenomena_width, columns.phenomena.back().size());
        }
    }
    // The last row has the longest number: 120 outcomes need 3 characters.
    columns.number_width = std::max(columns.number_width, std::to_string(answer.order.size()).size());
    return columns;
}

// Takes the columns as table_columns built them for the same answer, since the row number indexes
// both. The outcome comes last and is not padded, so its length needs no width.
void print_table_rows(const Answer& answer, const TableColumns& c) {
    bool theory = answer.search.phenomena;
    // The cell carries the two spaces that follow it, so without the theory the column disappears
    // together with its gap.
    std::string phenomena_heading = theory ? fmt::format("{:<{}}  ", "Phenomena", c.phenomena_width) : "";
    output("  {:>{}}  {:<{}}  {:>{}}  {:>{}}  {}{}\n", "#", c.number_width, "Probability", c.fraction_width, "Percent",
           c.percent_width, "Schedules", c.count_width, phenomena_heading, "Outcome");
    for (std::size_t row = 0; row < answer.order.size(); row++) {
        std::size_t o = answer.order[row];
        // c.phenomena is empty without the theory, so it must not be indexed before this test.
        std::string column = theory ? fmt::format("{:<{}}  ", c.phenomena[row], c.phenomena_width) : "";
        // The star is part of the last column, so marked outcomes begin two characters further
        // right and the columns before them stay aligned.
        output("  {:>{}}  {:<{}}  {:>{}}  {:>{}}  {}{}{}\n", row + 1, c.number_width, c.fractions[row], c.fraction_width,
               c.percents[row], c.percent_width, c.counts[row], c.count_width, column, same_as_serial(answer, o) ? "* " : "",
               outcome_text(answer.search.outcomes[o].facts));
    }
}

// What the mark * means, or why there is none.
void print_serial_legend(const Answer& answer) {
    // Each state of the check has its own text, so that a table without stars is not read as "no
    // outcome is serial" when the orders were never compared.
    switch (answer.serial) {
    case Answer::Serial::checked:
        output("\n  * same result as a serial order: the final database of the committed transactions run one\n"
               "    after the other in some order, the aborted left out (a deadlock or an error is never marked)\n");
        break;
    case Answer::Serial::skipped: output("\n  Serial orders not checked (--no-serial).\n"); break;
    case Answer::Serial::too_many:
        output("\n  Serial orders not checked: more than {} transactions.\n", max_serial_transactions);
        break;
    case Answer::Serial::interrupted: output("\n  Serial orders not checked: interrupted.\n"); break;
    case Answer::Serial::out_of_steps:
        output("\n  Serial orders not checked: their budget of {} steps was spent.\n", answer.check_steps);
        break;
    }
}

// Below the table: what its marks and columns mean, and with a level what it cost.
void print_table_legend(const CompiledScenario& scenario, const Answer& answer, bool fraction_left_out) {
    print_serial_legend(answer);
    if (answer.search.phenomena) {
        output("  Phenomena: those that some schedule reaching the outcome shows (G0 ... A5B, --help);\n"
               "    below each outcome, the share of all runs that reach it and are conflict- or\n"
               "    view-serializable or show the phenomenon, with a shortest such schedule\n");
    }
    // Printed only if some cell really holds the dash; the percentage beside it is there in either
    // case.
    if (fraction_left_out) {
        output("  - the exact fraction's denominator has more than {} digits; --json gives it in full\n",
               fraction_digits);
    }
    if (answer.show_level) {
        // Leaves the line open so that the retry figure can follow on it; the newline comes after
        // that choice.
        output("  Deadlock: {}. Some transaction aborted: {}.", probability_text(deadlock_probability(answer)),
               probability_text(abort_probability(answer)));
        if (scenario.retries > 0) output(" Some transaction retried: {}.", probability_text(retry_probability(answer)));
        output("\n");
    }
}

// The seed of quorvel that shows outcome o, or why there is none.
void print_seed(const Answer& answer, std::size_t o) {
    if (!level_properties(answer.isolation).own_locks) return;  // quorvel runs the scenario's own locks only
    // Seed 0 is a valid seed, so the test is for not negative; a negative entry means that none
    // was found.
    if (answer.seeds[o] >= 0) {
        output("  Seed {}: {}\n", answer.seeds[o], seed_command(answer, answer.seeds[o]));
        return;
    }
    // Uses the number of seeds tried and not the number asked for: after a stop at 300 of 1000
    // seeds, only "No seed below 300" is known. The reason in parentheses appears only when the
    // search was cut short.
    output("  No seed below {} gives it{}{}{}.\n", answer.seeds_tried, seeds_stopped(answer) ? " (seed search " : "",
           seeds_stopped(answer) ? seed_stop_text(answer) : "", seeds_stopped(answer) ? ")" : "");
}

// The details of the table's row-th outcome.
void print_outcome_details(const CompiledScenario& scenario, const Answer& answer, std::size_t row) {
    // The row serves only for the number shown, which matches the "#" column; the figures are
    // stored by outcome index and looked up with o.
    std::size_t o = answer.order[row];
    const FoundOutcome& outcome = answer.search.outcomes[o];
    output("\nOutcome {}: {}\n", row + 1, outcome_text(outcome.facts));
    output("  Probability {}, {} schedule{}.\n", probability_text(answer.probabilities[o]), outcome.schedules.get_str(),
           outcome.schedules == 1 ? "" : "s");
    output("  Witness: {}\n", outcome.witness.empty() ? "(the empty schedule)" : names_of(scenario, outcome.witness));
    print_seed(answer, o);
    // serial_orders is read only after a finished check, because an empty entry then means that no
    // order gives the outcome.
    if (answer.serial == Answer::Serial::checked) print_serial_orders(scenario, outcome.facts, answer.serial_orders[o]);
    // The same final state can be reached with transactions waiting for each other in different
    // ways. Each way is listed with its own probability, which sits at the same index in
    // wait_probabilities.
    for (std::size_t w = 0; w < outcome.waits.size(); w++) {
        output("  Deadlock, {}: {}\n", probability_text(answer.wait_probabilities[o][w]), outcome.waits[w].text);
    }
    if (answer.search.phenomena) print_outcome_theory(scenario, answer, o);
}

// The table and each outcome's details.
void print_table(const CompiledScenario& scenario, const Answer& answer) {
    // Prints the parts in a fixed order: the columns have to be measured before the rows, and the
    // legend needs to know from them whether a fraction was left out. The details then follow the
    // order of the rows.
    std::size_t n = answer.search.outcomes.size();
    output("{} outcome{} of one run of '{}' ({} transaction{}):\n\n", n, plural(static_cast<int>(n)), answer.file_name,
           scenario.transactions.size(), plural(static_cast<int>(scenario.transactions.size())));
    if (answer.search.phenomena) print_theory_totals(answer);
    TableColumns columns = table_columns(answer);
    print_table_rows(answer, columns);
    print_table_legend(scenario, answer, columns.fraction_left_out);
    for (std::size_t row = 0; row < answer.order.size(); row++) print_outcome_details(scenario, answer, row);
}

}  // namespace

// Builds the explored graph as DOT text and returns it without printing. A state is a node named s
// and its number, an outcome a node named o and its index. It relies on the search having kept its
// edges and the states along each witness; without them only the start and outcome nodes appear.
std::string dot_text(const CompiledScenario& scenario, const Answer& answer) {
    static constexpr const char* colours[] = {"#8dd3c7", "#ffffb3", "#bebada", "#fb8072", "#80b1d3", "#fdb462",
                                              "#b3de69", "#fccde5", "#d9d9d9", "#bc80bd", "#ccebc5", "#ffed6f"};
    const SearchResult& s = answer.search;
    std::set<std::pair<std::uint32_t, std::uint32_t>> bold_states;  // witness steps between states
    std::set<std::pair<std::uint32_t, std::uint32_t>> bold_endings;  // state -> outcome
    // A witness through states 0, 3 and 5 to outcome 2 marks the edges 0 to 3 and 3 to 5 as bold,
    // and the ending from 5 to outcome 2. Endings have a set of their own because outcomes and
    // states are both numbered, and the pair 5, 2 could otherwise also mean an edge between
    // states.
    for (std::size_t o = 0; o < s.outcomes.size(); o++) {
        const auto& states = s.outcomes[o].witness_states;
        // Written as i + 1 < size rather than i < size - 1, which would wrap around to a huge
        // number for an empty list.
        for (std::size_t i = 0; i + 1 < states.size(); i++) bold_states.emplace(states[i], states[i + 1]);
        if (!states.empty()) bold_endings.emplace(states.back(), static_cast<std::uint32_t>(o));
    }
    std::string text = "digraph states {\n  rankdir=TB;\n  node [shape=circle, label=\"\", width=0.2];\n";
    text += fmt::format("  s{} [label=\"start\", shape=box];\n", s.initial_state);
    for (std::size_t row = 0; row < answer.order.size(); row++) {
        std::size_t o = answer.order[row];
        // Puts a backslash and an n into the label, not a line break: DOT itself turns the pair
        // into a new line.
        std::string label = outcome_text(s.outcomes[o].facts) + "\\n" + probability_text(answer.probabilities[o]);
        std::string escaped;
        // A quote would end the label's string, so it gets a backslash. Backslashes are copied as
        // they are, since doubling them would make the line break above show as text.
        for (char c : label) {
            if (c == '"') escaped += '\\';
            escaped += c;
        }
        // The node is named by outcome index because the edges refer to it that way, while its
        // label carries the row number that the table shows. The colours go by row and start over
        // after the twelfth.
        text += fmt::format("  o{} [shape=box, style=filled, fillcolor=\"{}\", label=\"{}. {}\"];\n", o,
                            colours[row % std::size(colours)], row + 1, escaped);
    }
    for (const GraphEdge& e : s.graph) {
        // e.to is an outcome index or a state number depending on to_outcome, so the flag has to
        // pick the set to search as well as the letter of the node.
        bool bold = e.to_outcome ? bold_endings.count({e.from, e.to}) != 0 : bold_states.count({e.from, e.to}) != 0;
        std::string attributes;
        // A pick below 0 stands for no transaction's step. Such an edge into an outcome is dashed,
        // to show that the run ends there without a further step.
        if (e.pick >= 0) attributes = "label=\"" + scenario.transactions[static_cast<std::size_t>(e.pick)].name + "\"";
        if (e.to_outcome && e.pick < 0) attributes = "style=dashed";
        // The comma goes in only after an earlier attribute; with none, the list holds penwidth
        // alone.
        if (bold) attributes += std::string(attributes.empty() ? "" : ", ") + "penwidth=3";
        text += fmt::format("  s{} -> {}{} [{}];\n", e.from, e.to_outcome ? "o" : "s", e.to, attributes);
    }
    return text + "}\n";
}

// Makes one shell word of the text. Plain names stay readable without quotes; anything else goes
// into single quotes, within which a POSIX shell leaves each character but the quote itself alone.
// An empty text becomes a pair of quotes, as it would otherwise vanish from the command.
std::string shell_word(const std::string& text) {
    bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        // Compares ranges rather than calling isalnum, whose answer depends on the locale and
        // which is undefined for negative char values. Bytes outside ASCII match nothing here, so
        // a name with them is quoted.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_./+-,:=@%").find(c) != std::string_view::npos;
    });
    if (plain) return text;
    std::string word = "'";
    for (char c : text) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes, so this closes the quotes,
            // adds an escaped quote and opens them again: it's becomes 'it'\''s'.
            word += "'\\''";
        } else {
            word += c;
        }
    }
    return word + "'";
}

namespace {

std::string run_title(const ExploredRun& run) {
    return run.answer.file_name + ", " + isolation_name(run.answer.isolation);
}

// Side-by-side tables are made only if this holds. An empty list gives false, and front() is not
// called then because the lambda never runs.
bool several_files(const std::vector<ExploredRun>& runs) {
    return std::any_of(runs.begin(), runs.end(),
                       [&](const ExploredRun& r) { return r.answer.file_name != runs.front().answer.file_name; });
}

// The outcomes of the runs at one level, by their text, in the order first met (each run's own
// order, run after run): per outcome its probability in each run, empty where not reached.
struct SideBySide {
    // The pointers lead into the vector of runs given to side_by_side and into the answers it
    // holds. That vector must outlive the tables and must not change while they are in use.
    Isolation level;
    std::vector<const ExploredRun*> runs;
    std::vector<std::string> outcomes;
    // Each inner list has one entry per run, in the order of runs; a null pointer stands for a run
    // that did not reach the outcome, which is not the same as a stored 0.
    std::vector<std::vector<const mpq_class*>> probabilities;  // by outcome, by run
};

// Works in two passes. The first sorts the runs into one table per level; the second adds the
// outcomes, when the number of runs in each table is final and a new row can be made at its full
// width.
std::vector<SideBySide> side_by_side(const std::vector<ExploredRun>& runs) {
    std::vector<SideBySide> tables;
    for (const ExploredRun& run : runs) {
        auto table = std::find_if(tables.begin(), tables.end(),
                                  [&](const SideBySide& t) { return t.level == run.answer.isolation; });
        if (run.answer.not_run) continue;  // the Summary says so; it has no outcomes to set beside others
        if (table == tables.end()) {
            tables.push_back(SideBySide{run.answer.isolation, {}, {}, {}});
            // push_back may move the elements and makes the end iterator invalid, so the iterator
            // is taken anew before it is used.
            table = tables.end() - 1;
        }
        table->runs.push_back(&run);
    }
    for (SideBySide& table : tables) {
        for (std::size_t r = 0; r < table.runs.size(); r++) {
            const Answer& answer = table.runs[r]->answer;
            for (std::size_t o : answer.order) {
                // Outcomes are matched by their text because an index means something only within
                // its own answer: outcome 0 of one file may be outcome 4 of another.
                std::string text = outcome_text(answer.search.outcomes[o].facts);
                auto place = std::find(table.outcomes.begin(), table.outcomes.end(), text);
                if (place == table.outcomes.end()) {
                    table.outcomes.push_back(text);
                    // A new row starts with null for each run, those already passed included, as
                    // they did not show this outcome.
                    table.probabilities.emplace_back(table.runs.size(), nullptr);
                    // Taken again after the push_back, which invalidated it; the position gives
                    // the row's index just below.
                    place = table.outcomes.end() - 1;
                }
                table.probabilities[static_cast<std::size_t>(place - table.outcomes.begin())][r] =
                    &answer.probabilities[o];
            }
        }
    }
    return tables;
}

bool complete(const Answer& answer) { return answer.search.end == SearchEnd::complete; }

// Reached by one run only, every other run complete: a run that stopped may yet reach it in the
// part it did not explore.
bool only_one(const SideBySide& table, std::size_t o) {
    // With the row 1/2 and null, the outcome belongs to one run only if the second search is
    // complete; if it stopped, the answer is false, since nothing can be claimed yet. Whether the
    // run that reached it was complete does not matter.
    const std::vector<const mpq_class*>& row = table.probabilities[o];
    for (std::size_t r = 0; r < row.size(); r++) {
        if (row[r] == nullptr && !complete(table.runs[r]->answer)) return false;
    }
    return std::count_if(row.begin(), row.end(), [](const mpq_class* p) { return p != nullptr; }) == 1;
}

// The runs that stopped before reaching the outcome: it may be in the part they did not explore.
std::vector<std::size_t> not_reached_in_explored_part(const SideBySide& table, std::size_t o) {
    // The numbers returned are positions in table.runs, which are also the positions in the JSON
    // list "scenarios".
    std::vector<std::size_t> runs;
    for (std::size_t r = 0; r < table.runs.size(); r++) {
        if (table.probabilities[o][r] == nullptr && !complete(table.runs[r]->answer)) runs.push_back(r);
    }
    return runs;
}

// Decides whether the legend of a side-by-side table explains the question mark.
bool any_partial(const SideBySide& table) {
    return std::any_of(table.runs.begin(), table.runs.end(), [](const ExploredRun* r) { return !complete(r->answer); });
}

// The count of outcomes, and for a run that stopped where and how much is left:
// "3 (stopped at max-states: 37.000% unexplored)".
std::string outcomes_cell(const Answer& answer) {
    std::string count = std::to_string(answer.search.outcomes.size());
    if (complete(answer)) return count;
    // An interrupt has no bound to name, so it reads "3 (interrupted: 37.000% unexplored)",
    // without "stopped at".
    const char* where = answer.search.end == SearchEnd::interrupted ? "interrupted" : stop_text(answer.search.end);
    return count + " (" + (answer.search.end == SearchEnd::interrupted ? "" : "stopped at ") + where + ": " +
           percent_text(unexplored(answer)) + "% unexplored)";
}

// With the theory, a probability as short as the table allows: the fraction when it is short, "-"
// for 0 (no schedule shows it).
std::string short_probability(const mpq_class& p) {
    // Keeps the many phenomenon columns narrow: the percentage is given only where the fraction is
    // too long, not beside it.
    if (p == 0) return "-";
    std::string fraction = fraction_text(p, fraction_digits);
    return fraction.empty() ? percent_text(p) + "%" : fraction;
}

// One run with the theory is enough to give the whole summary its columns; runs without it fill
// them with "not checked" and question marks.
bool any_theory(const std::vector<ExploredRun>& runs) {
    return std::any_of(runs.begin(), runs.end(), [](const ExploredRun& r) { return r.answer.search.phenomena; });
}

// A figure of the summary: the fraction when it is short, else the percentage; "0" for 0.
std::string summary_figure(const mpq_class& p) {
    // Unlike short_probability, this writes a plain 0, because a dash in the Serial result column
    // already means that the orders were not checked.
    std::string fraction = fraction_text(p, fraction_digits);
    return fraction.empty() ? percent_text(p) + "%" : fraction;
}

// Counts the two spaces at the start of each line as well as those between columns.
constexpr std::size_t summary_width = 100;

// The rows (the first the heading) in blocks of columns, each led by the first column, which
// names the row; right marks the columns aligned right. All in one block when it fits in
// summary_width, else each group of columns (from second_group on, the second) in blocks as
// wide as fit.
void print_wrapped(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right,
                   std::size_t second_group) {
    // The widths are sized by the heading and indexed by each row's columns, so there must be a
    // heading and every row must have exactly as many cells.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); c++) widths[c] = std::max(widths[c], row[c].size());
    std::size_t whole = 2 + widths[0];
    for (std::size_t c = 1; c < widths.size(); c++) whole += 2 + widths[c];
    // Each turn prints one block of columns and goes on with the first column not yet printed.
    // Column 0 is not part of the count, as it is repeated at the start of each block.
    for (std::size_t first = 1; first < widths.size();) {
        // If everything fits on one line, the groups don't matter. Otherwise a block that starts
        // in the first group must end with it, so that the second group begins a block of its own.
        std::size_t group_end = whole <= summary_width || first >= second_group ? widths.size() : second_group;
        // Takes columns while they fit. With widths 1, 60 and 50, the first two use 65 characters
        // and the third would make 117, so it moves to the next block. The first column of a block
        // is taken even if it is too wide by itself; otherwise the outer loop would never move on.
        std::size_t end = first, used = 2 + widths[0];
        while (end < group_end && (end == first || used + 2 + widths[end] <= summary_width)) used += 2 + widths[end++];
        if (first > 1) output("\n");
        for (const auto& row : rows) {
            std::string line = "  " + row[0] + std::string(widths[0] - row[0].size(), ' ');
            for (std::size_t c = first; c < end; c++) {
                // Right-aligned cells get the padding in front. A left-aligned cell that ends the
                // line gets none, so the output has no trailing spaces.
                std::string pad(widths[c] - row[c].size(), ' ');
                line += "  " + (right[c] ? pad + row[c] : row[c] + (c + 1 < end ? pad : ""));
            }
            output("{}\n", line);
        }
        first = end;
    }
}

// The order of these columns is shared with summary_row, which fills them by position, and with
// print_summary, which right-aligns column 3 and starts the second group after 7 columns, or 8
// with "Retried". A new column has to be added in all of them.
std::vector<std::string> summary_heading(bool theory, bool retries) {
    std::vector<std::string> heading{"#", "File", "Level", "Outcomes", "Serial result", "Aborted", "Deadlock"};
    if (retries) heading.push_back("Retried");
    if (!theory) return heading;
    heading.push_back("Conflict-ser.");
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) heading.push_back(phenomenon_name(phenomenon_at(p)));
    return heading;
}

// The summary's row of one run, numbered; as wide as the heading.
std::vector<std::string> summary_row(const Answer& a, std::size_t number, bool theory, bool retries, std::size_t width) {
    std::vector<std::string> row{std::to_string(number), a.file_name, isolation_name(a.isolation)};
    // There are no figures to show, so the reason takes the Outcomes cell and dashes fill the row
    // up to the heading's width, which print_wrapped needs.
    if (a.not_run) {
        row.push_back("not run: interrupted");
        row.resize(width, "-");
        return row;
    }
    row.insert(row.end(), {outcomes_cell(a), a.serial == Answer::Serial::checked ? summary_figure(serial_probability(a)) : "-",
                           summary_figure(abort_probability(a)), summary_figure(deadlock_probability(a))});
    if (retries) row.push_back(summary_figure(retry_probability(a)));
    if (!theory) return row;
    row.push_back(a.search.phenomena ? summary_figure(a.conflict_total) : "not checked");
    // A question mark says that this run was not judged; a dash from short_probability says that
    // it was and that no explored schedule shows the phenomenon.
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++)
        row.push_back(a.search.phenomena ? short_probability(a.phenomenon_totals[p]) : "?");
    return row;
}

void print_summary_legend(bool theory, bool retries) {
    output("\n  Serial result: the probability of an outcome marked * below, whose committed transactions\n"
           "  end as some serial order of them alone would (anomaly-free, the level's guarantee; never a\n"
           "  deadlock or an error; '-' where the serial orders were not checked).\n"
           "  Aborted: some transaction aborted. Deadlock: transactions wait for each other at the end.\n");
    if (retries) output("  Retried: some transaction aborted and started again (--retries).\n");
    if (theory) {
        output("  Conflict-ser.: the probability of a conflict-serializable schedule; then each phenomenon's\n"
               "  probability (G0 ... A5B, --help), '-' where no schedule shows it.\n");
    }
}

// Optional columns are decided over all runs together, since the rows share one heading: a single
// run with retries gives each row a Retried cell.
void print_summary(const std::vector<ExploredRun>& runs) {
    bool theory = any_theory(runs);
    bool retries = std::any_of(runs.begin(), runs.end(), [](const ExploredRun& r) { return r.program.retries > 0; });
    std::vector<std::vector<std::string>> rows{summary_heading(theory, retries)};
    // The heading is already in rows, so their number before the push is the run's number counted
    // from 1.
    for (const ExploredRun& run : runs) rows.push_back(summary_row(run.answer, rows.size(), theory, retries, rows.front().size()));
    std::vector<bool> right(rows.front().size(), false);
    right[0] = right[3] = true;
    output("Summary: {} run{}, one row per file and level.\n\n", runs.size(), plural(static_cast<int>(runs.size())));
    print_wrapped(rows, right, retries ? 8 : 7);  // the schedule theory's columns after the run's
    print_summary_legend(theory, retries);
}

// Prints one level's outcomes as rows and its files as columns. The last column is not padded, so
// lines don't end in spaces.
void print_side_by_side(const SideBySide& table) {
    std::vector<std::string> heads{"Outcome"};
    for (const ExploredRun* run : table.runs) heads.push_back(run->answer.file_name);
    std::vector<std::vector<std::string>> rows{heads};
    for (std::size_t o = 0; o < table.outcomes.size(); o++) {
        // Unmarked outcomes get two spaces in place of the plus sign, so that the texts line up;
        // the heading is indented to match further down.
        std::vector<std::string> row{(only_one(table, o) ? "+ " : "  ") + table.outcomes[o]};
        for (std::size_t r = 0; r < table.runs.size(); r++) {
            const mpq_class* p = table.probabilities[o][r];
            // A dash is a definite no from a complete search; a question mark says that the search
            // stopped and might still have reached the outcome.
            row.push_back(p != nullptr ? probability_text(*p) : complete(table.runs[r]->answer) ? "-" : "?");
        }
        rows.push_back(std::move(row));
    }
    rows.front().front() = "  Outcome";
    std::vector<std::size_t> widths(heads.size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); c++) widths[c] = std::max(widths[c], row[c].size());
    output("\nOutcomes side by side, {}:\n\n", isolation_name(table.level));
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); c++)
            line += "  " + row[c] + (c + 1 < row.size() ? std::string(widths[c] - row[c].size(), ' ') : "");
        output("{}\n", line);
    }
    output("\n  + reached by one file only\n");
    if (any_partial(table)) output("  ? not reached in the explored part: that run stopped before the end (see the Summary)\n");
}

}  // namespace

// Prints the summary, then the tables by level, then each run's full report under its title. With
// a single file there are no files to compare, so the tables are left out.
void print_comparison(const std::vector<ExploredRun>& runs) {
    print_summary(runs);
    if (several_files(runs)) {
        for (const SideBySide& table : side_by_side(runs)) print_side_by_side(table);
    }
    for (const ExploredRun& run : runs) {
        output("\n=== {} ===\n\n", run_title(run));
        // The title is printed even for a run that never started, so the reports match the rows of
        // the summary one for one.
        if (run.answer.not_run) {
            output("Not run: interrupted.\n");
        } else {
            print_answer(run.program, run.answer);
        }
    }
}


// The answers as JSON, laid out for reading (JsonWriter's readable spacing): the answer's
// members and each outcome's on lines of their own, the lists and small objects on one line.
// Every probability comes with its percent as the text writes it, under the same name with
// "percent" in place of "probability" (or with "_percent" after it), so that no reader of
// the JSON need round one itself.
namespace {

// Writes the names in the order of the picks, repeats included, so the array can be read as a
// schedule.
void names_json(JsonWriter& json, const CompiledScenario& scenario, const std::vector<int>& picks) {
    json.begin_array();
    for (int t : picks) json.string(scenario.transactions[static_cast<std::size_t>(t)].name);
    json.end_array();
}

// Written as a string because a JSON number could not hold a fraction such as 1/3 exactly.
void fraction_json(JsonWriter& json, const mpq_class& p) { json.string(fraction_text(p, 0)); }

// A probability as two members: its fraction, and its percent; both null where p is.
void probability_members(JsonWriter& json, std::string_view name, std::string_view percent_name, const mpq_class* p) {
    // Both keys are written even without a value, so a reader finds the same members in each case
    // and tells "not known" by null. The pointer is used only during the call.
    json.key(name);
    p != nullptr ? fraction_json(json, *p) : json.null();
    json.key(percent_name);
    p != nullptr ? json.string(percent_text(*p)) : json.null();
}


// Each phenomenon's figure as one member of an object, in the explorer's order.
template <typename Figure>
void by_phenomenon_json(JsonWriter& json, Figure figure) {
    // The figure is called right after its key and has to write exactly one value, or the object
    // would no longer be valid JSON.
    json.begin_object();
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
        json.key(phenomenon_name(phenomenon_at(p)));
        figure(p);
    }
    json.end_object();
}

// The phenomena's totals, their percents and their plain names: the members "phenomena",
// "phenomena_percent" and, with plain_names, "plain_names".
void phenomenon_totals_json(JsonWriter& json, const Answer& answer, bool plain_names) {
    // The fractions and the percents are two objects with the same keys, so a reader looks up the
    // same name in both.
    const auto& totals = answer.phenomenon_totals;
    json.key("phenomena");
    by_phenomenon_json(json, [&](std::size_t p) { fraction_json(json, totals[p]); });
    json.key("phenomena_percent");
    by_phenomenon_json(json, [&](std::size_t p) { json.string(percent_text(totals[p])); });
    if (!plain_names) return;
    json.key("plain_names");
    by_phenomenon_json(json, [&](std::size_t p) { json.string(phenomenon_plain_name(phenomenon_at(p))); });
}

// These words are values in the JSON output that programs may compare against, so they are shorter
// than the sentences of print_serial_legend and separate from them.
const char* serial_search_text(Answer::Serial serial) {
    switch (serial) {
    case Answer::Serial::checked: return "checked";
    case Answer::Serial::skipped: return "skipped";
    case Answer::Serial::too_many: return "too many transactions";
    case Answer::Serial::out_of_steps: return "budget";
    case Answer::Serial::interrupted: break;
    }
    return "interrupted";
}

// A search that never ran because of an interrupt and one interrupted midway share one word;
// seeds_tried beside it gives the number tried. When no seeds were asked for, this says
// "complete".
const char* seed_search_text(const Answer& answer) {
    if (!seeds_stopped(answer)) return "complete";
    return answer.seed_search == Answer::SeedSearch::out_of_steps ? "budget" : "interrupted";
}

// The file, with a name that is not UTF-8 said to be changed, and the transactions.
void scenario_json(JsonWriter& json, const CompiledScenario& scenario, const Answer& answer) {
    json.key("scenario");
    json.string(answer.file_name);
    if (!is_utf8(answer.file_name)) {
        json.key("scenario_name_replaced");
        json.boolean(true);
    }
    // Lists every transaction once in the scenario's order by passing 0, 1, 2 and so on as picks.
    std::vector<int> all(scenario.transactions.size());
    std::iota(all.begin(), all.end(), 0);
    json.key("transactions");
    names_json(json, scenario, all);
}

// The level and what it cost.
void level_json(JsonWriter& json, const CompiledScenario& scenario, const Answer& answer) {
    json.key("isolation");
    json.string(isolation_name(answer.isolation));
    json.key("on_deadlock");
    json.string(scenario.abort_deadlock_victims ? "abort" : "stop");
    json.key("retries");
    json.integer(scenario.retries);
    probability_members(json, "deadlock_probability", "deadlock_percent", deadlock_probability(answer));
    probability_members(json, "abort_probability", "abort_percent", abort_probability(answer));
    probability_members(json, "retry_probability", "retry_percent", retry_probability(answer));
    // Held in a variable because the call below needs an address. The value is handed on only
    // after a finished check, so an unchecked answer gives null and not a misleading 0.
    mpq_class serial = serial_probability(answer);
    probability_members(json, "same_as_serial_probability", "same_as_serial_percent",
                        answer.serial == Answer::Serial::checked ? &serial : nullptr);
}

// How far the search went and what it took.
void search_json(JsonWriter& json, const Answer& answer) {
    const SearchResult& s = answer.search;
    json.key("complete");
    json.boolean(s.end == SearchEnd::complete);
    json.key("stopped");
    s.end == SearchEnd::complete ? json.null() : json.string(stop_text(s.end));
    probability_members(json, "unexplored_probability", "unexplored_percent", unexplored(answer));
    mpz_class schedules = 0;
    for (const FoundOutcome& o : s.outcomes) schedules += o.schedules;
    json.key("states");
    json.unsigned_integer(s.states);
    json.key("edges");
    json.unsigned_integer(s.edges);
    // Written as a string: many JSON readers keep numbers as doubles, which cannot hold every
    // integer above 2 to the power 53, and this count can go far beyond that.
    json.key("schedules");
    json.string(schedules.get_str());
    json.key("seconds");
    json.fixed(answer.search_seconds, 6);
    json.key("total_seconds");
    json.fixed(answer.total_seconds, 6);
    json.key("bytes_per_state");
    json.unsigned_integer(answer.bytes_per_state);
    json.key("threads");
    json.integer(answer.threads);
    json.key("max_memory");
    json.unsigned_integer(answer.max_memory);
}

// The notes and how the checks beside the search ended.
void checks_json(JsonWriter& json, const Answer& answer) {
    json.key("notes");
    json.begin_array(JsonLayout::on_lines);
    for (const std::string& note : answer.notes) json.string(note);
    json.end_array();
    // At this level the member is a word for how the check ended; inside an outcome the same name
    // holds the list of orders.
    json.key("serial_orders");
    json.string(serial_search_text(answer.serial));
    json.key("seeds_tried");
    json.integer(answer.seeds_tried);
    json.key("seed_search");
    json.string(seed_search_text(answer));
}

// The verdicts and phenomena over all runs: absent when not asked for, null when too large.
void theory_totals_json(JsonWriter& json, const Answer& answer) {
    if (!answer.search.phenomena) {
        if (!answer.phenomena_too_large) return;
        json.key("theory");
        json.null();
        return;
    }
    json.key("theory");
    json.begin_object();
    probability_members(json, "conflict_serializable", "conflict_serializable_percent", answer.conflict_total);
    // Null says that view serializability was not checked over the whole answer, while the
    // conflict figure is given in either case.
    probability_members(json, "view_serializable", "view_serializable_percent",
                        answer.view_checked ? &answer.view_total : nullptr);
    phenomenon_totals_json(json, answer, true);
    json.end_object();
}

// The outcome's final database and how it ended.
void outcome_facts_json(JsonWriter& json, const Answer& answer, const OutcomeFacts& facts) {
    json.key("outcome");
    json.string(outcome_text(facts));
    json.key("variables");
    json.begin_array();
    for (const auto& [name, value] : facts.variables) {
        json.begin_object();
        json.key("name");
        json.string(name);
        json.key("value");
        json.integer(value);
        json.end_object();
    }
    json.end_array();
    json.key("deadlock");
    json.boolean(facts.deadlocked);
    json.key("error");
    // The message is read only when the run ended in an error; "error" is null otherwise.
    facts.error ? json.string(facts.message) : json.null();
    // Without a level shown, the members "aborted" and "retries" are absent altogether rather than
    // empty.
    if (!answer.show_level) return;
    json.key("aborted");
    json.begin_array();
    for (const std::string& name : facts.aborted) json.string(name);
    json.end_array();
    json.key("retries");
    json.begin_object();
    for (const auto& [name, retries] : facts.retried) {
        json.key(name);
        json.integer(retries);
    }
    json.end_object();
}

// A seed of quorvel that shows the outcome, and its command line.
void seed_json(JsonWriter& json, const Answer& answer, std::size_t o) {
    // There are three cases: a seed with its command, a seed whose command cannot be written
    // because of the file name, and no seed, where both members are null.
    std::int64_t seed = answer.seeds[o];
    json.key("seed");
    seed >= 0 ? json.integer(seed) : json.null();
    json.key("command");
    if (seed >= 0 && is_utf8(answer.file_name)) {
        json.string(seed_command(answer, seed));
        return;
    }
    json.null();
    // Without a seed, the null command needs no explanation; what follows is for a seed that
    // exists.
    if (seed < 0) return;
    // JSON cannot hold the name's bytes: a command with the name replaced would not run.
    json.key("command_not_given");
    json.string("the file name is not valid UTF-8: run quorvel -v 3 -r 1 -s " + std::to_string(seed) +
                " with the file's own name");
}

void serial_orders_json(JsonWriter& json, const CompiledScenario& scenario, const Answer& answer, std::size_t o) {
    bool checked = answer.serial == Answer::Serial::checked;
    // "serializable" is the former name of "same_as_serial", which the playground still reads.
    for (const char* name : {"same_as_serial", "serializable"}) {
        json.key(name);
        // Null means not checked and false means checked and not matching, so readers have to
        // treat the two differently.
        checked ? json.boolean(same_as_serial(answer, o)) : json.null();
    }
    json.key("serial_orders");
    if (!checked) {
        json.null();
        return;
    }
    json.begin_array();
    // All orders are written here, without the text report's limit of five. An empty array means
    // that the check finished and found none.
    for (const std::vector<int>& order : answer.serial_orders[o]) names_json(json, scenario, order);
    json.end_array();
}

// The outcome's verdicts and phenomena: null and [] for a runtime error, which has no history.
void outcome_theory_json(JsonWriter& json, const CompiledScenario& scenario, const Answer& answer, std::size_t o) {
    const FoundOutcome& outcome = answer.search.outcomes[o];
    bool judged = !outcome.facts.error;
    probability_members(json, "conflict_serializable", "conflict_serializable_percent",
                        judged ? &answer.conflict_probabilities[o] : nullptr);
    // The view check is decided per outcome here, as outcomes can differ in how many transactions
    // committed; the totals use the answer's own flag instead.
    probability_members(json, "view_serializable", "view_serializable_percent",
                        judged && outcome.view_checked ? &answer.view_probabilities[o] : nullptr);
    json.key("phenomena");
    json.begin_array();
    // The test of judged is part of the loop condition, so an error outcome leaves the array empty
    // and still closes it properly.
    for (std::size_t p = 0; judged && p < PHENOMENON_COUNT; p++) {
        const mpq_class& probability = answer.phenomenon_probabilities[o][p];
        if (probability == 0) continue;
        json.begin_object();
        json.key("name");
        json.string(phenomenon_name(phenomenon_at(p)));
        json.key("plain");
        json.string(phenomenon_plain_name(phenomenon_at(p)));
        probability_members(json, "probability", "percent", probability);
        json.key("witness");
        names_json(json, scenario, outcome.phenomena[p].witness);
        json.end_object();
    }
    json.end_array();
}

// The array is empty for an outcome without a deadlock. The waits and their probabilities are
// parallel lists, read with the same index.
void deadlocks_json(JsonWriter& json, const Answer& answer, std::size_t o) {
    const FoundOutcome& outcome = answer.search.outcomes[o];
    json.key("deadlocks");
    json.begin_array();
    for (std::size_t i = 0; i < outcome.waits.size(); i++) {
        json.begin_object();
        json.key("waits");
        json.string(outcome.waits[i].text);
        probability_members(json, "probability", "percent", answer.wait_probabilities[o][i]);
        json.end_object();
    }
    json.end_array();
}

// Writes one element of "outcomes" as a whole object. The theory's members are absent when
// phenomena were not judged, while the list of deadlocks is there in either case.
void outcome_json(JsonWriter& json, const CompiledScenario& scenario, const Answer& answer, std::size_t o) {
    const FoundOutcome& outcome = answer.search.outcomes[o];
    json.begin_object(JsonLayout::on_lines);
    outcome_facts_json(json, answer, outcome.facts);
    probability_members(json, "probability", "percent", answer.probabilities[o]);
    json.key("schedules");
    json.string(outcome.schedules.get_str());
    json.key("witness");
    names_json(json, scenario, outcome.witness);
    seed_json(json, answer, o);
    serial_orders_json(json, scenario, answer, o);
    if (answer.search.phenomena) outcome_theory_json(json, scenario, answer, o);
    deadlocks_json(json, answer, o);
    json.end_object();
}

}  // namespace

// For figures that exist in any case; it passes the address on to the version that also accepts
// null, so both write the same two members.
void probability_members(JsonWriter& json, std::string_view name, std::string_view percent_name, const mpq_class& p) {
    probability_members(json, name, percent_name, &p);
}

// Writes one complete object and can be used alone or inside a larger document, as
// print_comparison_json does. The members after the last outcome stay in the writer, so the caller
// must flush once more at the end.
void answer_json(JsonWriter& json, const CompiledScenario& scenario, const Answer& answer) {
    json.begin_object(JsonLayout::on_lines);
    scenario_json(json, scenario, answer);
    if (answer.show_level) level_json(json, scenario, answer);
    search_json(json, answer);
    checks_json(json, answer);
    theory_totals_json(json, answer);
    json.key("outcomes");
    json.begin_array(JsonLayout::on_lines);
    // Follows the same order as the text report, so the first element is the one that the table
    // numbers 1.
    for (std::size_t o : answer.order) {
        outcome_json(json, scenario, answer, o);
        json.flush_to_output();  // an answer may have more outcomes than fit in memory as text
    }
    json.end_array();
    json.end_object();
}

void print_json(const CompiledScenario& scenario, const Answer& answer) {
    JsonWriter json(JsonWriter::Spacing::readable);
    answer_json(json, scenario, answer);
    json.text += '\n';
    json.flush_to_output();
}

namespace {

// A run of the comparison that an interrupt kept from starting: its file and level alone.
void not_run_json(JsonWriter& json, const Answer& answer, JsonLayout layout) {
    // Writes "not_run" in place of any figures, so a reader can tell such a run by that member.
    // The layout is passed in because the summary keeps its rows on one line and the list of runs
    // does not.
    json.begin_object(layout);
    json.key("scenario");
    json.string(answer.file_name);
    json.key("isolation");
    json.string(isolation_name(answer.isolation));
    json.key("not_run");
    json.string("interrupted");
    json.end_object();
}

void summary_row_json(JsonWriter& json, const Answer& a) {
    if (a.not_run) return not_run_json(json, a, JsonLayout::in_line);
    json.begin_object();
    json.key("scenario");
    json.string(a.file_name);
    json.key("isolation");
    json.string(isolation_name(a.isolation));
    // A count here, although the same name holds an array in a full answer and in a side-by-side
    // table.
    json.key("outcomes");
    json.unsigned_integer(a.search.outcomes.size());
    mpq_class serial = serial_probability(a);
    probability_members(json, "same_as_serial_probability", "same_as_serial_percent",
                        a.serial == Answer::Serial::checked ? &serial : nullptr);
    probability_members(json, "deadlock_probability", "deadlock_percent", deadlock_probability(a));
    probability_members(json, "abort_probability", "abort_percent", abort_probability(a));
    probability_members(json, "retry_probability", "retry_percent", retry_probability(a));
    if (a.search.phenomena) {
        probability_members(json, "conflict_serializable_probability", "conflict_serializable_percent", a.conflict_total);
        phenomenon_totals_json(json, a, false);
    }
    // A complete run has neither "stopped" nor the unexplored members here, whereas a full answer
    // writes them for each search.
    if (!complete(a)) {
        json.key("stopped");
        json.string(stop_text(a.search.end));
        probability_members(json, "unexplored_probability", "unexplored_percent", unexplored(a));
    }
    json.end_object();
}

// One level's outcomes side by side: each one's probability and percent in each run (null
// where the run does not reach it).
void side_by_side_json(JsonWriter& json, const SideBySide& table) {
    json.begin_object();
    json.key("isolation");
    json.string(isolation_name(table.level));
    json.key("scenarios");
    json.begin_array();
    // The order of this list gives the positions their meaning in the arrays of probabilities and
    // percents below.
    for (const ExploredRun* run : table.runs) json.string(run->answer.file_name);
    json.end_array();
    json.key("outcomes");
    json.begin_array(JsonLayout::on_lines);
    for (std::size_t o = 0; o < table.outcomes.size(); o++) {
        json.begin_object();
        json.key("outcome");
        json.string(table.outcomes[o]);
        // Goes over the same row twice, for the fractions and then for the percents, so both
        // arrays have one entry per scenario and null in the same places.
        for (bool percents : {false, true}) {
            json.key(percents ? "percents" : "probabilities");
            json.begin_array();
            for (const mpq_class* p : table.probabilities[o])
                p == nullptr ? json.null() : json.string(percents ? percent_text(*p) : fraction_text(*p, 0));
            json.end_array();
        }
        json.key("only_one");
        json.boolean(only_one(table, o));
        std::vector<std::size_t> unexplored_in = not_reached_in_explored_part(table, o);
        if (!unexplored_in.empty()) {
            json.key("not_reached_in_explored_part");
            json.begin_array();
            // Writes positions counted from 0 in "scenarios", which tell a null left open by a
            // stopped search from a null that is certain.
            for (std::size_t run : unexplored_in) json.unsigned_integer(run);
            json.end_array();
        }
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

}  // namespace

// Writes one document with the summary, the side-by-side tables and the full answers, in the order
// that print_comparison uses. Large answers are sent out while they are being written, so the
// output is valid JSON only once the last flush is done.
void print_comparison_json(const std::vector<ExploredRun>& runs) {
    JsonWriter json(JsonWriter::Spacing::readable);
    json.begin_object(JsonLayout::on_lines);
    json.key("summary");
    json.begin_array(JsonLayout::on_lines);
    for (const ExploredRun& run : runs) summary_row_json(json, run.answer);
    json.end_array();
    json.key("side_by_side");
    json.begin_array(JsonLayout::on_lines);
    // With a single file the member stays an empty array, so readers need not test whether it
    // exists.
    if (several_files(runs)) {
        for (const SideBySide& table : side_by_side(runs)) side_by_side_json(json, table);
    }
    json.end_array();
    json.key("runs");
    json.begin_array(JsonLayout::on_lines);
    for (const ExploredRun& run : runs) {
        // A run that never started still gets an element, so positions in "runs" match those in
        // "summary".
        run.answer.not_run ? not_run_json(json, run.answer, JsonLayout::on_lines) : answer_json(json, run.program, run.answer);
    }
    json.end_array();
    json.end_object();
    json.text += '\n';
    json.flush_to_output();
}
