// Exact probabilities without a rational per edge: every pick among n runnable transactions
// has probability (M / n) / M with M = lcm(1..number of transactions), so the probability of
// any path of length e is an integer over M^e. A sum keeps its numerator over the largest
// exponent met; the fraction is reduced once, when it is reported.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gmpxx.h>

// The powers of M; one per thread, since the cache is not synchronised. The small powers, which
// sums of paths of nearly equal length need again and again, are kept; a larger one is made when
// asked for: a cache of all of them up to a path's length would grow with the square of it.
struct Powers {
    mpz_class base;
    std::vector<mpz_class> table;  // table[k] = base^k, the first few
    mpz_class uncached;            // the last power made beyond them
    mpz_class term;                // a product on its way into a sum, kept for its digits
    // base^k; valid until the next call.
    const mpz_class& power(std::uint32_t k);
};

// lcm(1..n), at least 1.
mpz_class lcm_up_to(int n);

// numerator / M^exponent; zero until something is added.
struct Scaled {
    mpz_class numerator;
    std::uint32_t exponent = 0;
};

// Adds numerator * factor / M^exponent to sum.
void add_scaled(Scaled& sum, mpz_srcptr numerator, std::uint32_t exponent, mpz_srcptr factor, Powers& powers);
void add_scaled(Scaled& sum, const Scaled& term, Powers& powers);

// The reduced fraction.
mpq_class to_fraction(const Scaled& value, Powers& powers);

// "7/12"; when the denominator has more than max_digits digits, "" (max_digits 0: always).
std::string fraction_text(const mpq_class& value, std::size_t max_digits);

// The percentage with three decimals, rounded half up: "58.333"; "<0.001" for a positive value
// that rounds to zero.
std::string percent_text(const mpq_class& value);
