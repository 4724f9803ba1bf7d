/*
 * Turns a list of verdicts into console text or a JSON document, with a score, a maximum and one
 * test per expectation. Both writers walk the verdicts by index and take the name and points from
 * the expectation at the same index, so the two lists must have the same length and order, as
 * judge() makes them. Points are all or nothing: a failed expectation scores 0 but still counts
 * toward the maximum.
 */
#include "check/grade.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "console/json.hpp"
#include "engine/isolation.hpp"

namespace {

// Exactly 1 takes the singular: 1 point, but 0 points and 0.5 points.
std::string points_text(double points) { return fmt::format("{} point{}", points, points == 1 ? "" : "s"); }

// A failure's evidence, or what a pass found nothing against.
std::string test_output(const Verdict& verdict) { return verdict.passed ? "Passed.\n" : "Failed.\n" + verdict.output; }

}  // namespace

// An empty list of verdicts counts as passed.
bool all_passed(const std::vector<Verdict>& verdicts) {
    return std::all_of(verdicts.begin(), verdicts.end(), [](const Verdict& v) { return v.passed; });
}

std::string grade_text(const Expectations& expectations, const std::vector<Verdict>& verdicts, const std::string& scenario_file) {
    std::string text = "Checking '" + scenario_file + "' against '" + expectations.file_name + "':\n\n";
    double score = 0, most = 0;
    int passed = 0;
    for (std::size_t i = 0; i < verdicts.size(); i++) {
        const Expectation& e = expectations.list[i];
        const Verdict& verdict = verdicts[i];
        double got = verdict.passed ? e.points : 0;
        text += fmt::format("{}  {}: {} of {}\n", verdict.passed ? "PASS" : "FAIL", e.name, got, points_text(e.points));
        if (!verdict.passed) {
            // Indents the evidence line by line, keeping each newline. The output must end with a
            // newline, as the judging code writes it: if find met none, begin would wrap to 0 and
            // the loop would start over.
            for (std::size_t begin = 0; begin < verdict.output.size();) {
                std::size_t end = verdict.output.find('\n', begin);
                text += "      " + verdict.output.substr(begin, end - begin + 1);
                begin = end + 1;
            }
        }
        score += got;
        most += e.points;
        passed += verdict.passed ? 1 : 0;
    }
    text += fmt::format("\n{} of {} expectation{} passed: {} of {}.\n", passed, verdicts.size(), verdicts.size() == 1 ? "" : "s",
                        score, points_text(most));
    return text;
}

std::string grade_json(const Expectations& expectations, const std::vector<Verdict>& verdicts) {
    JsonWriter json;
    // The totals stand before the tests in the object, so they are summed in a pass of their own
    // before anything is written.
    double score = 0, most = 0;
    for (std::size_t i = 0; i < verdicts.size(); i++) {
        score += verdicts[i].passed ? expectations.list[i].points : 0;
        most += expectations.list[i].points;
    }
    json.begin_object();
    json.key("score");
    json.number(score);
    json.key("max_score");
    json.number(most);
    json.key("tests");
    json.begin_array();
    for (std::size_t i = 0; i < verdicts.size(); i++) {
        const Expectation& e = expectations.list[i];
        json.begin_object();
        json.key("name");
        json.string(e.name);
        json.key("score");
        json.number(verdicts[i].passed ? e.points : 0);
        json.key("max_score");
        json.number(e.points);
        json.key("status");
        json.string(verdicts[i].passed ? "passed" : "failed");
        json.key("output");
        // On a pass the lines that the judging wrote, such as a probability found, give way to a
        // fixed text.
        json.string(test_output(verdicts[i]));
        json.key("witnesses");
        json.begin_array();
        for (const Witness& witness : verdicts[i].witnesses) {
            json.begin_object();
            json.key("title");
            json.string(witness.title);
            json.key("isolation");
            json.string(isolation_name(witness.level));
            json.key("schedule");
            json.begin_array();
            for (const std::string& name : witness.schedule) json.string(name);
            json.end_array();
            json.end_object();
        }
        json.end_array();
        json.end_object();
    }
    json.end_array();
    json.end_object();
    json.text += '\n';
    return json.text;
}
