// The page's GMP stand-in (web/wasm/gmp) seen through plain types, so that a test can hold it
// against GMP itself: the two libraries' headers cannot meet in one file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace stand_in {

struct Integer {
    std::vector<std::uint32_t> limbs;  // the magnitude, least significant first, no leading zero
    bool negative = false;             // never for zero
};

enum class Operation { add, subtract, multiply, divide, gcd, addmul, lcm_ui };

// The result in decimal: a + b, a - b, a * b, a / b (toward zero), gcd(|a|, |b|), r + a * b,
// lcm(a, the low 64 bits of |b|); each through the interface the explorer uses.
std::string apply(Operation operation, const Integer& r, const Integer& a, const Integer& b);

std::string decimal(const Integer& a);
int compare(const Integer& a, const Integer& b);  // -1, 0 or 1

enum class LimbOperation { addmul_1, mul_1, add_1 };

// The limb functions on n = a.size() limbs (r as long as a): r's limbs after it, then the carry.
std::vector<std::uint32_t> apply_on_limbs(LimbOperation operation, std::vector<std::uint32_t> r,
                                          const std::vector<std::uint32_t>& a, std::uint32_t b);

// Fractions a/b - c/d canonicalized, as "numerator/denominator"; the order of a/b and c/d
// (-1, 0, 1, from == and >). Denominators are not zero.
std::string rational_difference(const Integer& a, const Integer& b, const Integer& c, const Integer& d);
int rational_order(const Integer& a, const Integer& b, const Integer& c, const Integer& d);

}  // namespace stand_in
