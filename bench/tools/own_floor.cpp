// The draw floor of the program's own generator: seeds it as quorvel does and calls
// next_random exactly COUNT times, the one cost that no simulation of COUNT picks can avoid
// now that quorvel no longer calls the C library's rand().
//   own_floor COUNT SEED
#include <cstdio>
#include <cstdlib>

#include "engine/random.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: own_floor COUNT SEED\n", stderr);
        return 2;
    }
    unsigned long long count = std::strtoull(argv[1], nullptr, 10);
    Random random = seeded_random(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    unsigned sum = 0;
    for (unsigned long long i = 0; i < count; i++) sum += static_cast<unsigned>(next_random(random));
    std::printf("%u\n", sum);  // the draws must have an effect
    return 0;
}
