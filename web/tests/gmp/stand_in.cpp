// Compiled against the stand-in's headers only (web/wasm/gmp on the include path).
#include "stand_in.hpp"

#include <gmpxx.h>

namespace stand_in {
namespace {

// Every function below except apply_on_limbs passes its Integers through here. Limbs and sign are
// copied unchecked, so an Integer must already have no leading zero limb and no negative zero.
quorvel_mpz to_mpz(const Integer& a) {
    quorvel_mpz z;
    z.limbs = a.limbs;
    z.negative = a.negative;
    return z;
}

// Writes the limbs through the pointer, since this mpz_class has no constructor that takes them.
mpz_class to_class(const Integer& a) {
    mpz_class value;
    *value.get_mpz_t() = to_mpz(a);
    return value;
}

// The sign and any limb past the second are ignored: limbs {5, 1} give 2^32 + 5 = 4294967301, and
// no limbs give 0.
std::uint64_t low_bits(const Integer& a) {
    std::uint64_t low = a.limbs.empty() ? 0 : a.limbs[0];
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
    if (a.limbs.size() > 1) low |= static_cast<std::uint64_t>(a.limbs[1]) << 32;
    return low;
}

}  // namespace

std::string apply(Operation operation, const Integer& r, const Integer& a, const Integer& b) {
    // Starts as r for addmul's sake. The other operations find r in their destination too, so
    // anything left of it would show in the string.
    quorvel_mpz result = to_mpz(r);
    quorvel_mpz x = to_mpz(a);
    quorvel_mpz y = to_mpz(b);
    switch (operation) {
        case Operation::add: mpz_add(&result, &x, &y); break;
        case Operation::subtract: quorvel_gmp::subtract(result, x, y); break;
        case Operation::multiply: mpz_mul(&result, &x, &y); break;
        case Operation::divide: quorvel_gmp::divide(result, x, y); break;
        case Operation::gcd: quorvel_gmp::gcd(result, x, y); break;
        case Operation::addmul: mpz_addmul(&result, &x, &y); break;
        case Operation::lcm_ui: mpz_lcm_ui(&result, &x, static_cast<unsigned long>(low_bits(b))); break;
    }
    return quorvel_gmp::to_string(result);
}

std::string decimal(const Integer& a) { return to_class(a).get_str(); }

int compare(const Integer& a, const Integer& b) {
    mpz_class x = to_class(a);
    mpz_class y = to_class(b);
    // This mpz_class declares no operator>, so 1 is what remains after < and ==.
    return x < y ? -1 : x == y ? 0 : 1;
}

std::vector<std::uint32_t> apply_on_limbs(LimbOperation operation, std::vector<std::uint32_t> r,
                                          const std::vector<std::uint32_t>& a, std::uint32_t b) {
    auto n = static_cast<mp_size_t>(a.size());
    mp_limb_t carry = 0;
    switch (operation) {
        case LimbOperation::addmul_1: carry = mpn_addmul_1(r.data(), a.data(), n, b); break;
        case LimbOperation::mul_1: carry = mpn_mul_1(r.data(), a.data(), n, b); break;
        case LimbOperation::add_1: carry = mpn_add_1(r.data(), a.data(), n, b); break;
    }
    // The carry weighs 2^(32n): {0xFFFFFFFF} plus 1 gives limb 0 and carry 1, returned as {0, 1}.
    // It is appended even when zero.
    r.push_back(carry);
    return r;
}

std::string rational_difference(const Integer& a, const Integer& b, const Integer& c, const Integer& d) {
    mpq_class x(to_class(a), to_class(b));
    mpq_class y(to_class(c), to_class(d));
    x.canonicalize();
    y.canonicalize();
    x -= y;
    return x.get_num().get_str() + "/" + x.get_den().get_str();
}

int rational_order(const Integer& a, const Integer& b, const Integer& c, const Integer& d) {
    mpq_class x(to_class(a), to_class(b));
    mpq_class y(to_class(c), to_class(d));
    // The order comes from cross products, which need positive denominators. Uncanonicalized, 1/-2
    // against 1/3 would compare 3 with -2 and come out greater.
    x.canonicalize();
    y.canonicalize();
    return x == y ? 0 : x > y ? 1 : -1;
}

}  // namespace stand_in
