// Where a run's trace goes: level 0 prints nothing; 1 to 3 and above add to one another as on
// the command line. The text goes to the program's standard output, or is appended to capture.
#pragma once
#include <string>
#include <string_view>

#include <fmt/format.h>

struct Trace {
    int level = 0;
    std::string* capture = nullptr;
};

// Writes text where the trace goes.
void emit(const Trace& trace, std::string_view text);

// A text being made for the trace: on the stack while it is short, as most listings are.
using TraceText = fmt::memory_buffer;
inline void emit(const Trace& trace, const TraceText& text) { emit(trace, std::string_view(text.data(), text.size())); }
