// The old draw floor: seeds the C library's generator and calls rand() exactly COUNT times,
// the one cost that no simulation of COUNT picks could avoid while quorvel drew from rand().
//   draw_floor COUNT SEED
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: draw_floor COUNT SEED\n", stderr);
        return 2;
    }
    unsigned long long count = std::strtoull(argv[1], nullptr, 10);
    std::srand(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    unsigned sum = 0;
    for (unsigned long long i = 0; i < count; i++) sum += static_cast<unsigned>(std::rand());
    std::printf("%u\n", sum);  // the draws must have an effect
    return 0;
}
