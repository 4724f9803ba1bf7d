// The unit tests' entry. Standard input comes from the null device, so that the key wait of a
// fatal error never blocks a death test.
#include <gtest/gtest.h>

#include <cstdio>

#include "language/symbols.hpp"

int main(int argc, char** argv) {
    if (std::freopen("/dev/null", "r", stdin) == nullptr) return 2;
    testing::InitGoogleTest(&argc, argv);
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    init_keywords();
    return RUN_ALL_TESTS();
}
