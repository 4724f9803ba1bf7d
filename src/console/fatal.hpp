// The ways out of the program with status 1: the fatal-error frame and the usage line.
#pragma once
#include <string_view>

#include <fmt/format.h>

#ifdef QUORVEL_FUZZING
// The fuzz build's way out of fatal_error and usage: thrown in place of exiting with status 1,
// so that an error ends the one input being tried and the fuzz target goes on with the next.
struct FatalExit {};
#endif

// Reports the message in the fatal-error frame on standard error, shows the key-press prompt
// and exits with 1. Standard output written so far comes out first; if it cannot, the frame of
// that failure comes before the message's.
[[noreturn]] void fatal_message(std::string_view message);

// When set, called with the message right after the frame, to add a line of help under it.
extern void (*fatal_message_note)(std::string_view message);

// When set, the name of the file the message is about, written before it ("FILE: message"): for
// a program that reads several files.
extern const char* fatal_message_source;

template <typename... Args>
[[noreturn]] void fatal_error(fmt::format_string<Args...> format, Args&&... args) {
    fatal_message(fmt::format(format, std::forward<Args>(args)...));
}

// Reports that standard output could not be written, with the reason (an errno value), in the
// fatal-error frame; shows the prompt and exits with 1.
[[noreturn]] void output_failure(int error);

// Reports a bad command line with the usage line, shows the prompt, exits with 1.
[[noreturn]] void usage();

// The capacity a growable array gets when it is full: first for an empty one, else four times.
inline int grown_capacity(int capacity, int first) {
    if (capacity == 0) return first;
    if (capacity > (1 << 28)) fatal_error("Memory full.");  // four times would overflow an int
    return capacity * 4;
}
