// Linked into quorvel_counting with --wrap=rand: every rand() the program makes comes here,
// is counted and passed on unchanged, so the counting program prints exactly what quorvel
// prints. At exit the count goes to standard error as "rand() calls: N".
#include <cstdio>

extern "C" int __real_rand();
extern "C" int __wrap_rand();

namespace {

struct DrawCounter {
    unsigned long long count = 0;
    DrawCounter() = default;
    DrawCounter(const DrawCounter&) = delete;
    DrawCounter& operator=(const DrawCounter&) = delete;
    ~DrawCounter() { std::fprintf(stderr, "rand() calls: %llu\n", count); }
};

DrawCounter draws;

}  // namespace

extern "C" int __wrap_rand() {
    draws.count++;
    return __real_rand();
}
