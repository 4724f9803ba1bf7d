// The percent of a probability as the explorer's text and JSON write it: thousandths, rounded
// half up, and "<0.001" for a probability above zero that rounds to none, however long the
// fraction's digits.
#include <gtest/gtest.h>

#include <string>

#include "explore/exact.hpp"

namespace {

TEST(PercentText, RoundsToThousandthsHalfUp) {
    const std::string nines(400, '9');
    struct Case {
        std::string fraction;
        const char* percent;
    };
    const Case cases[] = {
        {"0", "0.000"},
        {"1", "100.000"},
        {"3/8", "37.500"},
        {"1/3", "33.333"},
        {"2/3", "66.667"},
        {"1/200000", "0.001"},   // exactly half a thousandth: up
        {"1/200001", "<0.001"},  // just below it
        {"1/" + nines, "<0.001"},
        {std::string(399, '3') + "/" + nines, "3.333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction.substr(0, 12));
        mpq_class value(c.fraction);
        value.canonicalize();
        EXPECT_EQ(percent_text(value), c.percent);
    }
}

}  // namespace
