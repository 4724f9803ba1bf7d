/*
 * Renders finished database runs beside the model's answer, as text or as JSON. Both forms take
 * their comparison from compare_with_model, which first collects pairs of figures and then judges
 * each pair in one last pass. Outcomes are matched by their text, because each answer holds its
 * own list of them. Probabilities and means stay exact fractions until they are printed, so a
 * difference is never a matter of rounding. The text form works from the list twice, once to
 * measure the columns and once to print them.
 */
#include "database/database_report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "console/json.hpp"
#include "console/output.hpp"
#include "engine/isolation.hpp"
#include "explore/exact.hpp"
#include "explore/report.hpp"

namespace {

// An empty fraction leaves the percentage alone; otherwise both stand, so that 1/4 reads as the
// fraction with its percentage in brackets.
std::string share_text(const mpq_class& p) {
    std::string fraction = fraction_text(p, 40);
    return fraction.empty() ? percent_text(p) + "%" : fraction + " (" + percent_text(p) + "%)";
}

// A mean as the fraction and its decimal: "3/8 (0.375)".
std::string mean_text(const mpq_class& mean) {
    // percent_text scales by 100, so the mean is divided by 100 first: 3/8 goes in as 3/800 and
    // comes out as 0.375.
    std::string decimal = percent_text(mean / 100);
    std::string fraction = fraction_text(mean, 40);
    return fraction.empty() ? decimal : fraction + " (" + decimal + ")";
}

// Retries are a mean and can exceed 1, so they must not be shown as a percentage; the other kinds
// are shares of all runs.
std::string figure_text(const std::string& kind, const mpq_class& value) {
    return kind == "retries" ? mean_text(value) : share_text(value);
}

// The probability of the outcome with this text in the answer, 0 when it has none.
mpq_class outcome_probability(const Answer& answer, const std::string& text) {
    // The position in outcomes is also the position in probabilities, so one index serves both.
    for (std::size_t o = 0; o < answer.search.outcomes.size(); o++)
        if (outcome_text(answer.search.outcomes[o].facts) == text) return answer.probabilities[o];
    return 0;
}

// The expected number of retries: each outcome's probability times its retries, added up. Outcomes
// with probability 1/4 and 2 retries, and 1/2 and 1 retry, give 1/2 + 1/2 = 1. An outcome that
// doesn't list the transaction adds nothing.
mpq_class retries_in_model(const Answer& answer, const std::string& name) {
    mpq_class mean = 0;
    for (std::size_t o = 0; o < answer.search.outcomes.size(); o++)
        for (const auto& [retried, retries] : answer.search.outcomes[o].facts.retried)
            if (retried == name) mean += answer.probabilities[o] * retries;
    return mean;
}

// Adds the probabilities of the outcomes that list the transaction as aborted. Each outcome counts
// once at most, so the sum stays a probability.
mpq_class aborted_in_model(const Answer& answer, const std::string& name) {
    mpq_class sum = 0;
    for (std::size_t o = 0; o < answer.search.outcomes.size(); o++) {
        const std::vector<std::string>& aborted = answer.search.outcomes[o].facts.aborted;
        if (std::find(aborted.begin(), aborted.end(), name) != aborted.end()) sum += answer.probabilities[o];
    }
    return sum;
}

// Gathers the texts of both sides in their own order, the database's first, and keeps the first
// appearance of each. An outcome that only one side reached still gets a row, with 0 on the other
// side. The agreement keeps its default here until compare_with_model sets it.
void add_outcomes(const DatabaseRun& run, std::vector<ComparedFigure>& figures) {
    const Answer& database = run.answer;
    const Answer& model = run.model.answer;
    std::vector<std::string> texts;
    for (const Answer* side : {&database, &model})
        for (std::size_t o : side->order) {
            std::string text = outcome_text(side->search.outcomes[o].facts);
            if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
        }
    for (const std::string& text : texts)
        figures.push_back({"outcome", text, outcome_probability(database, text), outcome_probability(model, text)});
}

void add_theory(const DatabaseRun& run, std::vector<ComparedFigure>& figures) {
    const Answer& database = run.answer;
    const Answer& model = run.model.answer;
    // Without the phenomena of both sides there is nothing to set side by side, so the verdicts
    // are left out as well, rather than shown against a meaningless figure.
    if (!database.search.phenomena || !model.search.phenomena) return;
    figures.push_back({"conflict-serializable", "", database.conflict_total, model.conflict_total});
    if (database.view_checked && model.view_checked)
        figures.push_back({"view-serializable", "", database.view_total, model.view_total});
    // A phenomenon that neither side shows is dropped; one that a single side shows stays, since
    // that is a difference worth seeing.
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
        if (database.phenomenon_totals[p] == 0 && model.phenomenon_totals[p] == 0) continue;
        figures.push_back({"phenomenon", phenomenon_name(static_cast<Phenomenon>(p)), database.phenomenon_totals[p],
                           model.phenomenon_totals[p]});
    }
}

