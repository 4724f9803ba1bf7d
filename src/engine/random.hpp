// The program's own pseudo-random generator: exactly the sequence that glibc's srand and rand
// give (its additive feedback generator: r[i] = r[i-3] + r[i-31] on 32 bits, each output
// r[i] >> 1), on every platform, so that a seed gives the same runs everywhere, in a browser too.
#pragma once
#include <cstdint>

struct Random {
    std::uint32_t ring[31];  // the last 31 values of the recurrence
    int front;               // the place of r[i-3], which receives r[i]
    int rear;                // the place of r[i-31]
};

// The generator as srand(seed) leaves it; seed 0 acts as 1, as in glibc.
Random seeded_random(std::uint32_t seed);

// The number that next_random gives next, without drawing it.
inline int peek_random(const Random& random) {
    return static_cast<int>((random.ring[random.front] + random.ring[random.rear]) >> 1);
}

// The next number, 0 to 2147483647, as rand() gives it.
inline int next_random(Random& random) {
    std::uint32_t value = random.ring[random.front] + random.ring[random.rear];
    random.ring[random.front] = value;
    random.front = random.front == 30 ? 0 : random.front + 1;
    random.rear = random.rear == 30 ? 0 : random.rear + 1;
    return static_cast<int>(value >> 1);
}
