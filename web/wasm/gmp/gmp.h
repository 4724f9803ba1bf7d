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

// r = r + a * b
void mpz_addmul(mpz_ptr r, mpz_srcptr a, mpz_srcptr b);
// r = lcm(a, b)
void mpz_lcm_ui(mpz_ptr r, mpz_srcptr a, unsigned long b);
// The magnitude's length in 64-bit limbs, as GMP counts them on a 64-bit machine.
inline std::size_t mpz_size(mpz_srcptr a) { return (a->limbs.size() + 1) / 2; }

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
