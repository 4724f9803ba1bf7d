// The table-driven reader of a command line: how an argument becomes a file name, a flag or an
// option with its value, and which message a bad command line gets (the first bad argument's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/command_line.hpp"

namespace {

struct Settings {
    bool quiet = false;
    std::vector<std::string> levels;  // every value given to --level, in order
};

// Refuses only the word "bad" and stores everything else, even an empty value or "--quiet", so the
// cases see exactly what the reader passed on. The message says --level also when the value came
// by -l.
bool read_level(Settings& settings, const std::string& value, std::string& message) {
    if (value == "bad") {
        message = bad_value_message("--level", "a good level", value);
        return false;
    }
    settings.levels.push_back(value);
    return true;
}

// Each row fills one of its two functions and leaves the other null: the first for a flag, the
// second for an option that takes a value. A short name is a row of its own with the same effect.
const CommandLineOption<Settings> table[] = {
    {"--quiet", [](Settings& s) { s.quiet = true; }, nullptr},
    {"-q", [](Settings& s) { s.quiet = true; }, nullptr},
    {"--level", nullptr, read_level},
    {"-l", nullptr, read_level},
};

// Shows both fields so that a case can tell how the argument was split: --loud=9 is named --loud,
// while -l=3 keeps its whole text as its name, because only long options split at the equals sign.
std::string unknown(const CommandLineArgument& argument) { return "unknown " + argument.whole + " named " + argument.name; }

TEST(CommandLine, ReadsEachArgumentAgainstTheTable) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> file_names;
        // Checked for bad command lines too: what stands before the bad argument has taken effect,
        // as in "-q --level", and what follows it has not, as in "--loud -q a".
        bool quiet;
        std::vector<std::string> levels;
        std::string message;  // "" for a good command line
    };
    const Case cases[] = {
        {"files and flags in any order", {"a", "-q", "b"}, {"a", "b"}, true, {}, ""},
        {"value joined or the next argument", {"--level=1", "--level", "2", "-l", "3"}, {}, false, {"1", "2", "3"}, ""},
        {"a value may look like an option", {"--level", "--quiet", "a"}, {"a"}, false, {"--quiet"}, ""},
        {"a joined value may be empty or hold =", {"--level=", "--level=x=y"}, {}, false, {"", "x=y"}, ""},
        {"a lone minus is a file", {"-", "-q"}, {"-"}, true, {}, ""},
        {"after -- every argument is a file", {"--", "--quiet", "--", "-l"}, {"--quiet", "--", "-l"}, false, {}, ""},
        {"a short option joins no value", {"-l=3", "a"}, {}, false, {}, "unknown -l=3 named -l=3"},
        {"unknown, with its value", {"a", "--loud=9"}, {"a"}, false, {}, "unknown --loud=9 named --loud"},
        {"a flag takes no value", {"--quiet=yes"}, {}, false, {}, "option '--quiet' takes no value"},
        {"a value is needed", {"-q", "--level"}, {}, true, {}, "option '--level' needs a value"},
        {"a bad value", {"--level", "bad"}, {}, false, {}, "option '--level' wants a good level, not 'bad'"},
        {"the first bad argument wins", {"--level=bad", "--loud"}, {}, false, {}, "option '--level' wants a good level, not 'bad'"},
        {"reading stops at it", {"--loud", "-q", "a"}, {}, false, {}, "unknown --loud named --loud"},
        {"an empty file name", {"a", ""}, {"a"}, false, {}, "the scenario file name is empty"},
        {"an empty file name after --", {"--", ""}, {}, false, {}, "the scenario file name is empty"},
    };
    for (const Case& c : cases) {
        // Stands in argv[0]; no case expects it among the file names, so the reader must skip it.
        std::vector<std::string> words{"program"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        // The loop goes by reference because argv must point into words itself; pointers into a
        // copy would dangle. It runs once words is complete, since adding a word could move the
        // strings.
        for (std::string& word : words) argv.push_back(word.data());
        Settings settings;
        std::vector<std::string> file_names;
        std::string message;
        bool ok = read_command_line<Settings>(static_cast<int>(argv.size()), argv.data(), table, settings, file_names,
                                              unknown, message);
        // Success and an empty message must go together, so a refusal without a message fails here
        // as well.
        EXPECT_EQ(ok, c.message.empty()) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(file_names, c.file_names) << c.name;
        EXPECT_EQ(settings.quiet, c.quiet) << c.name;
        EXPECT_EQ(settings.levels, c.levels) << c.name;
    }
}

TEST(CommandLine, DecimalNumbersWithinBounds) {
    struct Case {
        const char* text;
        std::uint64_t min, max;
        bool ok;
        // Compared only when ok is true; the 0 in the refused rows is a filler.
        std::uint64_t value;
    };
    // Both bounds are inclusive, as 1024 shows, and leading zeros are allowed. Nineteen digits
    // always fit: 9999999999999999999 is below 2^64 - 1, which is 18446744073709551615.
    const Case cases[] = {
        {"0", 0, 9, true, 0},
        {"007", 1, 9, true, 7},
        {"1024", 1, 1024, true, 1024},
        {"1025", 1, 1024, false, 0},
        {"0", 1, 1024, false, 0},
        {"", 0, 9, false, 0},
        {"+2", 0, 9, false, 0},
        {"-1", 0, 9, false, 0},
        {" 4", 0, 9, false, 0},
        {"3x", 0, 9, false, 0},
        {"9999999999999999999", 0, UINT64_MAX, true, 9999999999999999999u},
        {"18446744073709551615", 0, UINT64_MAX, false, 0},  // twenty digits: refused before it could wrap
    };
    for (const Case& c : cases) {
        std::uint64_t value = 0;
        EXPECT_EQ(decimal_number(c.text, c.min, c.max, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
