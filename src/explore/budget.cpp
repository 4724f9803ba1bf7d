#include "explore/budget.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#ifdef __EMSCRIPTEN__
#include <emscripten/heap.h>
#else
#include <malloc.h>
#endif

namespace {

constexpr std::uint64_t kilo = 1024;

#ifndef __EMSCRIPTEN__
// What a thread takes of the address space besides the search's data: its stack. The allocator
// keeps one arena for all threads (limit_arenas), so there is none per thread to count: glibc
// would reserve 64 MB for each, and memory that one thread frees would not be reused by the
// others (the rounds' outputs, made on every thread, raised the peak at 15 threads by a third
// over the bound).
constexpr std::uint64_t stack_address_space = 8 * kilo * kilo;

// The process's address space now, from /proc; 0 when it cannot be read.
std::uint64_t address_space_used() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr) return 0;
    unsigned long long pages = 0;
    int read = std::fscanf(file, "%llu", &pages);
    std::fclose(file);
    return read == 1 ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}
#endif

}  // namespace

bool parse_size(const std::string& text, std::uint64_t& bytes) {
    std::size_t digits = 0;
    bytes = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        if (digits == 19) return false;
        bytes = bytes * 10 + static_cast<std::uint64_t>(text[digits] - '0');
        digits++;
    }
    if (digits == 0 || text.size() > digits + 1) return false;
    int shift = 0;
    if (text.size() == digits + 1) {
        switch (text[digits]) {
        case 'k': case 'K': shift = 10; break;
        case 'm': case 'M': shift = 20; break;
        case 'g': case 'G': shift = 30; break;
        case 't': case 'T': shift = 40; break;
        default: return false;
        }
    }
    constexpr std::uint64_t most = std::uint64_t{1} << 62;
    if (bytes == 0 || bytes > most >> shift) return false;
    bytes <<= shift;
    return true;
}

#ifndef __EMSCRIPTEN__
namespace {

// Whole steps of 16 MB, so that a few pages more or less in use give the same bound; at least one.
std::uint64_t in_steps(std::uint64_t bound) {
    constexpr std::uint64_t step = 16 * kilo * kilo;
    return std::max(bound - bound % step, step);
}

}  // namespace
#endif

std::uint64_t address_space_bound(int threads_to_start) {
#ifdef __EMSCRIPTEN__
    (void)threads_to_start;
    return UINT64_MAX;
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    std::uint64_t taken = address_space_used() + static_cast<std::uint64_t>(std::max(threads_to_start, 0)) * stack_address_space;
    std::uint64_t left = limit.rlim_cur > taken ? limit.rlim_cur - taken : 0;
    return in_steps(left / 2);
#endif
}

std::uint64_t default_memory_bound(int threads_to_start) {
#ifdef __EMSCRIPTEN__
    // The page's memory is all there is; its threads are not separate.
    (void)threads_to_start;
    return emscripten_get_heap_max() / 2;
#else
    long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    std::uint64_t physical = pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
                                                        : std::uint64_t{4} << 30;
    return std::min(in_steps(physical / 2), address_space_bound(threads_to_start));
#endif
}

void limit_arenas() {
#ifndef __EMSCRIPTEN__
    mallopt(M_ARENA_MAX, 1);
#endif
}

void return_free_memory() {
#ifndef __EMSCRIPTEN__
    malloc_trim(0);
#endif
}

std::string size_text(std::uint64_t bytes) {
    auto in = [&](int shift) { return static_cast<double>(bytes) / static_cast<double>(std::uint64_t{1} << shift); };
    if (bytes >= kilo * kilo * kilo) return fmt::format("{:.1f} GB", in(30));
    if (bytes >= kilo * kilo) return fmt::format("{:.1f} MB", in(20));
    if (bytes >= kilo) return fmt::format("{:.1f} KB", in(10));
    return fmt::format("{} byte{}", bytes, bytes == 1 ? "" : "s");
}
