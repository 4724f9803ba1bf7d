// What an expectations file reads as: the claims' values, the levels they run at, and the
// fractions in lowest terms. The messages of bad files are tested end to end
// (check/bad_expectations.py).
#include "check/expectations.hpp"

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/compiled.hpp"

namespace {

// Goes through a real file because read_expectations takes a file name. A failed read reports its
// message but does not stop the test, since gtest's ASSERT macros need a function returning void;
// the caller then goes on with whatever was filled in.
Expectations read_text(const std::string& text) {
    // A file of each test's own: the tests may run side by side.
    std::string file_name = testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name() + ".expect";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(file_name) << text;
    Expectations expectations;
    std::string message;
    EXPECT_TRUE(read_expectations(file_name, expectations, message)) << message;
    std::remove(file_name.c_str());
    return expectations;
}

const char* const head = "[[expect]]\nname = \"a\"\npoints = 2.5\n";

TEST(Expectations, FractionsAreExactAndInLowestTerms) {
    struct Case {
        const char* claim;
        Comparison comparison;
        // The last case has numbers of thirty digits, beyond 64 bits, the lower exactly twice the
        // upper, so only exact arithmetic gives 1/2.
        mpq_class value;
    } cases[] = {
        {"probability = { outcome = \"X = 1\", equal = \"2/4\" }", Comparison::equal, mpq_class(1, 2)},
        {"deadlock = { at-most = \"0/7\" }", Comparison::at_most, 0},
        {"deadlock = { at-least = 1 }", Comparison::at_least, 1},
        {"deadlock = \"never\"", Comparison::equal, 0},
        {"phenomenon = { name = \"p4\" }", Comparison::equal, 0},
        {"phenomenon = { name = \"A5B\", at-least = \"123456789012345678901234567890/246913578024691357802469135780\" }",
         Comparison::at_least, mpq_class(1, 2)},
    };
    for (const Case& c : cases) {
        Expectations read = read_text(std::string(head) + c.claim + "\n");
        // Stops here on a wrong count, as list[0] below needs an element.
        ASSERT_EQ(read.list.size(), 1u) << c.claim;
        EXPECT_EQ(read.list[0].fraction.comparison, c.comparison) << c.claim;
        // GMP's equality compares numerators and denominators as they stand, so 2/4 left unreduced
        // would not equal 1/2.
        EXPECT_TRUE(read.list[0].fraction.value == c.value) << c.claim << ": " << read.list[0].fraction.value.get_str();
        EXPECT_EQ(read.list[0].points, 2.5);
    }
}

TEST(Expectations, PhenomenaAreNamedInAnyCase) {
    Expectations read = read_text(std::string(head) + "phenomenon = { name = \"g-SINGLE\" }\n");
    EXPECT_EQ(read.list[0].phenomenon, G_SINGLE);
    EXPECT_EQ(read.list[0].kind, ClaimKind::phenomenon);
}

TEST(Expectations, EachClaimRunsAtItsOwnLevelOrTheFilesOrTheWeakest) {
    // The line at the top of the file sets snapshot for the first claim; the second names none
    // itself and keeps it. own_level tells the two apart.
    Expectations file_level = read_text("level = \"snapshot\"\n" + std::string(head) + "deadlock = \"never\"\n" + head +
                                        "level = \"none\"\ndeadlock = \"never\"\n");
    EXPECT_EQ(file_level.list[0].settings.level, Isolation::snapshot);
    EXPECT_FALSE(file_level.list[0].own_level);
    EXPECT_EQ(file_level.list[1].settings.level, Isolation::none);
    EXPECT_TRUE(file_level.list[1].own_level);

    // Neither the first claim nor the file names a level here, yet read_committed is expected: the
    // level that weakest-level names in the third claim, further down.
    Expectations weakest = read_text(std::string(head) + "deadlock = \"never\"\n" + head + "level = \"none\"\ndeadlock = \"never\"\n" +
                                     head + "weakest-level = \"read-committed\"\n");
    EXPECT_EQ(weakest.list[0].settings.level, Isolation::read_committed);
    EXPECT_EQ(weakest.list[1].settings.level, Isolation::none);
    EXPECT_EQ(weakest.list[2].weakest, Isolation::read_committed);
}

TEST(Expectations, OutcomeTextsSplitIntoTheirParts) {
    Expectations read = read_text(std::string(head) + "outcomes = { excludes = [\"A = 1, B = -2, deadlock\", \"T2 aborted\"] }\n");
    const Expectation& e = read.list[0];
    EXPECT_EQ(e.set, SetClaim::excludes);
    ASSERT_EQ(e.outcomes.size(), 2u);
    // The parts lose the blanks around the commas but keep their inner text. The parentheses
    // around the vector keep the preprocessor from splitting the macro's arguments at its commas.
    EXPECT_EQ(e.outcomes[0].parts, (std::vector<std::string>{"A = 1", "B = -2", "deadlock"}));
    EXPECT_EQ(e.outcomes[1].parts, (std::vector<std::string>{"T2 aborted"}));
    EXPECT_EQ(e.outcomes[0].line, 4);
    EXPECT_EQ(e.outcomes[0].key, "outcomes.excludes");
}

TEST(Expectations, SchedulesLocksAndWorkKeepTheirValues) {
    // Five claims in one file, checked by index, so the list must keep the order of the file.
    Expectations read = read_text(std::string(head) + "schedule = { steps = \"T1 T2\", phenomenon = \"P1\" }\n" + head +
                                  "locks = { at-most = 3 }\n" + head + "same-work-as = \"original.scn\"\n" + head +
                                  "serial = \"every-committed\"\n" + head + "warnings = [\"w\"]\n");
    EXPECT_EQ(read.list[0].steps, "T1 T2");
    EXPECT_EQ(read.list[0].phenomenon, P1);
    EXPECT_TRUE(read.list[0].outcomes.empty());
    EXPECT_EQ(read.list[1].most_locks, 3);
    EXPECT_EQ(read.list[2].original, "original.scn");
    EXPECT_TRUE(read.list[3].committed_only);
    EXPECT_EQ(read.list[4].warnings, std::vector<std::string>{"w"});
}

}  // namespace
