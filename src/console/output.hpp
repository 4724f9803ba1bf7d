// The program's standard output: a buffer of its own, written out when full, before the
// key-press prompt and before a fatal error, and after every write when it is a terminal.
// Output that cannot be written ends the program in the fatal-error frame, with the system's
// reason; a closed pipe ends it by the pipe signal, unless that signal is ignored.
#pragma once
#include <cstddef>
#include <string_view>

#include <fmt/format.h>

// Writes length bytes of text to standard output.
void output_text(const char* text, std::size_t length);
inline void output_text(std::string_view text) { output_text(text.data(), text.size()); }

// Writes a literal text, its length known when compiling.
template <std::size_t N>
void output_literal(const char (&text)[N]) {
    output_text(text, N - 1);
}

// Formatted standard output; the format is checked when compiling.
template <typename... Args>
void output(fmt::format_string<Args...> format, Args&&... args) {
    fmt::memory_buffer text;
    fmt::format_to(std::back_inserter(text), format, std::forward<Args>(args)...);
    output_text(text.data(), text.size());
}

// Writes out everything buffered so far; a failed write ends the program in the fatal-error
// frame around "Couldn't write the output: " and the system's reason.
void flush_output();

// Writes out everything buffered so far and leaves the buffer empty, written or not. Returns 0,
// or the reason (an errno value) the write failed: for the flush before a fatal error, which
// reports the failure beside its own message.
int try_flush_output();

// How writing a whole file went: which part failed, if any, and the reason (an errno value).
struct FileWrite {
    enum Failure { none, creating, writing } failed = none;
    int error = 0;
};

// Writes the whole text to the file, the caller words a failure. A regular file (or a new one)
// gets the text through a temporary file beside it, renamed over it once whole, so that a
// failure leaves the old file whole; a device or a pipe is written in place.
FileWrite write_file(const char* file_name, std::string_view text);

// "" for exactly one, "s" for every other count.
inline const char* plural(int count) { return count == 1 ? "" : "s"; }
