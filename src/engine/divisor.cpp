/*
 * Computes the rounded-up reciprocal with which remainder_by replaces a division.
 */
#include "engine/divisor.hpp"

// For n = 1 the sum wraps to 0, and remainder_by then gives 0, the right remainder.
Divisor divisor_of(std::uint32_t n) { return {n, UINT64_MAX / n + 1}; }
