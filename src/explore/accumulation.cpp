/*
 * Adds up exact path probabilities and schedule counts over states without using fractions. A
 * probability is an integer numerator with an exponent counting the powers of a common base below
 * it, so choosing one of n transactions multiplies the numerator by base / n and raises the
 * exponent by one. PickFactors makes those factors on demand, and the add_pick overloads add a
 * parent's share to a stored child or to running totals.
 */
#include "explore/accumulation.hpp"

#include <algorithm>

PickFactors::PickFactors(std::size_t nr_transactions)
    : base(lcm_up_to(static_cast<int>(nr_transactions))), by_count(nr_transactions + 1) {
    bytes = number_bytes(base) + by_count.capacity() * sizeof(mpz_class);
}

// With 4 transactions the base is 12, so the factor for n = 3 is 4, and 4/12 is the 1/3 wanted.
// Zero marks a factor not made yet, so bytes counts each one once. n must be from 1 to the number
// of transactions.
void PickFactors::make(int n) {
    mpz_class& factor = by_count[static_cast<std::size_t>(n)];
    if (factor != 0) return;
    factor = base / static_cast<unsigned long>(n);
    bytes += number_bytes(factor);
}

namespace {

// number += from * factor, in place; the carry grows the number by a limb when it must.
void add_product(Shard& shard, StoredNumber& number, const mp_limb_t* from, std::uint32_t from_size, mp_limb_t factor) {
    std::uint32_t size = std::max(number.size, from_size);
    // One limb more than the longer operand, for the final carry.
    mp_limb_t* limbs = number_room(shard, number, size + 1);
    mp_limb_t carry = 0;
    std::uint32_t low = std::min(number.size, from_size);  // where both have digits
    // The mpn functions need at least one limb, hence the length test before each call.
    if (low > 0) carry = mpn_addmul_1(limbs, from, low, factor);
    if (from_size > low) {
        // Beyond the number's digits, the product alone, with the carry from below.
        mp_limb_t high = mpn_mul_1(limbs + low, from + low, from_size - low, factor);
        carry = high + mpn_add_1(limbs + low, limbs + low, from_size - low, carry);
    } else if (size > low) {
        carry = mpn_add_1(limbs + low, limbs + low, size - low, carry);
    }
    // Written even when zero, but then left out of the size, so the top limb in use is not a zero
    // carry.
    limbs[size] = carry;
    number.size = size + (carry != 0 ? 1 : 0);
}

}  // namespace

void add_pick(Shard& child_shard, StoredState& child, const Shard& parent_shard, const StoredState& parent,
              const mpz_class& factor, NumberScratch& scratch, Powers& powers) {
    const mp_limb_t* parent_limbs = parent_shard.limbs.data();
    std::uint32_t exponent = parent.exponent + 1;
    // Numerators can be added directly only over the same power of the base. An empty child has no
    // digits to rescale, so it simply takes the parent's exponent plus one.
    if (mpz_size(factor.get_mpz_t()) == 1 && (child.probability.size == 0 || child.exponent == exponent)) {
        // The common case, a sum of paths of one length with a factor of one limb, without copies.
        add_product(child_shard, child.probability, parent_limbs + parent.probability.offset, parent.probability.size,
                    mpz_getlimbn(factor.get_mpz_t(), 0));
        child.exponent = exponent;
    } else {
        mpz_t child_view, parent_view;
        mpz_set(scratch.sum.numerator.get_mpz_t(), number_view(child_shard, child.probability, child_view));
        scratch.sum.exponent = child.exponent;
        // Exponents that differ or a longer factor go through scratch, and the exponent that comes
        // out must be stored along with the numerator.
        add_scaled(scratch.sum, number_view(parent_shard, parent.probability, parent_view), exponent,
                   factor.get_mpz_t(), powers);
        store_number(child_shard, child.probability, scratch.sum.numerator.get_mpz_t());
        child.exponent = scratch.sum.exponent;
    }
    // Schedules are plain counts, so they are added with factor 1 whichever branch handled the
    // probability.
    add_product(child_shard, child.schedules, parent_limbs + parent.schedules.offset, parent.schedules.size, 1);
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
    // Wraps the limb on the stack as a read-only 1, without allocating. The exponent is not
    // raised, because no pick is made here.
    add_scaled(sum, number_view(shard, state.probability, view), state.exponent, mpz_roinit_n(one, &unit, 1), powers);
}

std::uint64_t number_bytes(const mpz_class& number) {
    return mpz_size(number.get_mpz_t()) * sizeof(mp_limb_t);
}
