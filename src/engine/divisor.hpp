// A divisor with its reciprocal, so that a remainder costs two multiplications instead of a
// division: the pick divides a draw by the number of runnable transactions at every step.
#pragma once
#include <cstdint>

struct Divisor {
    std::uint32_t divisor;
    std::uint64_t reciprocal;  // 2^64 / divisor, rounded up
};

// The divisor n (at least 1) with its reciprocal.
Divisor divisor_of(std::uint32_t n);

// draw % divisor, exactly, for every 32-bit draw (Lemire, Kaser and Kurz, "Faster remainder by
// direct computation", 2019).
inline std::uint32_t remainder_by(std::uint32_t draw, const Divisor& d) {
    __extension__ using Wide = unsigned __int128;
    std::uint64_t fraction = d.reciprocal * draw;
    return static_cast<std::uint32_t>((static_cast<Wide>(fraction) * d.divisor) >> 64);
}
