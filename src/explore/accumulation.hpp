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
#include "explore/state_store.hpp"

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

// What a thread adds stored numbers with, kept from pick to pick for its digits.
struct NumberScratch {
    Scaled sum;
};

// Adds to the child's numbers what the pick from parent passes on: the parent's probability
// times the pick's factor M / n, one step longer, and its count of schedules. The two states
// lie in different buckets, so the child's limbs moving leaves the parent's in place.
void add_pick(Shard& child_shard, StoredState& child, const Shard& parent_shard, const StoredState& parent,
              const mpz_class& factor, NumberScratch& scratch, Powers& powers);

// The same for an outcome's sums, which are numbers of their own.
void add_pick(Scaled& probability, mpz_class& schedules, const Shard& parent_shard, const StoredState& parent,
              const mpz_class& factor, Powers& powers);

// Adds a stored state's probability to a sum.
void add_probability(Scaled& sum, const Shard& shard, const StoredState& state, Powers& powers);

// The bytes a number holds.
std::uint64_t number_bytes(const mpz_class& number);
