// The ways out of the program, the console, and the helpers every module shares for memory.
#pragma once
#include <cstddef>

// The trace level from the command line: -1 until the command line is read, then 0 or more.
extern int verbosity;

#ifdef QUORVEL_FUZZING
// The fuzz build's way out of fatal_error and usage: thrown in place of exiting with status 1,
// so that an error ends the one input being tried and the fuzz target goes on with the next.
struct FatalExit {};
#endif

// Reports an error in the fatal-error frame on standard error, waits for a key, exits with 1.
[[noreturn, gnu::format(printf, 1, 2)]] void fatal_error(const char* format, ...);

// Reports a bad command line with the usage line, waits for a key, exits with 1.
[[noreturn]] void usage();

// Prints the key-press prompt on standard error and, on a terminal, waits for one key.
// All standard output written so far comes out before the prompt.
void wait_for_key();

// Formatted standard output: %d, %s, %c and %% only, into a buffer of the program's own.
// Formats are the program's fixed texts; output to a terminal is flushed after each call.
[[gnu::format(printf, 1, 2)]] void output(const char* format, ...);

// Writes length bytes of text to standard output, as output("%s") would.
void output_text(const char* text, std::size_t length);

// Writes a literal text, its length known when compiling: for the lines a detailed trace
// prints at every step, which output() would have to scan for placeholders each time.
template <std::size_t N>
void output_literal(const char (&text)[N]) {
    output_text(text, N - 1);
}

// Writes a number in decimal, as output("%d") would.
void output_int(int value);

// Writes out everything output() has buffered.
void flush_output();

// The capacity a growable array gets when it is full: first for an empty one, else four times.
inline int grown_capacity(int capacity, int first) {
    if (capacity == 0) return first;
    if (capacity > (1 << 28)) fatal_error("Memory full.");  // four times would overflow an int
    return capacity * 4;
}

// "" for exactly one, "s" for every other count.
inline const char* plural(int count) { return count == 1 ? "" : "s"; }
