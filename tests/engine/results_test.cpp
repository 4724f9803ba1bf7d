// The result tally. It lives for the whole process and other tests add to it, so every check
// here is a difference: the outcomes a test records are new ones (their names are its own, and
// a '$' in a name stands for a tag that changes each time a test starts, so that repeated runs
// stay new too) and come out first, newest first, before everything that was there already.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "engine/environment.hpp"
#include "engine/results.hpp"
#include "language/scanner.hpp"
#include "support.hpp"
#include "language/symbols.hpp"

namespace {

int generation = 0;  // counts the tests started

// text with every '$' replaced by this test's tag.
std::string tagged(const std::string& text) {
    std::string tag = "_" + std::to_string(generation) + "_", result;
    for (char c : text) result += c == '$' ? tag : std::string(1, c);
    return result;
}

int sym(const std::string& name) { return symbol_intern(tagged(name).c_str(), ID); }

Environment* outcome(const std::vector<std::pair<std::string, int>>& pairs) {
    Environment* env = new_environment();
    for (const auto& [name, value] : pairs) set_variable(env, sym(name), value);
    return env;
}

struct Tally {
    int count = -1;
    std::string lines;  // everything after the heading
};

Tally tally() {
    std::string text = capture(print_results);
    std::size_t end = text.find('\n');
    std::string heading = text.substr(0, end);
    Tally t;
    t.lines = text.substr(end + 1);
    if (heading == "There was 1 result:") {
        t.count = 1;
    } else {
        const std::string before = "There were ", after = " different results:";
        if (heading.rfind(before, 0) == 0 && heading.size() > before.size() + after.size() &&
            heading.compare(heading.size() - after.size(), after.size(), after) == 0)
            t.count = std::stoi(heading.substr(before.size()));
        EXPECT_NE(t.count, 1) << heading;
    }
    EXPECT_GE(t.count, 0) << "heading: " << heading;
    return t;
}

std::string heading(int count) {
    return count == 1 ? "There was 1 result:\n" : "There were " + std::to_string(count) + " different results:\n";
}

// The whole summary after recording, given the summary before and the new lines in front.
std::string expected_after(const Tally& before, int nr_new, const std::string& new_lines) {
    return heading(before.count + nr_new) + tagged(new_lines) + before.lines;
}

std::string summary() { return capture(print_results); }

class ResultsTest : public testing::Test {
protected:
    void SetUp() override { generation++; }
};

TEST_F(ResultsTest, TwoOutcomesNewestFirst) {
    Tally before = tally();
    const char* runs = "ccdcdccdcc";  // clean x = 2, y = 2 first; deadlocked x = 1, y = 0 later
    for (const char* r = runs; *r != '\0'; r++) {
        if (*r == 'c')
            record_result(outcome({{"rt_x$", 2}, {"rt_y$", 2}}), 0);
        else
            record_result(outcome({{"rt_x$", 1}, {"rt_y$", 0}}), 1);
    }
    EXPECT_EQ(summary(), expected_after(before, 2,
                                        "3 times: *** Deadlock! *** 2 variables: rt_x$ = 1, rt_y$ = 0\n"
                                        "*** Deadlock! ***\n"
                                        "7 times: 2 variables: rt_x$ = 2, rt_y$ = 2\n"));
}

TEST_F(ResultsTest, OneRunIsOneTime) {
    Tally before = tally();
    record_result(outcome({{"rt_once$", 5}}), 0);
    EXPECT_EQ(summary(), expected_after(before, 1, "1 time: 1 variable: rt_once$ = 5\n"));
    record_result(outcome({{"rt_once_dead$", 5}}), 1);
    EXPECT_EQ(summary(), expected_after(before, 2,
                                        "1 time: *** Deadlock! *** 1 variable: rt_once_dead$ = 5\n*** Deadlock! ***\n"
                                        "1 time: 1 variable: rt_once$ = 5\n"));
}

TEST_F(ResultsTest, OrderOfTheVariablesDoesNotCount) {
    Tally before = tally();
    record_result(outcome({{"rt_a$", 1}, {"rt_b$", 2}, {"rt_c$", 3}}), 0);
    record_result(outcome({{"rt_c$", 3}, {"rt_a$", 1}, {"rt_b$", 2}}), 0);
    record_result(outcome({{"rt_b$", 2}, {"rt_c$", 3}, {"rt_a$", 1}}), 0);
    EXPECT_EQ(summary(), expected_after(before, 1, "3 times: 3 variables: rt_a$ = 1, rt_b$ = 2, rt_c$ = 3\n"));
}

TEST_F(ResultsTest, DistinctOutcomes) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> first;
        int first_deadlocked;
        std::vector<std::pair<std::string, int>> second;
        int second_deadlocked;
        const char* lines;  // the second, then the first
    };
    const Case cases[] = {
        {"deadlocked and clean", {{"rt_d$", 4}}, 0, {{"rt_d$", 4}}, 1,
         "1 time: *** Deadlock! *** 1 variable: rt_d$ = 4\n*** Deadlock! ***\n1 time: 1 variable: rt_d$ = 4\n"},
        {"clean and deadlocked", {{"rt_e$", 4}}, 1, {{"rt_e$", 4}}, 0,
         "1 time: 1 variable: rt_e$ = 4\n1 time: *** Deadlock! *** 1 variable: rt_e$ = 4\n*** Deadlock! ***\n"},
        {"same count, other names", {{"rt_n1$", 1}}, 0, {{"rt_n2$", 1}}, 0,
         "1 time: 1 variable: rt_n2$ = 1\n1 time: 1 variable: rt_n1$ = 1\n"},
        {"one value differs", {{"rt_v$", 1}, {"rt_w$", 2}}, 0, {{"rt_v$", 1}, {"rt_w$", 3}}, 0,
         "1 time: 2 variables: rt_v$ = 1, rt_w$ = 3\n1 time: 2 variables: rt_v$ = 1, rt_w$ = 2\n"},
        {"values swapped", {{"rt_s$", 1}, {"rt_t$", 2}}, 0, {{"rt_s$", 2}, {"rt_t$", 1}}, 0,
         "1 time: 2 variables: rt_s$ = 2, rt_t$ = 1\n1 time: 2 variables: rt_s$ = 1, rt_t$ = 2\n"},
        {"one more variable", {{"rt_p$", 1}}, 0, {{"rt_p$", 1}, {"rt_q$", 1}}, 0,
         "1 time: 2 variables: rt_p$ = 1, rt_q$ = 1\n1 time: 1 variable: rt_p$ = 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tally before = tally();
        record_result(outcome(c.first), c.first_deadlocked);
        record_result(outcome(c.second), c.second_deadlocked);
        EXPECT_EQ(summary(), expected_after(before, 2, c.lines));
    }
}

