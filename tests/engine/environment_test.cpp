// Environments: listings, setting in place, growth, lookups in large environments, equality
// as sets, and environments handed out again after they were released.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/environment.hpp"
#include "language/scanner.hpp"
#include "support.hpp"
#include "language/symbols.hpp"

namespace {

// Fills environments from lists of name and value pairs and checks them through both printed
// forms, through lookups by symbol and through comparison. Names are interned to symbols before
// each call, and a variable's position is the order in which it was first set, which the listings
// and find_variable must agree on. The fixture keeps track of the environments it creates and
// releases them after the test. Several tests use a hundred entries or more, so that growth,
// indexed lookups and reuse are covered along with the small cases.
int sym(const std::string& name) { return symbol_intern(name.c_str(), ID); }

using Pairs = std::vector<std::pair<std::string, int>>;

class EnvironmentTest : public testing::Test {
protected:
    // With distinct names, a pair's index in the list becomes its variable's position. The
    // environment is recorded in made and stays owned by the fixture, so tests must not free it
    // directly.
    Environment* make(const Pairs& pairs) {
        Environment* env = new_environment();
        made.push_back(env);
        for (const auto& [name, value] : pairs) set_variable(env, sym(name), value);
        return env;
    }
    // Releases env before the end of the test.
    void release(Environment* env) {
        // Forgotten before it is freed, otherwise TearDown would free it a second time.
        std::erase(made, env);
        free_environment(env);
    }
    void TearDown() override {
        for (Environment* env : made) free_environment(env);
    }
    std::vector<Environment*> made;
};

std::string long_listing(const Environment* env) { return capture([env] { print_environment(env); }); }
std::string one_line(const Environment* env) { return capture([env] { print_variables(env); }); }

TEST_F(EnvironmentTest, ListingsInBothForms) {
    struct Case {
        Pairs pairs;
        const char* long_form;
        const char* line;
    };
    const Case cases[] = {
        {{}, "Environment with 0 variables:\n", "No variables\n"},
        {{{"x", 5}}, "Environment with 1 variable:\n    0. x = 5\n", "1 variable: x = 5\n"},
        {{{"x", 5}, {"y", 7}}, "Environment with 2 variables:\n    0. x = 5\n    1. y = 7\n",
         "2 variables: x = 5, y = 7\n"},
        {{{"env_neg", -12}, {"env_zero", 0}, {"x", 2147483647}},
         "Environment with 3 variables:\n    0. env_neg = -12\n    1. env_zero = 0\n    2. x = 2147483647\n",
         "3 variables: env_neg = -12, env_zero = 0, x = 2147483647\n"},
    };
    for (const Case& c : cases) {
        const Environment* env = make(c.pairs);
        EXPECT_EQ(long_listing(env), c.long_form);
        EXPECT_EQ(one_line(env), c.line);
    }
}

TEST_F(EnvironmentTest, SettingAnExistingVariableChangesItInPlace) {
    Environment* env = make({{"x", 5}, {"y", 7}});
    set_variable(env, sym("x"), -3);
    EXPECT_EQ(get_variable(env, sym("x")), -3);
    EXPECT_EQ(get_variable(env, sym("y")), 7);
    // x keeps position 0 after the new value; a removal followed by an insertion would have put it
    // behind y.
    EXPECT_EQ(find_variable(env, sym("x")), 0);
    EXPECT_EQ(find_variable(env, sym("y")), 1);
    EXPECT_EQ(one_line(env), "2 variables: x = -3, y = 7\n");
    EXPECT_EQ(long_listing(env), "Environment with 2 variables:\n    0. x = -3\n    1. y = 7\n");
}

TEST_F(EnvironmentTest, LookingUpAMissingVariableCreatesNothing) {
    Environment* env = make({{"x", 5}});
    EXPECT_EQ(find_variable(env, sym("env_missing")), -1);
    EXPECT_EQ(one_line(env), "1 variable: x = 5\n");
}

TEST_F(EnvironmentTest, GettingAMissingVariableIsFatal) {
    const Environment* env = make({{"x", 5}});
    int missing = sym("env_nosuch");
    // The call ends the process, so googletest runs it in a child and matches the error output
    // against a regular expression, hence the escaped asterisks. The environment here stays
    // usable.
    EXPECT_EXIT(get_variable(env, missing), testing::ExitedWithCode(1),
                "\\*\\*\\* Quorvel error: No such variable: env_nosuch\n");
    const Environment* empty = make({});
    EXPECT_EXIT(get_variable(empty, sym("x")), testing::ExitedWithCode(1), "No such variable: x\n");
}

// Through every growth (9th, 33rd, 129th entry) and past the size from which lookups are
// indexed, every variable keeps its position and value.
TEST_F(EnvironmentTest, GrowingKeepsEveryEntryInPlace) {
    Environment* env = make({});
    const int count = 300;
    std::vector<int> symbols;
    for (int i = 0; i < count; i++) {
        symbols.push_back(sym("env_g" + std::to_string(i)));
        set_variable(env, symbols.back(), i * 7 - 1000);
        // After each insertion the first, a middle and the newest entry are checked, so a growth
        // step that loses or moves data is reported at the size where it happened. For i = 200, j
        // is 0, 100 and 200, with values -1000, -300 and 400.
        for (int j : {0, i / 2, i}) {
            ASSERT_EQ(find_variable(env, symbols[static_cast<std::size_t>(j)]), j) << "after " << i + 1;
            ASSERT_EQ(get_variable(env, symbols[static_cast<std::size_t>(j)]), j * 7 - 1000) << "after " << i + 1;
        }
        // A failed lookup is repeated at each size, so it is tried both before and after lookups
        // become indexed.
        ASSERT_EQ(find_variable(env, sym("env_missing")), -1) << "after " << i + 1;
    }
    // Overwrites every third value once the environment is large: entry 3 goes from -979 to -3,
    // while entry 4 keeps -972. Positions must not change.
    for (int i = 0; i < count; i += 3) set_variable(env, symbols[static_cast<std::size_t>(i)], -i);
    std::string expected = "Environment with 300 variables:\n";
    for (int i = 0; i < count; i++) {
        int value = i % 3 == 0 ? -i : i * 7 - 1000;
        EXPECT_EQ(find_variable(env, symbols[static_cast<std::size_t>(i)]), i);
        EXPECT_EQ(get_variable(env, symbols[static_cast<std::size_t>(i)]), value);
        expected += "    " + std::to_string(i) + ". env_g" + std::to_string(i) + " = " + std::to_string(value) + "\n";
    }
    EXPECT_EQ(long_listing(env), expected);
}

TEST_F(EnvironmentTest, EqualityIsSetEquality) {
    struct Case {
        Pairs a, b;
        int equal;
    };
    const Case cases[] = {
        {{}, {}, 1},
        {{{"x", 1}}, {{"x", 1}}, 1},
        {{{"x", 1}, {"y", 2}}, {{"y", 2}, {"x", 1}}, 1},
        {{{"x", 1}, {"y", 2}}, {{"x", 1}, {"env_z", 2}}, 0},  // same count, another name
        {{{"x", 1}, {"y", 2}}, {{"x", 1}, {"y", 3}}, 0},
        {{{"x", 1}, {"y", 2}}, {{"x", 2}, {"y", 1}}, 0},      // the values swapped
        {{{"x", 1}}, {{"x", 1}, {"y", 2}}, 0},
        {{}, {{"x", 0}}, 0},
    };
    for (const Case& c : cases) {
        const Environment* a = make(c.a);
        const Environment* b = make(c.b);
        EXPECT_EQ(environments_equal(a, b), c.equal) << one_line(a) << one_line(b);
        // Compared in both directions, because a check that only walked the first argument would
        // accept {x = 1} against {x = 1, y = 2}. The last row also shows that an absent variable
        // is not the same as one set to 0.
        EXPECT_EQ(environments_equal(b, a), c.equal) << one_line(b) << one_line(a);
    }
}

// Large environments compare like small ones: in any order, and unequal on one value or name.
TEST_F(EnvironmentTest, LargeEnvironmentsCompareAsSets) {
    const int count = 150;
    Pairs forward, backward, one_value_off, one_name_off;
    for (int i = 0; i < count; i++) forward.emplace_back("env_l" + std::to_string(i), i * i);
    backward.assign(forward.rbegin(), forward.rend());
    one_value_off = backward;
    // Index 75 of the reversed list is env_l74, so a single value in the middle changes from 5476
    // to 5477.
    one_value_off[count / 2].second += 1;
    one_name_off = forward;
    // Only the last name differs; the count and all values stay equal, so the names themselves
    // must be compared.
    one_name_off[count - 1].first = "env_other";
    const Environment* a = make(forward);
    const Environment* b = make(backward);
    EXPECT_EQ(environments_equal(a, b), 1);
    EXPECT_EQ(environments_equal(b, a), 1);
    EXPECT_EQ(environments_equal(a, make(one_value_off)), 0);
    EXPECT_EQ(environments_equal(make(one_value_off), a), 0);
    EXPECT_EQ(environments_equal(a, make(one_name_off)), 0);
    EXPECT_EQ(environments_equal(make(one_name_off), a), 0);
    // Equality ignores order but positions do not: in the reversed environment env_l0 is at 149
    // and env_l149 at 0.
    EXPECT_EQ(find_variable(b, sym("env_l0")), count - 1);
    EXPECT_EQ(find_variable(b, sym(forward[count - 1].first)), 0);
}

// An environment handed out again after a release starts empty, whatever it held before.
TEST_F(EnvironmentTest, ReleasedEnvironmentsComeBackEmpty) {
    const int count = 100;
    Pairs old_pairs, new_pairs;
    for (int i = 0; i < count; i++) {
        old_pairs.emplace_back("env_old" + std::to_string(i), i);
        new_pairs.emplace_back("env_new" + std::to_string(i), i);
    }
    std::vector<Environment*> old_ones;
    // All three are alive at once, so they are three separate environments when they are released
    // together.
    for (int round = 0; round < 3; round++) old_ones.push_back(make(old_pairs));
    for (Environment* env : old_ones) release(env);

    std::vector<Environment*> again;
    for (int round = 0; round < 3; round++) again.push_back(make({}));
    for (Environment* env : again) {
        EXPECT_EQ(one_line(env), "No variables\n");
        EXPECT_EQ(long_listing(env), "Environment with 0 variables:\n");
        // Looks for the old names while the environment is still empty, then again after the
        // refill, when a stale index entry could point at a position that is in use once more.
        for (const auto& [name, value] : old_pairs) ASSERT_EQ(find_variable(env, sym(name)), -1) << name;
        // Refilled with other names, past the indexed size: none of the old names shows through.
        for (const auto& [name, value] : new_pairs) set_variable(env, sym(name), value);
        for (const auto& [name, value] : old_pairs) ASSERT_EQ(find_variable(env, sym(name)), -1) << name;
        for (int i = 0; i < count; i++)
            ASSERT_EQ(find_variable(env, sym(new_pairs[static_cast<std::size_t>(i)].first)), i);
    }
    // Comparison partners with known contents: the refilled environments must equal the one with
    // the same pairs and differ from the one holding what they held before.
    const Environment* new_ones = make(new_pairs);
    const Environment* old_one = make(old_pairs);
    for (const Environment* env : again) {
        EXPECT_EQ(environments_equal(env, new_ones), 1);
        EXPECT_EQ(environments_equal(env, old_one), 0);
        EXPECT_EQ(environments_equal(old_one, env), 0);
    }
    // A small environment after a large one: its few entries only.
    Environment* small = make({{"env_old5", 50}, {"x", 1}});
    // env_old5 was 5 in the large environments and is 50 here, so a value carried over would be
    // visible in the listing.
    EXPECT_EQ(one_line(small), "2 variables: env_old5 = 50, x = 1\n");
    EXPECT_EQ(find_variable(small, sym("env_old6")), -1);
}

}  // namespace
