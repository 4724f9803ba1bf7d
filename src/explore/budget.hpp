// The memory bound of an exploration: its command-line form, its default and its text.
#pragma once
#include <cstdint>
#include <string>

// "2G", "500M", "64K" or a number of bytes (the units are powers of 1024); false when the text
// is none of these or the size is 0 or passes 2^62.
bool parse_size(const std::string& text, std::uint64_t& bytes);

// Half of the machine's physical memory, and at most half of the address space that a limit on
// it (ulimit -v) leaves beside what the process holds now and the stacks of threads_to_start more
// threads; in whole steps of 16 MB, at least one.
std::uint64_t default_memory_bound(int threads_to_start);

// The most that any bound may be: half of the address space that a limit on it leaves as for
// default_memory_bound (a larger --max-memory is capped to it), or UINT64_MAX without a limit.
std::uint64_t address_space_bound(int threads_to_start);

// One allocator arena for every thread, as default_memory_bound counts (glibc makes one per
// thread otherwise, each reserving 64 MB of address space), so that the bound holds under an
// address-space limit with any number of threads. Called once, before any thread starts.
void limit_arenas();

// Gives the memory freed by a finished run back to the system, so that the next run starts as
// the first did.
void return_free_memory();

// "2.0 GB", "500.0 MB", "64.0 KB", "100 bytes".
std::string size_text(std::uint64_t bytes);
