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

void add_pick(Scaled& probability, mpz_class& schedules, const Scaled& from_probability,
              const mpz_class& from_schedules, const mpz_class& factor, Powers& powers) {
    add_scaled(probability, from_probability.numerator, from_probability.exponent + 1, factor, powers);
    schedules += from_schedules;
}

std::uint64_t number_bytes(const mpz_class& number) {
    return mpz_size(number.get_mpz_t()) * sizeof(std::uint64_t);
}
