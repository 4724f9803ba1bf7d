// An option's help, wrapped under the column of its words.
#include <gtest/gtest.h>

#include <string>

#include "console/help_text.hpp"

namespace {

TEST(HelpText, WrapsUnderTheWordsColumnAtTheWidth) {
    struct Case {
        const char* words;
        std::size_t width;
        const char* text;
    };
    const Case cases[] = {
        {"one two three", 80, "  -x  one two three\n"},
        // "  -x  one two" is 13 columns: the width is the most a line may take.
        {"one two three", 13, "  -x  one two\n      three\n"},
        {"one two three", 12, "  -x  one\n      two\n      three\n"},
        // A word longer than the room stands alone on its line.
        {"a unbreakable b", 8, "  -x  a\n      unbreakable\n      b\n"},
        {"", 80, "  -x  \n"},
    };
    for (const Case& c : cases) EXPECT_EQ(help_option("  -x  ", c.words, c.width), c.text) << c.words << " " << c.width;
}

}  // namespace