// Finds the phenomenon again from its name, because a compared figure carries only the text. A
// name that matches none gives an empty string.
std::string plain_name(const std::string& name) {
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++)
        if (name == phenomenon_name(static_cast<Phenomenon>(p))) return phenomenon_plain_name(static_cast<Phenomenon>(p));
    return "";
}

// The two verdicts have an empty label, so their kind serves as the label.
std::string figure_label(const ComparedFigure& figure) {
    if (figure.kind == "outcome") return figure.label;
    if (figure.kind == "phenomenon") return figure.label + " (" + plain_name(figure.label) + ")";
    if (figure.kind == "aborted") return figure.label + " aborted";
    if (figure.kind == "retries") return figure.label + "'s retries, on average";
    return figure.kind;
}

void print_transactions(const DatabaseRun& run) {
    output("\nWhat {} made each transaction do:\n", database_level_name(run.level));
    for (const TransactionShare& share : run.transactions) {
        output("  {}: blocked {}, aborted {}", share.name, share_text(share.blocked), share_text(share.aborted));
        // The retries appear only when the program allows some; the JSON form writes them in
        // either case.
        if (run.program.retries > 0) output(", retries {} on average", mean_text(share.retries));
        output("\n");
        for (const std::string& text : share.abort_texts) output("    aborted by: {}\n", text);
    }
    output("  (blocked: it waited at least once; the database ran {} distinct steps)\n", run.statements);
}

// Whether the two agree is known only when both runs were followed to their end: a stopped
// run's figures are those of the part it explored.
void print_agreement(const DatabaseRun& run, std::size_t differences) {
    // Only a search that ended as complete has final figures; any other end makes them partial.
    bool database_whole = run.answer.search.end == SearchEnd::complete;
    bool model_whole = run.model.answer.search.end == SearchEnd::complete;
    const char* stopped = !database_whole && !model_whole ? "Both runs stopped before their end"
                          : !database_whole               ? "The database's run stopped before its end"
                          : !model_whole                  ? "The model's run stopped before its end"
                                                          : nullptr;
    // With both runs whole and some figures different, none of these branches prints: the marks
    // and the count of differences above have already said so.
    if (stopped != nullptr && differences > 0)
        output("\n  {}: the figures are those of the explored part,\n  so the two differ, but where else "
               "is not known.\n",
               stopped);
    else if (stopped != nullptr)
        output("\n  {}: the figures are those of the explored part,\n  so whether the database and the model agree "
               "is not known.\n",
               stopped);
    else if (differences == 0)
        output("\n  The database and the model agree on every figure.\n");
}

