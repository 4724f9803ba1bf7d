// Linked into quorvel_failing_alloc in place of the standard library's global operator new and
// delete, in every form. QUORVEL_FAIL_ALLOCATION=K in the environment makes the K-th allocation
// of the process fail as an exhausted heap makes it fail: the installed new-handler is called,
// or std::bad_alloc is thrown where there is none. QUORVEL_ALLOCATION_COUNT=FILE makes the
// process write the number of allocations it asked for to FILE: when it exits normally, and at
// the failure and at every allocation after it (a fatal error ends the process without exit
// handlers, so the count must be on file before the new-handler is called).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

long long allocation_to_fail = 0;  // 0: none fails
long long nr_allocations = 0;
const char* count_file = nullptr;

void write_count() {
    std::FILE* file = std::fopen(count_file, "w");
    if (file == nullptr) return;
    std::fprintf(file, "%lld\n", nr_allocations);
    std::fclose(file);
}

// On the first allocation, which may come before any static object of the program is made.
void read_settings() {
    static bool read = false;
    if (read) return;
    read = true;
    if (const char* k = std::getenv("QUORVEL_FAIL_ALLOCATION")) allocation_to_fail = std::atoll(k);
    count_file = std::getenv("QUORVEL_ALLOCATION_COUNT");
    if (count_file != nullptr) std::atexit(write_count);
}

void fail() {
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
}

void* allocate(std::size_t size, std::size_t alignment) {
    read_settings();
    ++nr_allocations;
    if (allocation_to_fail > 0 && nr_allocations >= allocation_to_fail && count_file != nullptr) write_count();
    if (nr_allocations == allocation_to_fail) fail();  // a handler that returns gets the memory
    if (size == 0) size = 1;
    for (;;) {
        void* memory = alignment <= alignof(std::max_align_t)
                           ? std::malloc(size)
                           : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        if (memory != nullptr) return memory;
        fail();
    }
}

void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

constexpr std::size_t plain = alignof(std::max_align_t);

}  // namespace

// <new> declares the sized forms only where sized deallocation is on, as it is not in clang 14.
void operator delete(void* memory, std::size_t size) noexcept;
void operator delete[](void* memory, std::size_t size) noexcept;
void operator delete(void* memory, std::size_t size, std::align_val_t alignment) noexcept;
void operator delete[](void* memory, std::size_t size, std::align_val_t alignment) noexcept;

void* operator new(std::size_t size) { return allocate(size, plain); }
void* operator new[](std::size_t size) { return allocate(size, plain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size, plain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size, plain); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { std::free(memory); }
