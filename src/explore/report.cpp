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

constexpr std::size_t fraction_digits = 12;  // the longest denominator the text shows
constexpr std::size_t orders_shown = 5;

std::string names_of(const CompiledScenario& scenario, const std::vector<int>& picks) {
    std::string text;
    for (int t : picks) {
        if (!text.empty()) text += ' ';
        text += scenario.transactions[static_cast<std::size_t>(t)].name;
    }
    return text;
}

// "a, b, c".
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += ", ";
        text += item;
    }
    return text;
}

std::string probability_text(const mpq_class& p) {
    std::string fraction = fraction_text(p, fraction_digits);
    return fraction.empty() ? percent_text(p) + "%" : fraction + " (" + percent_text(p) + "%)";
}

mpq_class unexplored(const Answer& answer) {
    mpq_class rest = 1;
    for (const mpq_class& p : answer.probabilities) rest -= p;
    return rest;
}

std::string seed_command(const Answer& answer, std::int64_t seed) {
    // A name that starts with '-' would be read as an option.
    std::string file = answer.file_name[0] == '-' ? "./" + answer.file_name : answer.file_name;
    return "quorvel -v 3 -r 1 -s " + std::to_string(seed) + " " + shell_word(file);
}


std::string json_names(const CompiledScenario& scenario, const std::vector<int>& picks) {
    std::string text = "[";
    for (std::size_t i = 0; i < picks.size(); i++) {
        if (i > 0) text += ", ";
        text += json_string(scenario.transactions[static_cast<std::size_t>(picks[i])].name);
    }
    return text + "]";
}

const char* stop_text(SearchEnd end) {
    switch (end) {
    case SearchEnd::max_states: return "max-states";
    case SearchEnd::max_memory: return "max-memory";
    case SearchEnd::interrupted: return "interrupted";
    case SearchEnd::complete: break;
    }
    return "";
}

bool seeds_stopped(const Answer& answer) {
    return answer.nr_seeds > 0 && answer.seed_search != Answer::SeedSearch::complete;
}

// How the seed search stopped, after "seed search ": for an outcome without a seed.
const char* seed_stop_text(const Answer& answer) {
    switch (answer.seed_search) {
    case Answer::SeedSearch::interrupted: return "interrupted";
    case Answer::SeedSearch::not_run: return "not run: interrupted";
    case Answer::SeedSearch::out_of_steps: return "stopped at its budget of steps";
    case Answer::SeedSearch::complete: break;
    }
    return "complete";
}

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

void print_partial(const Answer& answer) {
    const SearchResult& s = answer.search;
    if (seeds_stopped(answer)) {
        print_seeds_stop(answer);
        if (s.end == SearchEnd::complete) output("\n");
    }
    if (s.end == SearchEnd::complete) return;
    if (s.end == SearchEnd::max_states) {
        output("Stopped after {} states: the bound of --max-states was reached.\n", s.states);
    } else if (s.end == SearchEnd::max_memory) {
        output("Stopped after {} states at the memory bound: {}.\n", s.states, size_text(answer.max_memory));
    } else {
        output("Interrupted after {} states.\n", s.states);
    }
    mpq_class rest = unexplored(answer);
    output("The outcomes below are those met so far; {} of the probability was not explored.\n\n",
           probability_text(rest));
}

void print_table(const CompiledScenario& scenario, const Answer& answer);

Phenomenon phenomenon_at(std::size_t p) { return static_cast<Phenomenon>(p); }

// The short names of the phenomena some schedule of the outcome shows, "-" for none.
std::string phenomena_column(const Answer& answer, std::size_t o) {
    std::string names;
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
        if (answer.phenomenon_probabilities[o][p] == 0) continue;
        if (!names.empty()) names += ' ';
        names += phenomenon_name(phenomenon_at(p));
    }
    return names.empty() ? "-" : names;
}

std::string json_fraction(const mpq_class& p) { return json_string(fraction_text(p, 0)); }

