// The program's generator gives exactly what the C library's srand and rand give on glibc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/random.hpp"

#ifdef __GLIBC__
namespace {

// The first draw at which the two sequences part, or -1.
long first_difference(unsigned seed, long nr_draws) {
    std::srand(seed);
    Random random = seeded_random(seed);
    for (long i = 0; i < nr_draws; i++)
        if (next_random(random) != std::rand()) return i;
    return -1;
}

TEST(RandomTest, SameSequenceAsGlibc) {
    std::vector<unsigned> seeds = {0, 1, 2147483647, 2147483648u, 4294967295u};
    for (unsigned i = 0; i < 1000; i++) seeds.push_back(i * 2654435761u + 12345u);  // spread over 32 bits
    for (unsigned seed : seeds) {
        SCOPED_TRACE(seed);
        ASSERT_EQ(first_difference(seed, 1000000), -1);
    }
}

}  // namespace
#endif

// Where there is no glibc to compare with: its well-known first draws, and seed 0 acting as 1.
TEST(RandomTest, KnownFirstDraws) {
    for (unsigned seed : {0u, 1u}) {
        Random random = seeded_random(seed);
        EXPECT_EQ(next_random(random), 1804289383);
        EXPECT_EQ(next_random(random), 846930886);
        EXPECT_EQ(next_random(random), 1681692777);
    }
}
