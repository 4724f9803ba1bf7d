// The accumulation of probabilities and schedule counts: every state's and every outcome's sum
// over the paths that reach it.
//
// It is exact: a pick among n runnable transactions has probability (M / n) / M with
// M = lcm(1..number of transactions), so every path's probability is an integer over a power of
// M (see exact.hpp), and a sum of such is an integer over the largest power met; integers do not
// round. A state's sum is complete before it is passed on, since every predecessor of a state is
// expanded before it (see state_store.cpp).
#pragma once
#include <cstdint>
#include <vector>

#include <gmpxx.h>

#include "explore/exact.hpp"

// The factors M / n, made for the counts n that occur: with thousands of transactions M has
// thousands of digits, and most counts never occur.
struct PickFactors {
    mpz_class base;                      // M
    std::vector<mpz_class> by_count;     // by_count[n] = M / n once made, else 0
    std::uint64_t bytes = 0;             // what the ones made hold

    explicit PickFactors(std::size_t nr_transactions);
    // Makes the factor for n runnable transactions, if it is not there; not thread-safe.
    void make(int n);
    // The factor for n, once made.
    const mpz_class& of(int n) const { return by_count[static_cast<std::size_t>(n)]; }
};

// The probability and count of what a pick among nr_runnable leads to, added to the sums of the
// state or outcome it leads to.
void add_pick(Scaled& probability, mpz_class& schedules, const Scaled& from_probability,
              const mpz_class& from_schedules, const mpz_class& factor, Powers& powers);

// The bytes a number holds.
std::uint64_t number_bytes(const mpz_class& number);