// An outcome's verdicts and phenomena: null and [] for a runtime error, which has no history.
void print_outcome_theory_json(const CompiledScenario& scenario, const Answer& answer, std::size_t o) {
    const FoundOutcome& outcome = answer.search.outcomes[o];
    if (outcome.facts.error) {
        output("      \"conflict_serializable\": null,\n      \"view_serializable\": null,\n      \"phenomena\": [],\n");
        return;
    }
    std::string list;
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
        const mpq_class& probability = answer.phenomenon_probabilities[o][p];
        if (probability == 0) continue;
        list += fmt::format("{}{{\"name\": {}, \"probability\": {}, \"witness\": {}}}", list.empty() ? "" : ", ",
                            json_string(phenomenon_name(phenomenon_at(p))), json_fraction(probability),
                            json_names(scenario, outcome.phenomena[p].witness));
    }
    output("      \"conflict_serializable\": {},\n      \"view_serializable\": {},\n      \"phenomena\": [{}],\n",
           json_fraction(answer.conflict_probabilities[o]),
           outcome.view_checked ? json_fraction(answer.view_probabilities[o]) : "null", list);
}

const char* view_unchecked_text() { return "not checked (more than 8 committed transactions)"; }

// Above the table: the verdicts and each phenomenon over all runs.
void print_theory_totals(const Answer& answer) {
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
    if (outcome.facts.error) {
        output("  No history to judge: the run ends in an error.\n");
        return;
    }
    output("  Conflict-serializable: {}; view-serializable: {}\n", probability_text(answer.conflict_probabilities[o]),
           outcome.view_checked ? probability_text(answer.view_probabilities[o]) : view_unchecked_text());
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
        const mpq_class& probability = answer.phenomenon_probabilities[o][p];
        if (probability == 0) continue;
        const std::vector<int>& witness = outcome.phenomena[p].witness;
        output("  {} ({}): {}, witness: {}\n", phenomenon_name(phenomenon_at(p)), phenomenon_plain_name(phenomenon_at(p)),
               probability_text(probability), witness.empty() ? "(the empty schedule)" : names_of(scenario, witness));
    }
}

