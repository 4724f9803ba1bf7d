// The explorer's texts for other programs: a file name as a shell word, and the memory bound's
// sizes; and the help, which names every phenomenon that the tables name.
#include <gtest/gtest.h>

#include <string>

#include "explore/budget.hpp"
#include "explore/options.hpp"
#include "explore/report.hpp"
#include "theory/analysis.hpp"

namespace {

TEST(ExploreReport, ShellWords) {
    EXPECT_EQ(shell_word("examples/lost_update.scn"), "examples/lost_update.scn");
    EXPECT_EQ(shell_word("x; echo INJECTED.scn"), "'x; echo INJECTED.scn'");
    // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
    // added, and the word opened again.
    EXPECT_EQ(shell_word("it's.scn"), "'it'\\''s.scn'");
    EXPECT_EQ(shell_word("$(rm -rf ~)"), "'$(rm -rf ~)'");
    // Without quotes an empty name would vanish from the command line instead of being an
    // argument.
    EXPECT_EQ(shell_word(""), "''");
}

TEST(ExploreBudget, Sizes) {
    struct Case {
        const char* text;
        bool valid;
        std::uint64_t bytes;
    };
    // 4194305T is 2^62 + 2^40 bytes, which still fits in 64 bits, so rejecting it takes a limit
    // below the type's own; the twenty nines do not fit at all.
    const Case cases[] = {
        {"2G", true, std::uint64_t{2} << 30}, {"500M", true, std::uint64_t{500} << 20}, {"64k", true, 64 << 10},
        {"1000", true, 1000},                 {"4T", true, std::uint64_t{4} << 40},     {"0", false, 0},
        {"0M", false, 0},                     {"", false, 0},                           {"G", false, 0},
        {"2GB", false, 0},                    {"-1M", false, 0},                        {"1.5G", false, 0},
        {"4194305T", false, 0},               {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        std::uint64_t bytes = 0;
        EXPECT_EQ(parse_size(c.text, bytes), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
    EXPECT_EQ(size_text(std::uint64_t{2} << 30), "2.0 GB");
    // 1536 MB / 1024 = 1.5, so units step by 1024, not 1000.
    EXPECT_EQ(size_text(std::uint64_t{1536} << 20), "1.5 GB");
    EXPECT_EQ(size_text(std::uint64_t{500} << 20), "500.0 MB");
    EXPECT_EQ(size_text(64 << 10), "64.0 KB");
    EXPECT_EQ(size_text(1), "1 byte");
    EXPECT_GE(default_memory_bound(0), std::uint64_t{16} << 20);
}

TEST(ExploreHelp, ListsEveryPhenomenonWithItsPlainName) {
    std::string help = help_text();
    // The cast relies on the phenomena being numbered from 0 without gaps.
    for (int p = 0; p < PHENOMENON_COUNT; p++) {
        auto phenomenon = static_cast<Phenomenon>(p);
        std::string name = phenomenon_name(phenomenon);
        // The newline ties the match to a line's start. Names are padded to 10 columns and may not
        // be longer, since the unsigned subtraction would wrap around.
        std::string line = "\n  " + name + std::string(10 - name.size(), ' ') + phenomenon_plain_name(phenomenon) + ": ";
        EXPECT_NE(help.find(line), std::string::npos) << name;
    }
}

}  // namespace
