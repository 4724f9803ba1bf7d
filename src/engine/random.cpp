// Seeding follows glibc: the ring is filled from the seed by the minimal standard generator
// (16807 * r mod 2^31 - 1), and the first 310 outputs are thrown away.
#include "engine/random.hpp"

Random seeded_random(std::uint32_t seed) {
    Random random{};
    if (seed == 0) seed = 1;
    random.ring[0] = seed;
    std::int64_t word = static_cast<std::int32_t>(seed);  // glibc keeps the seed as a signed word
    for (int i = 1; i < 31; i++) {
        std::int64_t high = word / 127773;  // Schrage's method, as glibc computes it
        std::int64_t low = word % 127773;
        word = 16807 * low - 2836 * high;
        if (word < 0) word += 2147483647;
        random.ring[i] = static_cast<std::uint32_t>(word);
    }
    random.front = 3;
    random.rear = 0;
    for (int i = 0; i < 310; i++) next_random(random);
    return random;
}
