// The part of GMP's C++ interface that quorvel-explore uses, for the WebAssembly build, where no
// GMP library exists: integers as a sign and 32-bit limbs, rationals as a pair of them. The
// numbers here are numerators and denominators of probabilities and counts of schedules, a few
// hundred digits at most, so schoolbook arithmetic is quick enough. The native builds use GMP
// itself, and the browser tests compare the two explorers' answers.
#pragma once
#include <string>
#include <type_traits>

#include "gmp.h"

class mpz_class {
public:
    mpz_class() = default;
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
    mpz_class(Integer value) {  // implicit, as GMP's
        bool negative = false;
        if constexpr (std::is_signed_v<Integer>) negative = value < 0;
        auto bits = static_cast<unsigned long long>(value);
        quorvel_gmp::set(value_, negative ? 0 - bits : bits, negative);
    }

    mpz_ptr get_mpz_t() { return &value_; }
    mpz_srcptr get_mpz_t() const { return &value_; }
    std::string get_str() const { return quorvel_gmp::to_string(value_); }

    mpz_class& operator+=(const mpz_class& b) { quorvel_gmp::add(value_, value_, b.value_); return *this; }
    mpz_class& operator-=(const mpz_class& b) { quorvel_gmp::subtract(value_, value_, b.value_); return *this; }
    mpz_class& operator*=(const mpz_class& b) { quorvel_gmp::multiply(value_, value_, b.value_); return *this; }
    mpz_class& operator/=(const mpz_class& b) { quorvel_gmp::divide(value_, value_, b.value_); return *this; }
    friend mpz_class operator+(mpz_class a, const mpz_class& b) { return a += b; }
    friend mpz_class operator-(mpz_class a, const mpz_class& b) { return a -= b; }
    friend mpz_class operator*(mpz_class a, const mpz_class& b) { return a *= b; }
    friend mpz_class operator/(mpz_class a, const mpz_class& b) { return a /= b; }
    friend bool operator==(const mpz_class& a, const mpz_class& b) { return quorvel_gmp::compare(a.value_, b.value_) == 0; }
    friend bool operator!=(const mpz_class& a, const mpz_class& b) { return quorvel_gmp::compare(a.value_, b.value_) != 0; }
    friend bool operator<(const mpz_class& a, const mpz_class& b) { return quorvel_gmp::compare(a.value_, b.value_) < 0; }

private:
    quorvel_mpz value_;
};

class mpq_class {
public:
    mpq_class() : den_(1) {}
    template <typename Integer, typename = std::enable_if_t<std::is_integral_v<Integer>>>
    mpq_class(Integer value) : num_(value), den_(1) {}  // implicit, as GMP's
    mpq_class(const mpz_class& num, const mpz_class& den) : num_(num), den_(den) {}

    void canonicalize() {
        mpz_class divisor;
        quorvel_gmp::gcd(*divisor.get_mpz_t(), *num_.get_mpz_t(), *den_.get_mpz_t());
        if (den_ < 0) divisor = divisor * -1;
        num_ /= divisor;
        den_ /= divisor;
    }
    const mpz_class& get_num() const { return num_; }
    const mpz_class& get_den() const { return den_; }

    mpq_class& operator-=(const mpq_class& b) {
        mpq_class difference(num_ * b.den_ - b.num_ * den_, den_ * b.den_);
        difference.canonicalize();
        return *this = difference;
    }
    friend bool operator==(const mpq_class& a, const mpq_class& b) { return order(a, b) == 0; }
    friend bool operator!=(const mpq_class& a, const mpq_class& b) { return order(a, b) != 0; }
    friend bool operator>(const mpq_class& a, const mpq_class& b) { return order(a, b) > 0; }

private:
    // Canonical operands (positive denominators) compare by their cross products.
    static int order(const mpq_class& a, const mpq_class& b) {
        return quorvel_gmp::compare(*(a.num_ * b.den_).get_mpz_t(), *(b.num_ * a.den_).get_mpz_t());
    }

    mpz_class num_;
    mpz_class den_;
};