// Hundreds of outcomes, among them every pair of values in both places and in both orders of
// insertion: each is found again, none is merged with another, and the listing stays newest first.
TEST_F(ResultsTest, ManyOutcomesStayApart) {
    Tally before = tally();
    std::vector<int> values = {INT_MIN, -1, 0, 1, 2, 3, 7, 100, 65536, INT_MAX};
    auto line = [](int a, int b, int times, bool deadlocked) {
        std::string text = std::to_string(times) + (times == 1 ? " time: " : " times: ");
        if (deadlocked) text += "*** Deadlock! *** ";
        text += "2 variables: rt_ma$ = " + std::to_string(a) + ", rt_mb$ = " + std::to_string(b) + "\n";
        if (deadlocked) text += "*** Deadlock! ***\n";
        return text;
    };
    for (int a : values)
        for (int b : values) record_result(outcome({{"rt_ma$", a}, {"rt_mb$", b}}), 0);
    for (auto a = values.rbegin(); a != values.rend(); ++a)
        for (auto b = values.rbegin(); b != values.rend(); ++b) record_result(outcome({{"rt_mb$", *b}, {"rt_ma$", *a}}), 0);
    for (int a : values) record_result(outcome({{"rt_ma$", a}, {"rt_mb$", a}}), 1);

    std::string lines;
    for (auto a = values.rbegin(); a != values.rend(); ++a) lines += line(*a, *a, 1, true);
    for (auto a = values.rbegin(); a != values.rend(); ++a)
        for (auto b = values.rbegin(); b != values.rend(); ++b) lines += line(*a, *b, 2, false);
    int nr_new = static_cast<int>(values.size() * values.size() + values.size());
    EXPECT_EQ(summary(), expected_after(before, nr_new, lines));
}

// The tally keeps the environment of the first run of an outcome; the one it releases for a
// repeated outcome is handed out again and must not change what the tally shows.
TEST_F(ResultsTest, KeptEnvironmentIsNotTheReleasedOne) {
    Tally before = tally();
    record_result(outcome({{"rt_keep$", 1}}), 0);
    record_result(outcome({{"rt_keep$", 1}}), 0);
    Environment* reused = new_environment();
    set_variable(reused, sym("rt_keep$"), 99);
    set_variable(reused, sym("rt_more$"), 5);
    record_result(reused, 0);
    EXPECT_EQ(summary(), expected_after(before, 2,
                                        "1 time: 2 variables: rt_keep$ = 99, rt_more$ = 5\n"
                                        "2 times: 1 variable: rt_keep$ = 1\n"));
}

// Outcomes of many variables compare as sets too.
TEST_F(ResultsTest, LargeOutcomes) {
    Tally before = tally();
    std::vector<std::pair<std::string, int>> pairs;
    for (int i = 0; i < 80; i++) pairs.emplace_back("rt_big$" + std::to_string(i), i * 3);
    std::vector<std::pair<std::string, int>> reversed(pairs.rbegin(), pairs.rend());
    std::vector<std::pair<std::string, int>> changed = pairs;
    changed[40].second = -1;
    record_result(outcome(pairs), 0);
    record_result(outcome(reversed), 0);
    record_result(outcome(changed), 0);
    record_result(outcome(reversed), 0);
    auto listing = [](const std::vector<std::pair<std::string, int>>& vars) {
        std::string text = "80 variables: ";
        for (std::size_t i = 0; i < vars.size(); i++)
            text += (i ? ", " : "") + vars[i].first + " = " + std::to_string(vars[i].second);
        return text + "\n";
    };
    EXPECT_EQ(summary(), expected_after(before, 2, "1 time: " + listing(changed) + "3 times: " + listing(pairs)));
}

}  // namespace
