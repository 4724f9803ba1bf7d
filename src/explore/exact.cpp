/*
 * Keeps sums of path probabilities as integers over powers of one base, and turns them into
 * fractions and text at the end. add_scaled brings a sum and a term to the larger of their
 * exponents, with the factors that Powers::power supplies from its cache or by squaring.
 * to_fraction reduces the finished sum, and the text functions work on that fraction, so nothing
 * is rounded before percent_text.
 */
#include "explore/exact.hpp"

namespace {

// The cache holds at most this many powers, and stops earlier when their digits pass the bytes.
constexpr std::size_t cached_powers = 64;
constexpr std::size_t cached_bytes = std::size_t{1} << 20;

}  // namespace

const mpz_class& Powers::power(std::uint32_t k) {
    if (table.empty()) table.emplace_back(1);
    // The size is estimated as the newest power's bytes times the number of entries, which is
    // above the true total because the earlier powers are no longer.
    while (table.size() <= k && table.size() < cached_powers &&
           mpz_size(table.back().get_mpz_t()) * sizeof(mp_limb_t) * table.size() < cached_bytes) {
        table.push_back(table.back() * base);
    }
    if (k < table.size()) return table[k];
    // By squaring, from the largest power kept.
    std::uint32_t rest = k - static_cast<std::uint32_t>(table.size() - 1);
    // With 64 powers kept, k = 70 leaves rest = 7, so base^63 is multiplied by base, base^2 and
    // base^4.
    mpz_class square = base;
    uncached = table.back();
    for (; rest != 0; rest >>= 1) {
        if (rest & 1) uncached *= square;
        if (rest > 1) square *= square;
    }
    return uncached;
}

mpz_class lcm_up_to(int n) {
    mpz_class result = 1;
    for (int i = 2; i <= n; i++) mpz_lcm_ui(result.get_mpz_t(), result.get_mpz_t(), static_cast<unsigned long>(i));
    return result;
}

// With base 6, adding 5/36 to 1/6 scales the numerator to 6, sets the exponent to 2 and gives
// 11/36. A zero sum just takes over the term's exponent.
void add_scaled(Scaled& sum, mpz_srcptr numerator, std::uint32_t exponent, mpz_srcptr factor, Powers& powers) {
    mpz_ptr total = sum.numerator.get_mpz_t();
    if (mpz_sgn(total) == 0) {
        mpz_mul(total, numerator, factor);
        sum.exponent = exponent;
    } else if (sum.exponent == exponent) {
        mpz_addmul(total, numerator, factor);
    } else if (sum.exponent > exponent) {
        mpz_mul(powers.term.get_mpz_t(), numerator, factor);
        mpz_addmul(total, powers.term.get_mpz_t(), powers.power(sum.exponent - exponent).get_mpz_t());
    } else {
        mpz_mul(total, total, powers.power(exponent - sum.exponent).get_mpz_t());
        sum.exponent = exponent;
        mpz_addmul(total, numerator, factor);
    }
}

void add_scaled(Scaled& sum, const Scaled& term, Powers& powers) {
    if (term.numerator != 0) add_scaled(sum, term.numerator.get_mpz_t(), term.exponent, mpz_class(1).get_mpz_t(), powers);
}

mpq_class to_fraction(const Scaled& value, Powers& powers) {
    mpq_class result(value.numerator, powers.power(value.exponent));
    result.canonicalize();
    return result;
}

std::string fraction_text(const mpq_class& value, std::size_t max_digits) {
    std::string denominator = value.get_den().get_str();
    if (max_digits != 0 && denominator.size() > max_digits) return "";
    if (denominator == "1") return value.get_num().get_str();
    return value.get_num().get_str() + "/" + denominator;
}

std::string percent_text(const mpq_class& value) {
    // Thousandths of a percent, rounded half up: floor((100000 * p * 2 + 1) / 2).
    mpz_class scaled = value.get_num() * 200000 + value.get_den();
    mpz_class doubled = value.get_den() * 2;
    mpz_class thousandths = scaled / doubled;
    if (thousandths == 0 && value > 0) return "<0.001";
    // Four digits at least leave one before the point: 5 becomes 0005 and then 0.005.
    std::string digits = thousandths.get_str();
    while (digits.size() < 4) digits.insert(digits.begin(), '0');
    return digits.substr(0, digits.size() - 3) + "." + digits.substr(digits.size() - 3);
}
