#include "database/database_report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "console/json.hpp"
#include "console/output.hpp"
#include "engine/isolation.hpp"
#include "explore/exact.hpp"
#include "explore/report.hpp"

namespace {

std::string share_text(const mpq_class& p) {
    std::string fraction = fraction_text(p, 40);
    return fraction.empty() ? percent_text(p) + "%" : fraction + " (" + percent_text(p) + "%)";
}

std::string json_fraction(const mpq_class& p) { return json_string(fraction_text(p, 0)); }

// The probability of the outcome with this text in the answer, 0 when it has none.
mpq_class outcome_probability(const Answer& answer, const std::string& text) {
    for (std::size_t o = 0; o < answer.search.outcomes.size(); o++)
        if (outcome_text(answer.search.outcomes[o].facts) == text) return answer.probabilities[o];
    return 0;
}

mpq_class aborted_in_model(const Answer& answer, const std::string& name) {
    mpq_class sum = 0;
    for (std::size_t o = 0; o < answer.search.outcomes.size(); o++) {
        const std::vector<std::string>& aborted = answer.search.outcomes[o].facts.aborted;
        if (std::find(aborted.begin(), aborted.end(), name) != aborted.end()) sum += answer.probabilities[o];
    }
    return sum;
}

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
    if (!database.search.phenomena || !model.search.phenomena) return;
    figures.push_back({"conflict-serializable", "", database.conflict_total, model.conflict_total});
    if (database.view_checked && model.view_checked)
        figures.push_back({"view-serializable", "", database.view_total, model.view_total});
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++) {
        if (database.phenomenon_totals[p] == 0 && model.phenomenon_totals[p] == 0) continue;
        figures.push_back({"phenomenon", phenomenon_name(static_cast<Phenomenon>(p)), database.phenomenon_totals[p],
                           model.phenomenon_totals[p]});
    }
}

std::string plain_name(const std::string& name) {
    for (std::size_t p = 0; p < PHENOMENON_COUNT; p++)
        if (name == phenomenon_name(static_cast<Phenomenon>(p))) return phenomenon_plain_name(static_cast<Phenomenon>(p));
    return "";
}

std::string figure_label(const ComparedFigure& figure) {
    if (figure.kind == "outcome") return figure.label;
    if (figure.kind == "phenomenon") return figure.label + " (" + plain_name(figure.label) + ")";
    if (figure.kind == "aborted") return figure.label + " aborted";
    return figure.kind;
}

void print_transactions(const DatabaseRun& run) {
    output("\nWhat {} made each transaction do:\n", database_level_name(run.level));
    for (const TransactionShare& share : run.transactions) {
        output("  {}: blocked {}, aborted {}\n", share.name, share_text(share.blocked), share_text(share.aborted));
        for (const std::string& text : share.abort_texts) output("    aborted by: {}\n", text);
    }
    output("  (blocked: it waited at least once; {} database steps run, replays included)\n", run.statements);
}

void print_side_by_side(const DatabaseRun& run) {
    const char* model = isolation_name(run.model.answer.isolation);
    std::vector<ComparedFigure> figures = compare_with_model(run);
    std::vector<std::string> left, right;
    std::size_t left_width = std::string(database_level_name(run.level)).size(), right_width = std::string(model).size();
    for (const ComparedFigure& figure : figures) {
        left.push_back(share_text(figure.database));
        right.push_back(share_text(figure.model));
        left_width = std::max(left_width, left.back().size());
        right_width = std::max(right_width, right.back().size());
    }
    output("\nBeside the model's {} (quorvel-explore --isolation {}{} {}):\n\n", model, model,
           run.model.program.abort_deadlock_victims ? " --on-deadlock abort" : "", shell_word(run.answer.file_name));
    output("    {:<{}}  {}\n", database_level_name(run.level), left_width, model);
    std::size_t differences = 0;
    for (std::size_t f = 0; f < figures.size(); f++) {
        bool differs = figures[f].database != figures[f].model;
        differences += differs ? 1 : 0;
        output("  {} {:<{}}  {:<{}}  {}\n", differs ? "*" : " ", left[f], left_width, right[f], right_width,
               figure_label(figures[f]));
    }
    if (differences == 0) {
        output("\n  The database and the model agree on every figure.\n");
    } else {
        output("\n  * differs: {} figure{} of {}\n", differences, plural(static_cast<int>(differences)), figures.size());
    }
}

void print_run(const DatabaseRun& run) {
    output("Database: {}, {} ({}).\n\n", database_level_name(run.level), run.version, database_level_setup(run.level));
    print_answer(run.program, run.answer);
    print_transactions(run);
    print_side_by_side(run);
}

void print_run_json(const DatabaseRun& run) {
    output("{{\n\"engine\": {},\n\"level\": {},\n\"version\": {},\n\"model_level\": {},\n\"statements\": {},\n",
           json_string(engine_name(level_engine(run.level))), json_string(database_level_name(run.level)),
           json_string(run.version), json_string(isolation_name(run.model.answer.isolation)), run.statements);
    output("\"transactions\": [");
    for (std::size_t t = 0; t < run.transactions.size(); t++) {
        const TransactionShare& share = run.transactions[t];
        std::string texts;
        for (const std::string& text : share.abort_texts) {
            if (!texts.empty()) texts += ", ";
            texts += json_string(text);
        }
        output("{}\n  {{\"name\": {}, \"blocked_probability\": {}, \"aborted_probability\": {}, \"abort_errors\": [{}]}}",
               t > 0 ? "," : "", json_string(share.name), json_fraction(share.blocked), json_fraction(share.aborted), texts);
    }
    output("{}],\n\"side_by_side\": [", run.transactions.empty() ? "" : "\n");
    std::vector<ComparedFigure> figures = compare_with_model(run);
    for (std::size_t f = 0; f < figures.size(); f++) {
        output("{}\n  {{\"kind\": {}, \"label\": {}, \"database\": {}, \"model\": {}, \"differs\": {}}}", f > 0 ? "," : "",
               json_string(figures[f].kind), json_string(figures[f].label), json_fraction(figures[f].database),
               json_fraction(figures[f].model), figures[f].database != figures[f].model ? "true" : "false");
    }
    output("{}],\n\"database\": ", figures.empty() ? "" : "\n");
    print_json(run.program, run.answer);
    output(",\n\"model\": ");
    print_json(run.model.program, run.model.answer);
    output("}}\n");
}

}  // namespace

std::vector<ComparedFigure> compare_with_model(const DatabaseRun& run) {
    std::vector<ComparedFigure> figures;
    add_outcomes(run, figures);
    add_theory(run, figures);
    for (const TransactionShare& share : run.transactions)
        figures.push_back({"aborted", share.name, share.aborted, aborted_in_model(run.model.answer, share.name)});
    return figures;
}

void print_database_runs(const std::vector<DatabaseRun>& runs) {
    for (std::size_t r = 0; r < runs.size(); r++) {
        if (r > 0) output("\n\n");
        print_run(runs[r]);
    }
}

void print_database_runs_json(const std::vector<DatabaseRun>& runs) {
    if (runs.size() == 1) {
        print_run_json(runs.front());
        return;
    }
    output("{{\"runs\": [\n");
    for (std::size_t r = 0; r < runs.size(); r++) {
        if (r > 0) output(",\n");
        print_run_json(runs[r]);
    }
    output("]}}\n");
}