void print_side_by_side(const DatabaseRun& run) {
    const char* model = isolation_name(run.model.answer.isolation);
    std::vector<ComparedFigure> figures = compare_with_model(run);
    std::vector<std::string> left, right;
    // The widths start from the two headings and grow with the figures, so the headings line up
    // even over shorter columns.
    std::size_t left_width = std::string(database_level_name(run.level)).size(), right_width = std::string(model).size();
    for (const ComparedFigure& figure : figures) {
        left.push_back(figure_text(figure.kind, figure.database));
        right.push_back(figure_text(figure.kind, figure.model));
        left_width = std::max(left_width, left.back().size());
        right_width = std::max(right_width, right.back().size());
    }
    // The heading spells out the explorer command for the model's side, with the deadlock and
    // retry options only where the model's program has them set.
    output("\nBeside the model's {} (quorvel-explore --isolation {}{}{} {}):\n\n", model, model,
           run.model.program.abort_deadlock_victims ? " --on-deadlock abort" : "",
           run.model.program.retries > 0 ? fmt::format(" --retries {}", run.model.program.retries) : "",
           shell_word(run.answer.file_name));
    // The four spaces match the rows below, where two spaces, the mark and one more space come
    // before the first column.
    output("    {:<{}}  {}\n", database_level_name(run.level), left_width, model);
    std::size_t differences = 0, not_known = 0;
    for (std::size_t f = 0; f < figures.size(); f++) {
        // The two counts are kept apart: a figure that is not known is no evidence of a
        // difference, and only real differences reach print_agreement.
        differences += figures[f].agreement == Agreement::differs ? 1 : 0;
        not_known += figures[f].agreement == Agreement::not_known ? 1 : 0;
        const char* mark = figures[f].agreement == Agreement::differs ? "*" : figures[f].agreement == Agreement::not_known ? "?" : " ";
        output("  {} {:<{}}  {:<{}}  {}\n", mark, left[f], left_width, right[f], right_width, figure_label(figures[f]));
    }
    if (differences > 0 || not_known > 0) output("\n");
    if (differences > 0)
        output("  * differs: {} figure{} of {}\n", differences, plural(static_cast<int>(differences)), figures.size());
    if (not_known > 0)
        output("  ? not known: {} figure{} of {} (a stopped run's figure is a lower bound)\n", not_known,
               plural(static_cast<int>(not_known)), figures.size());
    print_agreement(run, differences);
}

void print_run(const DatabaseRun& run) {
    output("Database: {}, {} ({}).\n\n", database_level_name(run.level), run.version, database_level_setup(run.level));
    print_answer(run.program, run.answer);
    print_transactions(run);
    print_side_by_side(run);
}

// A mean as its fraction and, beside it under NAME_decimal, its decimal as the text gives it.
void mean_members(JsonWriter& json, const std::string& name, const mpq_class& mean) {
    json.key(name);
    json.string(fraction_text(mean, 0));
    json.key(name + "_decimal");
    json.string(percent_text(mean / 100));
}

void transactions_json(JsonWriter& json, const DatabaseRun& run) {
    json.key("transactions");
    json.begin_array(JsonLayout::on_lines);
    for (const TransactionShare& share : run.transactions) {
        json.begin_object();
        json.key("name");
        json.string(share.name);
        probability_members(json, "blocked_probability", "blocked_percent", share.blocked);
        probability_members(json, "aborted_probability", "aborted_percent", share.aborted);
        mean_members(json, "mean_retries", share.retries);
        // The array is written even when it is empty, so a reader finds the same members for each
        // transaction.
        json.key("abort_errors");
        json.begin_array();
        for (const std::string& text : share.abort_texts) json.string(text);
        json.end_array();
        json.end_object();
    }
    json.end_array();
}

void side_by_side_json(JsonWriter& json, const DatabaseRun& run) {
    json.key("side_by_side");
    json.begin_array(JsonLayout::on_lines);
    for (const ComparedFigure& figure : compare_with_model(run)) {
        json.begin_object();
        json.key("kind");
        json.string(figure.kind);
        json.key("label");
        json.string(figure.label);
        // The members depend on the kind: a mean has a decimal beside it, a probability a
        // percentage. A reader has to look at the kind first.
        if (figure.kind == "retries") {
            mean_members(json, "database", figure.database);
            mean_members(json, "model", figure.model);
        } else {
            probability_members(json, "database", "database_percent", figure.database);
            probability_members(json, "model", "model_percent", figure.model);
        }
        // Two booleans carry the three states of agreement. Both false means the same; they are
        // never both true.
        json.key("differs");
        json.boolean(figure.agreement == Agreement::differs);
        json.key("not_known");
        json.boolean(figure.agreement == Agreement::not_known);
        json.end_object();
    }
    json.end_array();
}

