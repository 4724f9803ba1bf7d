#include "explore/accumulation.hpp"

PickFactors::PickFactors(std::size_t nr_transactions)
    : base(lcm_up_to(static_cast<int>(nr_transactions))), by_count(nr_transactions + 1) {
    bytes = number_bytes(base) + by_count.capacity() * sizeof(mpz_class);
}

void PickFactors::make(int n) {
    mpz_class& factor = by_count[static_cast<std::size_t>(n)];
    if (factor != 0) return;
    factor = base / static_cast<unsigned long>(n);
    bytes += number_bytes(factor);
}

void add_pick(Shard& child_shard, StoredState& child, const Shard& parent_shard, const StoredState& parent,
              const mpz_class& factor, NumberScratch& scratch, Powers& powers) {
    mpz_t child_view, parent_view;
    mpz_set(scratch.sum.numerator.get_mpz_t(), number_view(child_shard, child.probability, child_view));
    scratch.sum.exponent = child.exponent;
    add_scaled(scratch.sum, number_view(parent_shard, parent.probability, parent_view), parent.exponent + 1,
               factor.get_mpz_t(), powers);
    store_number(child_shard, child.probability, scratch.sum.numerator.get_mpz_t());
    child.exponent = scratch.sum.exponent;
    mpz_add(scratch.count.get_mpz_t(), number_view(child_shard, child.schedules, child_view),
            number_view(parent_shard, parent.schedules, parent_view));
    store_number(child_shard, child.schedules, scratch.count.get_mpz_t());
}

void add_pick(Scaled& probability, mpz_class& schedules, const Shard& parent_shard, const StoredState& parent,
              const mpz_class& factor, Powers& powers) {
    mpz_t view;
    add_scaled(probability, number_view(parent_shard, parent.probability, view), parent.exponent + 1,
               factor.get_mpz_t(), powers);
    mpz_add(schedules.get_mpz_t(), schedules.get_mpz_t(), number_view(parent_shard, parent.schedules, view));
}

void add_probability(Scaled& sum, const Shard& shard, const StoredState& state, Powers& powers) {
    mpz_t view, one;
    mp_limb_t unit = 1;
    add_scaled(sum, number_view(shard, state.probability, view), state.exponent, mpz_roinit_n(one, &unit, 1), powers);
}

std::uint64_t number_bytes(const mpz_class& number) {
    return mpz_size(number.get_mpz_t()) * sizeof(std::uint64_t);
}
