// The part of GMP's C interface that quorvel-explore uses, for the WebAssembly build, where no
// GMP library exists (see gmpxx.h beside this file).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct quorvel_mpz {
    std::vector<std::uint32_t> limbs;  // the magnitude, least significant first, no leading zero
    bool negative = false;             // never for zero
};
using mpz_ptr = quorvel_mpz*;
using mpz_srcptr = const quorvel_mpz*;
using mpz_t = quorvel_mpz[1];
using mp_limb_t = std::uint32_t;  // GMP's limb is the machine's word; code that counts limbs uses its size
using mp_size_t = long;

// r = r + a * b
void mpz_addmul(mpz_ptr r, mpz_srcptr a, mpz_srcptr b);
// r = a * b, r = a + b, r = a
void mpz_mul(mpz_ptr r, mpz_srcptr a, mpz_srcptr b);
void mpz_add(mpz_ptr r, mpz_srcptr a, mpz_srcptr b);
inline void mpz_set(mpz_ptr r, mpz_srcptr a) { *r = *a; }
// r = lcm(a, b)
void mpz_lcm_ui(mpz_ptr r, mpz_srcptr a, unsigned long b);
// The magnitude's length in limbs, its limbs, its sign.
inline std::size_t mpz_size(mpz_srcptr a) { return a->limbs.size(); }
inline const mp_limb_t* mpz_limbs_read(mpz_srcptr a) { return a->limbs.data(); }
inline mp_limb_t mpz_getlimbn(mpz_srcptr a, mp_size_t n) {
    return n >= 0 && static_cast<std::size_t>(n) < a->limbs.size() ? a->limbs[static_cast<std::size_t>(n)] : 0;
}
inline int mpz_sgn(mpz_srcptr a) { return a->limbs.empty() ? 0 : a->negative ? -1 : 1; }
// The value of the n limbs at p, not negative. GMP reads them in place; here they are copied.
mpz_srcptr mpz_roinit_n(mpz_ptr view, const mp_limb_t* p, mp_size_t n);

// On n limbs: r = r + a * b, r = a * b, r = a + b, each returning the limb carried out.
mp_limb_t mpn_addmul_1(mp_limb_t* r, const mp_limb_t* a, mp_size_t n, mp_limb_t b);
mp_limb_t mpn_mul_1(mp_limb_t* r, const mp_limb_t* a, mp_size_t n, mp_limb_t b);
mp_limb_t mpn_add_1(mp_limb_t* r, const mp_limb_t* a, mp_size_t n, mp_limb_t b);

// The limbs live in std::vector, whose failed allocations reach the program's new-handler
// already: the functions are accepted, and not needed.
inline void mp_set_memory_functions(void* (*)(std::size_t), void* (*)(void*, std::size_t, std::size_t),
                                    void (*)(void*, std::size_t)) {}

// The arithmetic under both interfaces.
namespace quorvel_gmp {
void set(quorvel_mpz& r, unsigned long long magnitude, bool negative);
void add(quorvel_mpz& r, const quorvel_mpz& a, const quorvel_mpz& b);
void subtract(quorvel_mpz& r, const quorvel_mpz& a, const quorvel_mpz& b);
void multiply(quorvel_mpz& r, const quorvel_mpz& a, const quorvel_mpz& b);
void divide(quorvel_mpz& quotient, const quorvel_mpz& a, const quorvel_mpz& b);  // toward zero
int compare(const quorvel_mpz& a, const quorvel_mpz& b);
void gcd(quorvel_mpz& r, const quorvel_mpz& a, const quorvel_mpz& b);  // of the magnitudes
std::string to_string(const quorvel_mpz& a);
}  // namespace quorvel_gmp