void run_json(JsonWriter& json, const DatabaseRun& run) {
    json.begin_object(JsonLayout::on_lines);
    json.key("engine");
    json.string(engine_name(level_engine(run.level)));
    json.key("level");
    json.string(database_level_name(run.level));
    json.key("version");
    json.string(run.version);
    json.key("model_level");
    json.string(isolation_name(run.model.answer.isolation));
    json.key("statements");
    json.unsigned_integer(run.statements);
    transactions_json(json, run);
    side_by_side_json(json, run);
    // The full answers follow the comparison, each written with its own program, since the model's
    // run carries a separate one.
    json.key("database");
    answer_json(json, run.program, run.answer);
    json.key("model");
    answer_json(json, run.model.program, run.model.answer);
    json.end_object();
}

}  // namespace

// Two whole runs are compared exactly. With one stopped, its figure is a lower bound: a stopped
// 1/3 against a whole 1/4 already differs, while a stopped 1/5 may still grow to 1/4 and is not
// known. Even equal figures are not known then, because the stopped one may grow further. With
// both stopped nothing can be concluded.
Agreement agreement_of(const mpq_class& database, const mpq_class& model, bool database_whole, bool model_whole) {
    if (database_whole && model_whole) return database == model ? Agreement::same : Agreement::differs;
    if (database_whole != model_whole) {
        const mpq_class& stopped = database_whole ? model : database;
        const mpq_class& whole = database_whole ? database : model;
        if (stopped > whole) return Agreement::differs;
    }
    return Agreement::not_known;
}

// The order in which figures are added is the order in which both forms print them. The
// transactions' figures on the database's side were measured in the run, while the model's are
// summed from its outcomes.
std::vector<ComparedFigure> compare_with_model(const DatabaseRun& run) {
    std::vector<ComparedFigure> figures;
    add_outcomes(run, figures);
    add_theory(run, figures);
    for (const TransactionShare& share : run.transactions)
        figures.push_back({"aborted", share.name, share.aborted, aborted_in_model(run.model.answer, share.name)});
    if (run.program.retries > 0)
        for (const TransactionShare& share : run.transactions)
            figures.push_back({"retries", share.name, share.retries, retries_in_model(run.model.answer, share.name)});
    // Whether a run is whole holds for all its figures, so it is read once and the agreement is
    // set after the list is complete.
    bool database_whole = run.answer.search.end == SearchEnd::complete;
    bool model_whole = run.model.answer.search.end == SearchEnd::complete;
    for (ComparedFigure& figure : figures)
        figure.agreement = agreement_of(figure.database, figure.model, database_whole, model_whole);
    return figures;
}

void print_database_runs(const std::vector<DatabaseRun>& runs) {
    for (std::size_t r = 0; r < runs.size(); r++) {
        if (r > 0) output("\n\n");
        print_run(runs[r]);
    }
}

// A single run is written as a bare object, while several, or none, go into a "runs" array. A
// reader must accept both shapes.
void print_database_runs_json(const std::vector<DatabaseRun>& runs) {
    JsonWriter json(JsonWriter::Spacing::readable);
    if (runs.size() == 1) {
        run_json(json, runs.front());
    } else {
        json.begin_object(JsonLayout::on_lines);
        json.key("runs");
        json.begin_array(JsonLayout::on_lines);
        for (const DatabaseRun& run : runs) run_json(json, run);
        json.end_array();
        json.end_object();
    }
    json.text += '\n';
    json.flush_to_output();
}
