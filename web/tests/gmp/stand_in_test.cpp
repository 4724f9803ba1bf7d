// The page's GMP stand-in against GMP itself, on random operands: every operation the wasm
// explorer uses gives the same value.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <random>
#include <string>

#include "stand_in.hpp"

namespace {

using stand_in::Integer;

mpz_class to_gmp(const Integer& a) {
    mpz_class value;
    // The arguments read: least significant limb first (-1), four bytes each, native byte order
    // (0), no unused bits (0). Without limbs the value stays at its initial zero.
    if (!a.limbs.empty()) mpz_import(value.get_mpz_t(), a.limbs.size(), -1, sizeof(std::uint32_t), 0, 0, a.limbs.data());
    // Negating yields a GMP expression object, so it is wrapped to give both branches one type.
    return a.negative ? mpz_class(-value) : value;
}

// Operands that reach the carries and borrows: limbs biased to 0, 1 and the extremes, lengths
// from zero to seven limbs.
class Operands {
public:
    // Each of the four fixed values has about one chance in six; the remaining third of the draws
    // take the low 32 bits of a fresh number.
    std::uint32_t limb() {
        switch (pick_(generator_) % 6) {
            case 0: return 0;
            case 1: return 1;
            case 2: return 0xFFFFFFFFu;
            case 3: return 0x80000000u;
            default: return static_cast<std::uint32_t>(pick_(generator_));
        }
    }
    // Returns exactly count limbs, and the top ones may be zero. Whoever makes an Integer of them
    // must trim first.
    std::vector<std::uint32_t> limbs(std::size_t count) {
        std::vector<std::uint32_t> result(count);
        for (std::uint32_t& l : result) l = limb();
        return result;
    }
    Integer integer(bool may_be_negative = true) {
        Integer a;
        // The length drawn is an upper limit, as zero limbs at the top are then dropped: {1, 0, 0}
        // becomes {1}, and {0, 0} becomes the empty zero.
        a.limbs = limbs(pick_(generator_) % 8);
        while (!a.limbs.empty() && a.limbs.back() == 0) a.limbs.pop_back();
        // Decided after the trimming, so that a value that shrank to zero is never marked
        // negative.
        a.negative = may_be_negative && !a.limbs.empty() && pick_(generator_) % 2 == 0;
        return a;
    }
    Integer nonzero(bool may_be_negative = true) {
        Integer a = integer(may_be_negative);
        // A zero is replaced by a positive value from 1 to 1000, which makes the result fit as a
        // divisor or denominator.
        if (a.limbs.empty()) a.limbs.push_back(1 + limb() % 1000);
        return a;
    }

private:
    // The seed is fixed and each test builds its own Operands, so a failing round comes back on
    // the next run and no test shifts another's numbers.
    std::mt19937_64 generator_{20270103};
    std::uniform_int_distribution<std::uint64_t> pick_;
};

constexpr int rounds = 3000;

TEST(GmpStandIn, IntegersAsGmp) {
    Operands operands;
    for (int i = 0; i < rounds; i++) {
        Integer r = operands.integer();
        Integer a = operands.integer();
        Integer b = operands.integer();
        Integer divisor = operands.nonzero();
        mpz_class gr = to_gmp(r), ga = to_gmp(a), gb = to_gmp(b), gd = to_gmp(divisor);
        // Adds the operands to the message of any check that fails in this round.
        SCOPED_TRACE("a = " + ga.get_str() + ", b = " + gb.get_str() + ", r = " + gr.get_str());
        using stand_in::Operation;
        EXPECT_EQ(stand_in::decimal(a), ga.get_str());
        EXPECT_EQ(stand_in::apply(Operation::add, r, a, b), mpz_class(ga + gb).get_str());
        EXPECT_EQ(stand_in::apply(Operation::subtract, r, a, b), mpz_class(ga - gb).get_str());
        EXPECT_EQ(stand_in::apply(Operation::multiply, r, a, b), mpz_class(ga * gb).get_str());
        // Uses divisor in place of b, which can be zero.
        EXPECT_EQ(stand_in::apply(Operation::divide, r, a, divisor), mpz_class(ga / gd).get_str());  // both truncate
        mpz_class g;
        mpz_gcd(g.get_mpz_t(), ga.get_mpz_t(), gb.get_mpz_t());
        // GMP's gcd is never negative, and it is 0 when both operands are zero, a pair these draws
        // can produce.
        EXPECT_EQ(stand_in::apply(Operation::gcd, r, a, b), g.get_str());
        // mpz_addmul adds into its destination, so the sum begins as a copy of r.
        mpz_class sum = gr;
        mpz_addmul(sum.get_mpz_t(), ga.get_mpz_t(), gb.get_mpz_t());
        EXPECT_EQ(stand_in::apply(Operation::addmul, r, a, b), sum.get_str());
        int order = ga < gb ? -1 : ga == gb ? 0 : 1;
        EXPECT_EQ(stand_in::compare(a, b), order);
    }
}

TEST(GmpStandIn, LeastCommonMultipleWithAWord) {
    Operands operands;
    for (int i = 0; i < rounds; i++) {
        Integer a = operands.integer(false);
        Integer word = operands.integer(false);
        // Keeps at most the two limbs that lcm_ui reads from its operand. The min stops resize
        // from padding a shorter word with zeros. The cut can expose a zero on top, {5, 0, 7}
        // becoming {5, 0}, hence the second trim.
        word.limbs.resize(std::min<std::size_t>(word.limbs.size(), 2));
        while (!word.limbs.empty() && word.limbs.back() == 0) word.limbs.pop_back();
        mpz_class ga = to_gmp(a);
        auto w = static_cast<unsigned long>(mpz_get_ui(to_gmp(word).get_mpz_t()));
        mpz_class lcm;
        mpz_lcm_ui(lcm.get_mpz_t(), ga.get_mpz_t(), w);
        EXPECT_EQ(stand_in::apply(stand_in::Operation::lcm_ui, {}, a, word), lcm.get_str())
            << "lcm(" << ga.get_str() << ", " << w << ")";
    }
}

// On n limbs: the stand-in's limbs and carry are the low and high part of the exact value.
TEST(GmpStandIn, LimbFunctionsCarryAsGmp) {
    Operands operands;
    for (int i = 0; i < rounds; i++) {
        // From 1 to 6 limbs, never none, since GMP's own limb functions require at least one.
        std::size_t n = 1 + operands.limb() % 6;
        std::vector<std::uint32_t> r = operands.limbs(n);
        std::vector<std::uint32_t> a = operands.limbs(n);
        std::uint32_t b = operands.limb();
        // Trimmed copies serve the exact values only. The limb functions get r and a untrimmed,
        // both n long, so zero top limbs are exercised as well.
        Integer ri{r, false}, ai{a, false};
        while (!ri.limbs.empty() && ri.limbs.back() == 0) ri.limbs.pop_back();
        while (!ai.limbs.empty() && ai.limbs.back() == 0) ai.limbs.pop_back();
        mpz_class gr = to_gmp(ri), ga = to_gmp(ai);
        struct Case {
            stand_in::LimbOperation operation;
            mpz_class exact;
        };
        // Even the largest case, addmul_1, fits n limbs and a carry. With n = 1 and r, a and b all
        // 0xFFFFFFFF, the exact value is 0xFFFFFFFF * 2^32: limb 0, carry 0xFFFFFFFF.
        const Case cases[] = {{stand_in::LimbOperation::addmul_1, gr + ga * b},
                              {stand_in::LimbOperation::mul_1, ga * b},
                              {stand_in::LimbOperation::add_1, ga + b}};
        for (const Case& c : cases) {
            // r is passed by value, so each case starts from the same limbs.
            std::vector<std::uint32_t> out = stand_in::apply_on_limbs(c.operation, r, a, b);
            Integer got{out, false};
            while (!got.limbs.empty() && got.limbs.back() == 0) got.limbs.pop_back();
            EXPECT_EQ(to_gmp(got), c.exact) << "operation " << static_cast<int>(c.operation) << " on " << n << " limbs";
        }
    }
}

TEST(GmpStandIn, FractionsAsGmp) {
    Operands operands;
    for (int i = 0; i < rounds; i++) {
        Integer a = operands.integer(), b = operands.nonzero(), c = operands.integer(), d = operands.nonzero();
        mpq_class x(to_gmp(a), to_gmp(b)), y(to_gmp(c), to_gmp(d));
        // GMP expects canonical operands in rational arithmetic and comparison, and the
        // constructor from two integers does not reduce them.
        x.canonicalize();
        y.canonicalize();
        mpq_class difference = x - y;
        EXPECT_EQ(stand_in::rational_difference(a, b, c, d),
                  difference.get_num().get_str() + "/" + difference.get_den().get_str());
        EXPECT_EQ(stand_in::rational_order(a, b, c, d), x == y ? 0 : x > y ? 1 : -1);
    }
}

}  // namespace