// The serial orders that give an outcome: of its committed transactions when some aborted.
void print_serial_orders(const CompiledScenario& scenario, const OutcomeFacts& facts,
                         const std::vector<std::vector<int>>& orders) {
    std::string aborted = facts.aborted.empty() ? "" : aborted_text(facts) + "; ";
    if (orders.empty()) {
        output("  {}\n", aborted.empty() ? "No serial order gives it." : aborted + "no serial order of the rest gives it.");
        return;
    }
    std::string list;
    for (std::size_t i = 0; i < std::min(orders.size(), orders_shown); i++) {
        if (i > 0) list += "; ";
        list += names_of(scenario, orders[i]);
    }
    if (orders.size() > orders_shown) list += fmt::format(" and {} more", orders.size() - orders_shown);
    const char* s = orders.size() == 1 ? "" : "s";
    if (list.empty()) list = "(none committed)";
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

void print_answer(const CompiledScenario& scenario, const Answer& answer) {
    const SearchResult& s = answer.search;
    if (answer.show_level) {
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
    if (n == 0) {
        output("No run of '{}' was followed to its end.\n", answer.file_name);
    } else {
        print_table(scenario, answer);
    }
    mpz_class schedules = 0;
    for (const FoundOutcome& o : s.outcomes) schedules += o.schedules;
    output("\nStates: {}, edges: {}, schedules: {}.\n", s.states, s.edges, schedules.get_str());
    // A search that keeps no states of its own (a real database's) has no memory figures to give.
    if (answer.max_memory == 0) {
        output("Time: {:.3f} s, {} thread{}.\n", answer.search_seconds, answer.threads, plural(answer.threads));
        return;
    }
    output("Time: {:.3f} s, {} bytes per state, {} thread{}, memory bound {}.\n", answer.search_seconds,
           answer.bytes_per_state, answer.threads, plural(answer.threads), size_text(answer.max_memory));
}

namespace {

// The table and each outcome's details.
void print_table(const CompiledScenario& scenario, const Answer& answer) {
    const SearchResult& s = answer.search;
    std::size_t n = s.outcomes.size();
    output("{} outcome{} of one run of '{}' ({} transaction{}):\n\n", n, plural(static_cast<int>(n)), answer.file_name,
           scenario.transactions.size(), plural(static_cast<int>(scenario.transactions.size())));
    bool theory = s.phenomena;
    if (theory) print_theory_totals(answer);

    std::vector<std::string> fractions, percents, counts, phenomena;
    std::size_t phenomena_width = 9;
    std::size_t fraction_width = 11, percent_width = 7, count_width = 9, number_width = 1;
    bool fraction_left_out = false;
    for (std::size_t o : answer.order) {
        std::string fraction = fraction_text(answer.probabilities[o], fraction_digits);
        fraction_left_out |= fraction.empty();
        fractions.push_back(fraction.empty() ? "-" : fraction);
        percents.push_back(percent_text(answer.probabilities[o]) + "%");
        counts.push_back(s.outcomes[o].schedules.get_str());
        fraction_width = std::max(fraction_width, fractions.back().size());
        percent_width = std::max(percent_width, percents.back().size());
        count_width = std::max(count_width, counts.back().size());
        if (theory) {
            phenomena.push_back(phenomena_column(answer, o));
            phenomena_width = std::max(phenomena_width, phenomena.back().size());
        }
    }
    number_width = std::max(number_width, std::to_string(n).size());
    std::string phenomena_heading = theory ? fmt::format("{:<{}}  ", "Phenomena", phenomena_width) : "";
    output("  {:>{}}  {:<{}}  {:>{}}  {:>{}}  {}{}\n", "#", number_width, "Probability", fraction_width, "Percent",
           percent_width, "Schedules", count_width, phenomena_heading, "Outcome");
    for (std::size_t row = 0; row < n; row++) {
        std::size_t o = answer.order[row];
        std::string column = theory ? fmt::format("{:<{}}  ", phenomena[row], phenomena_width) : "";
        output("  {:>{}}  {:<{}}  {:>{}}  {:>{}}  {}{}{}\n", row + 1, number_width, fractions[row], fraction_width,
               percents[row], percent_width, counts[row], count_width, column, same_as_serial(answer, o) ? "* " : "",
               outcome_text(s.outcomes[o].facts));
    }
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
    if (theory) {
        output("  Phenomena: those that some schedule reaching the outcome shows (G0 ... A5B, --help);\n"
               "    below each outcome, the share of all runs that reach it and are conflict- or\n"
               "    view-serializable or show the phenomenon, with a shortest such schedule\n");
    }
    if (fraction_left_out) {
        output("  - the exact fraction's denominator has more than {} digits; --json gives it in full\n",
               fraction_digits);
    }
    if (answer.show_level) {
        output("  Deadlock: {}. Some transaction aborted: {}.", probability_text(deadlock_probability(answer)),
               probability_text(abort_probability(answer)));
        if (scenario.retries > 0) output(" Some transaction retried: {}.", probability_text(retry_probability(answer)));
        output("\n");
    }
    for (std::size_t row = 0; row < n; row++) {
        std::size_t o = answer.order[row];
        const FoundOutcome& outcome = s.outcomes[o];
        output("\nOutcome {}: {}\n", row + 1, outcome_text(outcome.facts));
        output("  Probability {}, {} schedule{}.\n", probability_text(answer.probabilities[o]),
               outcome.schedules.get_str(), outcome.schedules == 1 ? "" : "s");
        output("  Witness: {}\n", outcome.witness.empty() ? "(the empty schedule)" : names_of(scenario, outcome.witness));
        if (!level_properties(answer.isolation).own_locks) {
            // quorvel runs the scenario's own locks only: no seed shows a level's run.
        } else if (answer.seeds[o] >= 0) {
            output("  Seed {}: {}\n", answer.seeds[o], seed_command(answer, answer.seeds[o]));
        } else {
            output("  No seed below {} gives it{}{}{}.\n", answer.seeds_tried, seeds_stopped(answer) ? " (seed search " : "",
                   seeds_stopped(answer) ? seed_stop_text(answer) : "", seeds_stopped(answer) ? ")" : "");
        }
        if (answer.serial == Answer::Serial::checked) print_serial_orders(scenario, outcome.facts, answer.serial_orders[o]);
        for (std::size_t w = 0; w < outcome.waits.size(); w++) {
            output("  Deadlock, {}: {}\n", probability_text(answer.wait_probabilities[o][w]), outcome.waits[w].text);
        }
        if (theory) print_outcome_theory(scenario, answer, o);
    }
}

}  // namespace

void print_json(const CompiledScenario& scenario, const Answer& answer) {
    const SearchResult& s = answer.search;
    mpz_class schedules = 0;
    for (const FoundOutcome& o : s.outcomes) schedules += o.schedules;
    std::vector<int> all(scenario.transactions.size());
    std::iota(all.begin(), all.end(), 0);
    output("{{\n  \"scenario\": {},\n", json_string(answer.file_name));
    // A name that is not UTF-8 cannot be given as it is: the report says that it was changed.
    if (!is_utf8(answer.file_name)) output("  \"scenario_name_replaced\": true,\n");
    output("  \"transactions\": {},\n", json_names(scenario, all));
    if (answer.show_level) {
        output("  \"isolation\": {},\n  \"on_deadlock\": \"{}\",\n  \"retries\": {},\n",
               json_string(isolation_name(answer.isolation)), scenario.abort_deadlock_victims ? "abort" : "stop",
               scenario.retries);
        output("  \"deadlock_probability\": {},\n  \"abort_probability\": {},\n  \"retry_probability\": {},\n",
               json_string(fraction_text(deadlock_probability(answer), 0)),
               json_string(fraction_text(abort_probability(answer), 0)),
               json_string(fraction_text(retry_probability(answer), 0)));
        output("  \"same_as_serial_probability\": {},\n",
               answer.serial == Answer::Serial::checked ? json_string(fraction_text(serial_probability(answer), 0))
                                                        : "null");
    }
    output("  \"complete\": {},\n  \"stopped\": {},\n", s.end == SearchEnd::complete ? "true" : "false",
           s.end == SearchEnd::complete ? "null" : json_string(stop_text(s.end)));
    output("  \"unexplored_probability\": {},\n", json_string(fraction_text(unexplored(answer), 0)));
    output("  \"states\": {},\n  \"edges\": {},\n  \"schedules\": {},\n", s.states, s.edges,
           json_string(schedules.get_str()));
    output("  \"seconds\": {:.6f},\n  \"total_seconds\": {:.6f},\n", answer.search_seconds, answer.total_seconds);
    output("  \"bytes_per_state\": {},\n  \"threads\": {},\n  \"max_memory\": {},\n", answer.bytes_per_state,
           answer.threads, answer.max_memory);
    output("  \"notes\": [");
    for (std::size_t i = 0; i < answer.notes.size(); i++) {
        output("{}\n    {}", i > 0 ? "," : "", json_string(answer.notes[i]));
    }
    output("{}],\n", answer.notes.empty() ? "" : "\n  ");
    const char* serial = answer.serial == Answer::Serial::checked   ? "checked"
                         : answer.serial == Answer::Serial::skipped ? "skipped"
                         : answer.serial == Answer::Serial::too_many ? "too many transactions"
                         : answer.serial == Answer::Serial::out_of_steps ? "budget"
                                                                     : "interrupted";
    const char* seed_search = !seeds_stopped(answer)                                    ? "complete"
                              : answer.seed_search == Answer::SeedSearch::out_of_steps ? "budget"
                                                                                       : "interrupted";
    output("  \"serial_orders\": {},\n  \"seeds_tried\": {},\n  \"seed_search\": {},\n",
           json_string(serial), answer.seeds_tried, json_string(seed_search));
    if (s.phenomena) {
        std::string totals;
        for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
            totals += fmt::format("{}{}: {}", p > 0 ? ", " : "", json_string(phenomenon_name(phenomenon_at(p))),
                                  json_fraction(answer.phenomenon_totals[p]));
        }
        output("  \"theory\": {{\"conflict_serializable\": {}, \"view_serializable\": {}, \"phenomena\": {{{}}}}},\n",
               json_fraction(answer.conflict_total), answer.view_checked ? json_fraction(answer.view_total) : "null",
               totals);
    } else if (answer.phenomena_too_large) {
        output("  \"theory\": null,\n");
    }
    output("  \"outcomes\": [");
    for (std::size_t row = 0; row < answer.order.size(); row++) {
        std::size_t o = answer.order[row];
        const FoundOutcome& outcome = s.outcomes[o];
        output("{}\n    {{\n", row > 0 ? "," : "");
        output("      \"outcome\": {},\n", json_string(outcome_text(outcome.facts)));
        std::string variables = "[";
        for (std::size_t i = 0; i < outcome.facts.variables.size(); i++) {
            const auto& [name, value] = outcome.facts.variables[i];
            variables += fmt::format("{}{{\"name\": {}, \"value\": {}}}", i > 0 ? ", " : "", json_string(name), value);
        }
        output("      \"variables\": {}],\n", variables);
        output("      \"deadlock\": {},\n      \"error\": {},\n", outcome.facts.deadlocked ? "true" : "false",
               outcome.facts.error ? json_string(outcome.facts.message) : "null");
        if (answer.show_level) {
            std::vector<std::string> aborted;
            for (const std::string& name : outcome.facts.aborted) aborted.push_back(json_string(name));
            output("      \"aborted\": [{}],\n", joined(aborted));
            std::vector<std::string> retried;
            for (const auto& [name, retries] : outcome.facts.retried)
                retried.push_back(json_string(name) + ": " + std::to_string(retries));
            output("      \"retries\": {{{}}},\n", joined(retried));
        }
        output("      \"probability\": {},\n      \"percent\": {},\n",
               json_string(fraction_text(answer.probabilities[o], 0)),
               json_string(percent_text(answer.probabilities[o])));
        output("      \"schedules\": {},\n      \"witness\": {},\n", json_string(outcome.schedules.get_str()),
               json_names(scenario, outcome.witness));
        if (answer.seeds[o] >= 0 && !is_utf8(answer.file_name)) {
            // JSON cannot hold the name's bytes: a command with the name replaced would not run.
            output("      \"seed\": {},\n      \"command\": null,\n      \"command_not_given\": {},\n", answer.seeds[o],
                   json_string("the file name is not valid UTF-8: run quorvel -v 3 -r 1 -s " + std::to_string(answer.seeds[o]) +
                               " with the file's own name"));
        } else if (answer.seeds[o] >= 0) {
            output("      \"seed\": {},\n      \"command\": {},\n", answer.seeds[o],
                   json_string(seed_command(answer, answer.seeds[o])));
        } else {
            output("      \"seed\": null,\n      \"command\": null,\n");
        }
        if (answer.serial == Answer::Serial::checked) {
            std::string orders = "[";
            for (std::size_t i = 0; i < answer.serial_orders[o].size(); i++) {
                if (i > 0) orders += ", ";
                orders += json_names(scenario, answer.serial_orders[o][i]);
            }
            // "serializable" is the former name of "same_as_serial", which the playground still reads.
            const char* same = same_as_serial(answer, o) ? "true" : "false";
            output("      \"same_as_serial\": {},\n      \"serializable\": {},\n      \"serial_orders\": {}],\n",
                   same, same, orders);
        } else {
            output("      \"same_as_serial\": null,\n      \"serializable\": null,\n      \"serial_orders\": null,\n");
        }
        if (s.phenomena) print_outcome_theory_json(scenario, answer, o);
        output("      \"deadlocks\": [");
        for (std::size_t i = 0; i < outcome.waits.size(); i++) {
            const mpq_class& p = answer.wait_probabilities[o][i];
            output("{}{{\"waits\": {}, \"probability\": {}, \"percent\": {}}}", i > 0 ? ", " : "",
                   json_string(outcome.waits[i].text), json_string(fraction_text(p, 0)), json_string(percent_text(p)));
        }
        output("]\n    }}");
    }
    output("{}]\n}}\n", answer.order.empty() ? "" : "\n  ");
}

std::string dot_text(const CompiledScenario& scenario, const Answer& answer) {
    static constexpr const char* colours[] = {"#8dd3c7", "#ffffb3", "#bebada", "#fb8072", "#80b1d3", "#fdb462",
                                              "#b3de69", "#fccde5", "#d9d9d9", "#bc80bd", "#ccebc5", "#ffed6f"};
    const SearchResult& s = answer.search;
    std::set<std::pair<std::uint32_t, std::uint32_t>> bold_states;  // witness steps between states
    std::set<std::pair<std::uint32_t, std::uint32_t>> bold_endings;  // state -> outcome
    for (std::size_t o = 0; o < s.outcomes.size(); o++) {
        const auto& states = s.outcomes[o].witness_states;
        for (std::size_t i = 0; i + 1 < states.size(); i++) bold_states.emplace(states[i], states[i + 1]);
        if (!states.empty()) bold_endings.emplace(states.back(), static_cast<std::uint32_t>(o));
    }
    std::string text = "digraph states {\n  rankdir=TB;\n  node [shape=circle, label=\"\", width=0.2];\n";
    text += fmt::format("  s{} [label=\"start\", shape=box];\n", s.initial_state);
    for (std::size_t row = 0; row < answer.order.size(); row++) {
        std::size_t o = answer.order[row];
        std::string label = outcome_text(s.outcomes[o].facts) + "\\n" + probability_text(answer.probabilities[o]);
        std::string escaped;
        for (char c : label) {
            if (c == '"') escaped += '\\';
            escaped += c;
        }
        text += fmt::format("  o{} [shape=box, style=filled, fillcolor=\"{}\", label=\"{}. {}\"];\n", o,
                            colours[row % std::size(colours)], row + 1, escaped);
    }
    for (const GraphEdge& e : s.graph) {
        bool bold = e.to_outcome ? bold_endings.count({e.from, e.to}) != 0 : bold_states.count({e.from, e.to}) != 0;
        std::string attributes;
        if (e.pick >= 0) attributes = "label=\"" + scenario.transactions[static_cast<std::size_t>(e.pick)].name + "\"";
        if (e.to_outcome && e.pick < 0) attributes = "style=dashed";
        if (bold) attributes += std::string(attributes.empty() ? "" : ", ") + "penwidth=3";
        text += fmt::format("  s{} -> {}{} [{}];\n", e.from, e.to_outcome ? "o" : "s", e.to, attributes);
    }
    return text + "}\n";
}

std::string shell_word(const std::string& text) {
    bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_./+-,:=@%").find(c) != std::string_view::npos;
    });
    if (plain) return text;
    std::string word = "'";
    for (char c : text) {
        if (c == '\'') {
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

bool several_files(const std::vector<ExploredRun>& runs) {
    return std::any_of(runs.begin(), runs.end(),
                       [&](const ExploredRun& r) { return r.answer.file_name != runs.front().answer.file_name; });
}

// The outcomes of the runs at one level, by their text, in the order first met (each run's own
// order, run after run): per outcome its probability in each run, empty where not reached.
struct SideBySide {
    Isolation level;
    std::vector<const ExploredRun*> runs;
    std::vector<std::string> outcomes;
    std::vector<std::vector<const mpq_class*>> probabilities;  // by outcome, by run
};

std::vector<SideBySide> side_by_side(const std::vector<ExploredRun>& runs) {
    std::vector<SideBySide> tables;
    for (const ExploredRun& run : runs) {
        auto table = std::find_if(tables.begin(), tables.end(),
                                  [&](const SideBySide& t) { return t.level == run.answer.isolation; });
        if (run.answer.not_run) continue;  // the Summary says so; it has no outcomes to set beside others
        if (table == tables.end()) {
            tables.push_back(SideBySide{run.answer.isolation, {}, {}, {}});
            table = tables.end() - 1;
        }
        table->runs.push_back(&run);
    }
    for (SideBySide& table : tables) {
        for (std::size_t r = 0; r < table.runs.size(); r++) {
            const Answer& answer = table.runs[r]->answer;
            for (std::size_t o : answer.order) {
                std::string text = outcome_text(answer.search.outcomes[o].facts);
                auto place = std::find(table.outcomes.begin(), table.outcomes.end(), text);
                if (place == table.outcomes.end()) {
                    table.outcomes.push_back(text);
                    table.probabilities.emplace_back(table.runs.size(), nullptr);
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
    const std::vector<const mpq_class*>& row = table.probabilities[o];
    for (std::size_t r = 0; r < row.size(); r++) {
        if (row[r] == nullptr && !complete(table.runs[r]->answer)) return false;
    }
    return std::count_if(row.begin(), row.end(), [](const mpq_class* p) { return p != nullptr; }) == 1;
}

// The runs that stopped before reaching the outcome: it may be in the part they did not explore.
std::vector<std::size_t> not_reached_in_explored_part(const SideBySide& table, std::size_t o) {
    std::vector<std::size_t> runs;
    for (std::size_t r = 0; r < table.runs.size(); r++) {
        if (table.probabilities[o][r] == nullptr && !complete(table.runs[r]->answer)) runs.push_back(r);
    }
    return runs;
}

bool any_partial(const SideBySide& table) {
    return std::any_of(table.runs.begin(), table.runs.end(), [](const ExploredRun* r) { return !complete(r->answer); });
}

// The count of outcomes, and for a run that stopped where and how much is left:
// "3 (stopped at max-states: 37.000% unexplored)".
std::string outcomes_cell(const Answer& answer) {
    std::string count = std::to_string(answer.search.outcomes.size());
    if (complete(answer)) return count;
    const char* where = answer.search.end == SearchEnd::interrupted ? "interrupted" : stop_text(answer.search.end);
    return count + " (" + (answer.search.end == SearchEnd::interrupted ? "" : "stopped at ") + where + ": " +
           percent_text(unexplored(answer)) + "% unexplored)";
}

// With the theory, a probability as short as the table allows: the fraction when it is short, "-"
// for 0 (no schedule shows it).
std::string short_probability(const mpq_class& p) {
    if (p == 0) return "-";
    std::string fraction = fraction_text(p, fraction_digits);
    return fraction.empty() ? percent_text(p) + "%" : fraction;
}

bool any_theory(const std::vector<ExploredRun>& runs) {
    return std::any_of(runs.begin(), runs.end(), [](const ExploredRun& r) { return r.answer.search.phenomena; });
}

// A figure of the summary: the fraction when it is short, else the percentage; "0" for 0.
std::string summary_figure(const mpq_class& p) {
    std::string fraction = fraction_text(p, fraction_digits);
    return fraction.empty() ? percent_text(p) + "%" : fraction;
}

constexpr std::size_t summary_width = 100;

// The rows (the first the heading) in blocks of columns, each led by the first column, which
// names the row; right marks the columns aligned right. All in one block when it fits in
// summary_width, else each group of columns (from second_group on, the second) in blocks as
// wide as fit.
void print_wrapped(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right,
                   std::size_t second_group) {
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); c++) widths[c] = std::max(widths[c], row[c].size());
    std::size_t whole = 2 + widths[0];
    for (std::size_t c = 1; c < widths.size(); c++) whole += 2 + widths[c];
    for (std::size_t first = 1; first < widths.size();) {
        std::size_t group_end = whole <= summary_width || first >= second_group ? widths.size() : second_group;
        std::size_t end = first, used = 2 + widths[0];
        while (end < group_end && (end == first || used + 2 + widths[end] <= summary_width)) used += 2 + widths[end++];
        if (first > 1) output("\n");
        for (const auto& row : rows) {
            std::string line = "  " + row[0] + std::string(widths[0] - row[0].size(), ' ');
            for (std::size_t c = first; c < end; c++) {
                std::string pad(widths[c] - row[c].size(), ' ');
                line += "  " + (right[c] ? pad + row[c] : row[c] + (c + 1 < end ? pad : ""));
            }
            output("{}\n", line);
        }
        first = end;
    }
}

void print_summary(const std::vector<ExploredRun>& runs) {
    bool theory = any_theory(runs);
    bool retries = std::any_of(runs.begin(), runs.end(), [](const ExploredRun& r) { return r.program.retries > 0; });
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"#", "File", "Level", "Outcomes", "Serial result", "Aborted", "Deadlock"});
    if (retries) rows.front().push_back("Retried");
    if (theory) {
        rows.front().push_back("Conflict-ser.");
        for (int p = 0; p < PHENOMENON_COUNT; p++) rows.front().push_back(phenomenon_name(phenomenon_at(p)));
    }
    for (const ExploredRun& run : runs) {
        const Answer& a = run.answer;
        if (a.not_run) {
            rows.push_back({std::to_string(rows.size()), a.file_name, isolation_name(a.isolation), "not run: interrupted"});
            rows.back().resize(rows.front().size(), "-");
            continue;
        }
        rows.push_back({std::to_string(rows.size()), a.file_name, isolation_name(a.isolation), outcomes_cell(a),
                        a.serial == Answer::Serial::checked ? summary_figure(serial_probability(a)) : "-",
                        summary_figure(abort_probability(a)), summary_figure(deadlock_probability(a))});
        if (retries) rows.back().push_back(summary_figure(retry_probability(a)));
        if (!theory) continue;
        rows.back().push_back(a.search.phenomena ? summary_figure(a.conflict_total) : "not checked");
        for (int p = 0; p < PHENOMENON_COUNT; p++)
            rows.back().push_back(a.search.phenomena ? short_probability(a.phenomenon_totals[static_cast<std::size_t>(p)]) : "?");
    }
    std::vector<bool> right(rows.front().size(), false);
    right[0] = right[3] = true;
    output("Summary: {} run{}, one row per file and level.\n\n", runs.size(), plural(static_cast<int>(runs.size())));
    print_wrapped(rows, right, retries ? 8 : 7);  // the schedule theory's columns after the run's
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

void print_side_by_side(const SideBySide& table) {
    std::vector<std::string> heads{"Outcome"};
    for (const ExploredRun* run : table.runs) heads.push_back(run->answer.file_name);
    std::vector<std::vector<std::string>> rows{heads};
    for (std::size_t o = 0; o < table.outcomes.size(); o++) {
        std::vector<std::string> row{(only_one(table, o) ? "+ " : "  ") + table.outcomes[o]};
        for (std::size_t r = 0; r < table.runs.size(); r++) {
            const mpq_class* p = table.probabilities[o][r];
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

void print_comparison(const std::vector<ExploredRun>& runs) {
    print_summary(runs);
    if (several_files(runs)) {
        for (const SideBySide& table : side_by_side(runs)) print_side_by_side(table);
    }
    for (const ExploredRun& run : runs) {
        output("\n=== {} ===\n\n", run_title(run));
        if (run.answer.not_run) {
            output("Not run: interrupted.\n");
        } else {
            print_answer(run.program, run.answer);
        }
    }
}

void print_comparison_json(const std::vector<ExploredRun>& runs) {
    output("{{\n  \"summary\": [");
    for (std::size_t r = 0; r < runs.size(); r++) {
        const Answer& a = runs[r].answer;
        if (a.not_run) {
            output("{}\n    {{\"scenario\": {}, \"isolation\": {}, \"not_run\": \"interrupted\"}}", r > 0 ? "," : "",
                   json_string(a.file_name), json_string(isolation_name(a.isolation)));
            continue;
        }
        output("{}\n    {{\"scenario\": {}, \"isolation\": {}, \"outcomes\": {}, \"same_as_serial_probability\": {}, "
               "\"deadlock_probability\": {}, \"abort_probability\": {}, \"retry_probability\": {}",
               r > 0 ? "," : "", json_string(a.file_name), json_string(isolation_name(a.isolation)),
               a.search.outcomes.size(),
               a.serial == Answer::Serial::checked ? json_string(fraction_text(serial_probability(a), 0)) : "null",
               json_string(fraction_text(deadlock_probability(a), 0)),
               json_string(fraction_text(abort_probability(a), 0)), json_string(fraction_text(retry_probability(a), 0)));
        if (a.search.phenomena) {
            std::vector<std::string> phenomena;
            for (int p = 0; p < PHENOMENON_COUNT; p++)
                phenomena.push_back(json_string(phenomenon_name(phenomenon_at(p))) + ": " +
                                    json_string(fraction_text(a.phenomenon_totals[static_cast<std::size_t>(p)], 0)));
            output("\n      , \"conflict_serializable_probability\": {}, \"phenomena\": {{{}}}",
                   json_string(fraction_text(a.conflict_total, 0)), joined(phenomena));
        }
        if (!complete(a)) {
            output(", \"stopped\": {}, \"unexplored_probability\": {}", json_string(stop_text(a.search.end)),
                   json_string(fraction_text(unexplored(a), 0)));
        }
        output("}}");
    }
    output("\n  ],\n  \"side_by_side\": [");
    if (several_files(runs)) {
        std::vector<SideBySide> tables = side_by_side(runs);
        for (std::size_t t = 0; t < tables.size(); t++) {
            const SideBySide& table = tables[t];
            std::vector<std::string> files;
            for (const ExploredRun* run : table.runs) files.push_back(json_string(run->answer.file_name));
            output("{}\n    {{\"isolation\": {}, \"scenarios\": [{}], \"outcomes\": [", t > 0 ? "," : "",
                   json_string(isolation_name(table.level)), joined(files));
            for (std::size_t o = 0; o < table.outcomes.size(); o++) {
                std::vector<std::string> probabilities;
                for (const mpq_class* p : table.probabilities[o])
                    probabilities.push_back(p == nullptr ? "null" : json_string(fraction_text(*p, 0)));
                std::vector<std::string> unexplored_in;
                for (std::size_t run : not_reached_in_explored_part(table, o)) unexplored_in.push_back(std::to_string(run));
                output("{}\n      {{\"outcome\": {}, \"probabilities\": [{}], \"only_one\": {}{}}}", o > 0 ? "," : "",
                       json_string(table.outcomes[o]), joined(probabilities), only_one(table, o) ? "true" : "false",
                       unexplored_in.empty() ? "" : ", \"not_reached_in_explored_part\": [" + joined(unexplored_in) + "]");
            }
            output("\n    ]}}");
        }
        output("\n  ");
    }
    output("],\n  \"runs\": [\n");
    for (std::size_t r = 0; r < runs.size(); r++) {
        if (r > 0) output(",\n");
        const Answer& a = runs[r].answer;
        if (a.not_run) {
            output("{{\n  \"scenario\": {},\n  \"isolation\": {},\n  \"not_run\": \"interrupted\"\n}}\n",
                   json_string(a.file_name), json_string(isolation_name(a.isolation)));
        } else {
            print_json(runs[r].program, a);
        }
    }
    output("]\n}}\n");
}
