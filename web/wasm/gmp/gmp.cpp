// Schoolbook arithmetic on sign and magnitude, for the WebAssembly build's GMP stand-in.
#include "gmp.h"

#include <algorithm>
#include <cassert>

namespace {

using Limbs = std::vector<std::uint32_t>;

// Drops zero limbs from the top, so that each value has one form and zero is the empty vector.
// Comparing by length, the sign rule and the end of the gcd loop all depend on this.
void trim(Limbs& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

// Without leading zeros the longer number is the larger. Equal lengths are decided by the highest
// limb that differs.
int compare_magnitudes(const Limbs& a, const Limbs& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

Limbs add_magnitudes(const Limbs& a, const Limbs& b) {
    const Limbs& longer = a.size() >= b.size() ? a : b;
    const Limbs& shorter = a.size() >= b.size() ? b : a;
    // One limb more than the longer operand, for a last carry: 0xFFFFFFFF + 1 gives the limbs {0,
    // 1}.
    Limbs sum(longer.size() + 1, 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < longer.size(); i++) {
        carry += static_cast<std::uint64_t>(longer[i]) + (i < shorter.size() ? shorter[i] : 0);
        sum[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    sum[longer.size()] = static_cast<std::uint32_t>(carry);
    trim(sum);
    return sum;
}

// a - b, where |a| >= |b|.
Limbs subtract_magnitudes(const Limbs& a, const Limbs& b) {
    Limbs difference(a.size(), 0);
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); i++) {
        std::int64_t d = static_cast<std::int64_t>(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
        // A negative difference borrows 2^32 from the next limb. For {0, 1} - {1} the low limb
        // gives -1, stored as 0xFFFFFFFF, and the next gives 1 - 0 - 1 = 0. A borrow left after
        // the top limb would be lost, hence the precondition.
        borrow = d < 0;
        difference[i] = static_cast<std::uint32_t>(d + (borrow << 32));
    }
    trim(difference);
    return difference;
}

Limbs multiply_magnitudes(const Limbs& a, const Limbs& b) {
    if (a.empty() || b.empty()) return {};
    Limbs product(a.size() + b.size(), 0);
    for (std::size_t i = 0; i < a.size(); i++) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < b.size(); j++) {
            // Cannot overflow: (2^32 - 1)^2 plus two more values of at most 2^32 - 1 is exactly
            // 2^64 - 1.
            carry += static_cast<std::uint64_t>(a[i]) * b[j] + product[i + j];
            product[i + j] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        // Earlier rows reach only up to the limb below this one, so the carry can be stored
        // instead of added.
        product[i + b.size()] = static_cast<std::uint32_t>(carry);
    }
    trim(product);
    return product;
}

// The quotient by one limb; the remainder is returned.
std::uint32_t divide_by_limb(Limbs& a, std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        // The remainder is below the divisor, so each partial quotient fits in one limb. For {0,
        // 1} / 10 the top limb leaves 1, then 2^32 / 10 gives 429496729 and the remainder 6.
        std::uint64_t current = remainder << 32 | a[i];
        a[i] = static_cast<std::uint32_t>(current / divisor);
        remainder = current % divisor;
    }
    trim(a);
    return static_cast<std::uint32_t>(remainder);
}

std::size_t bit_length(const Limbs& a) {
    if (a.empty()) return 0;
    std::size_t bits = (a.size() - 1) * 32;
    for (std::uint32_t top = a.back(); top != 0; top >>= 1) bits++;
    return bits;
}

// Binary long division of magnitudes: one bit of the quotient per step.
Limbs divide_magnitudes(const Limbs& a, const Limbs& b) {
    if (b.size() == 1) {
        Limbs quotient = a;
        divide_by_limb(quotient, b[0]);
        return quotient;
    }
    if (compare_magnitudes(a, b) < 0) return {};
    Limbs quotient(a.size(), 0);
    Limbs remainder;
    // Runs from the highest bit down. Bit 37, for example, is bit 5 of limb 1.
    for (std::size_t bit = bit_length(a); bit-- > 0;) {
        // remainder = remainder * 2 + the bit of a
        std::uint32_t carry = (a[bit / 32] >> (bit % 32)) & 1u;
        for (std::uint32_t& limb : remainder) {
            std::uint32_t out = limb >> 31;
            limb = limb << 1 | carry;
            carry = out;
        }
        // Only a set bit adds a limb, so the remainder stays free of leading zeros for the
        // comparison below.
        if (carry != 0) remainder.push_back(carry);
        // The remainder was below b before doubling, so it is now below 2b and one subtraction is
        // enough.
        if (compare_magnitudes(remainder, b) >= 0) {
            remainder = subtract_magnitudes(remainder, b);
            quotient[bit / 32] |= 1u << (bit % 32);
        }
    }
    trim(quotient);
    return quotient;
}

// The product never exceeds a, because the quotient is rounded down, so the subtraction's
// precondition holds. b must not be zero.
Limbs remainder_magnitudes(const Limbs& a, const Limbs& b) {
    Limbs quotient = divide_magnitudes(a, b);
    return subtract_magnitudes(a, multiply_magnitudes(quotient, b));
}

// Takes the limbs by value, so a result computed from r itself can be stored in r. A zero loses
// its sign here, as in -5 * 0.
void assign(quorvel_mpz& r, Limbs limbs, bool negative) {
    r.limbs = std::move(limbs);
    r.negative = negative && !r.limbs.empty();
}

}  // namespace

namespace quorvel_gmp {

// The loop stops once no bits are left, so the last limb pushed is nonzero and no trim is needed:
// 2^32 + 7 becomes {7, 1}.
void set(quorvel_mpz& r, unsigned long long magnitude, bool negative) {
    Limbs limbs;
    for (; magnitude != 0; magnitude >>= 32) limbs.push_back(static_cast<std::uint32_t>(magnitude));
    assign(r, std::move(limbs), negative);
}

// With different signs the smaller magnitude is taken from the larger, whose sign the result
// keeps: 3 + (-5) = -(5 - 3) = -2.
void add(quorvel_mpz& r, const quorvel_mpz& a, const quorvel_mpz& b) {
    if (a.negative == b.negative) {
        assign(r, add_magnitudes(a.limbs, b.limbs), a.negative);
    } else if (compare_magnitudes(a.limbs, b.limbs) >= 0) {
        assign(r, subtract_magnitudes(a.limbs, b.limbs), a.negative);
    } else {
        assign(r, subtract_magnitudes(b.limbs, a.limbs), b.negative);
    }
}

void subtract(quorvel_mpz& r, const quorvel_mpz& a, const quorvel_mpz& b) {
    quorvel_mpz negated = b;
    // Zero must not become negative when its sign is flipped.
    negated.negative = !b.negative && !b.limbs.empty();
    add(r, a, negated);
}

void multiply(quorvel_mpz& r, const quorvel_mpz& a, const quorvel_mpz& b) {
    assign(r, multiply_magnitudes(a.limbs, b.limbs), a.negative != b.negative);
}

// Dividing magnitudes and then setting the sign rounds toward zero: -7 / 2 gives -3.
void divide(quorvel_mpz& quotient, const quorvel_mpz& a, const quorvel_mpz& b) {
    assert(!b.limbs.empty() && "division by zero");
    assign(quotient, divide_magnitudes(a.limbs, b.limbs), a.negative != b.negative);
}

int compare(const quorvel_mpz& a, const quorvel_mpz& b) {
    if (a.negative != b.negative) return a.negative ? -1 : 1;
    int magnitudes = compare_magnitudes(a.limbs, b.limbs);
    // Between two negatives the larger magnitude is the smaller number: -5 is below -3.
    return a.negative ? -magnitudes : magnitudes;
}

// Euclid's algorithm on copies. 12 and 18 become (18, 12), (12, 6) and (6, 0), giving 6. A zero
// operand gives the other's magnitude.
void gcd(quorvel_mpz& r, const quorvel_mpz& a, const quorvel_mpz& b) {
    Limbs x = a.limbs;
    Limbs y = b.limbs;
    while (!y.empty()) {
        Limbs rest = remainder_magnitudes(x, y);
        x = std::move(y);
        y = std::move(rest);
    }
    assign(r, std::move(x), false);
}

std::string to_string(const quorvel_mpz& a) {
    if (a.limbs.empty()) return "0";
    Limbs rest = a.limbs;
    std::string digits;
    while (!rest.empty()) {
        // Takes nine decimal digits at a time, the most for which the power of ten fits in a limb.
        std::uint32_t chunk = divide_by_limb(rest, 1000000000u);
        // Chunks below the top one are padded to nine digits: 1000000005 yields 5 and eight zeros,
        // then 1, all reversed at the end.
        for (int i = 0; i < 9 && (chunk != 0 || !rest.empty()); i++, chunk /= 10) digits.push_back(static_cast<char>('0' + chunk % 10));
    }
    if (a.negative) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace quorvel_gmp

void mpz_addmul(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) {
    // A separate product keeps r intact until the addition, even if r is also a or b.
    quorvel_mpz product;
    quorvel_gmp::multiply(product, *a, *b);
    quorvel_gmp::add(*r, *r, product);
}

void mpz_lcm_ui(mpz_ptr r, mpz_srcptr a, unsigned long b) {
    quorvel_mpz other;
    quorvel_gmp::set(other, b, false);
    quorvel_mpz divisor;
    quorvel_gmp::gcd(divisor, *a, other);
    // The gcd is zero only if both numbers are. A single zero gives zero through the
    // multiplication below.
    if (divisor.limbs.empty()) {  // lcm with zero is zero
        r->limbs.clear();
        r->negative = false;
        return;
    }
    quorvel_mpz quotient;
    // Dividing first keeps the numbers small, and exactly, since the gcd divides a. For -4 and 6
    // this gives -2, then -12, and clearing the sign leaves 12.
    quorvel_gmp::divide(quotient, *a, divisor);
    quorvel_gmp::multiply(*r, quotient, other);
    r->negative = false;
}

void mpz_mul(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) { quorvel_gmp::multiply(*r, *a, *b); }

void mpz_add(mpz_ptr r, mpz_srcptr a, mpz_srcptr b) { quorvel_gmp::add(*r, *a, *b); }

mpz_srcptr mpz_roinit_n(mpz_ptr view, const mp_limb_t* p, mp_size_t n) {
    // A negative n counts as an empty number.
    view->limbs.assign(p, p + (n > 0 ? n : 0));
    trim(view->limbs);
    view->negative = false;
    return view;
}

// The returned carry belongs to limb n, which is left to the caller. Adding 1 * 1 to {0xFFFFFFFF}
// leaves {0} and returns 1.
mp_limb_t mpn_addmul_1(mp_limb_t* r, const mp_limb_t* a, mp_size_t n, mp_limb_t b) {
    std::uint64_t carry = 0;
    for (mp_size_t i = 0; i < n; i++) {
        carry += static_cast<std::uint64_t>(a[i]) * b + r[i];
        r[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    return static_cast<mp_limb_t>(carry);
}

mp_limb_t mpn_mul_1(mp_limb_t* r, const mp_limb_t* a, mp_size_t n, mp_limb_t b) {
    std::uint64_t carry = 0;
    for (mp_size_t i = 0; i < n; i++) {
        carry += static_cast<std::uint64_t>(a[i]) * b;
        r[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    return static_cast<mp_limb_t>(carry);
}

mp_limb_t mpn_add_1(mp_limb_t* r, const mp_limb_t* a, mp_size_t n, mp_limb_t b) {
    // b enters as the first carry, so with n = 0 it is returned unchanged.
    std::uint64_t carry = b;
    for (mp_size_t i = 0; i < n; i++) {
        carry += a[i];
        r[i] = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
    return static_cast<mp_limb_t>(carry);
}
