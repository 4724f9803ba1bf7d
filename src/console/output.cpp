// Standard output through one buffer of the program's own: the trace can run to gigabytes.
#include "console/output.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr std::size_t output_capacity = 1 << 16;
char output_buffer[output_capacity];
std::size_t output_length = 0;
int output_to_terminal = -1;  // -1 until the first output

bool stdout_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

void append(const char* text, std::size_t length) {
    while (length > 0) {
        std::size_t room = output_capacity - output_length;
        std::size_t part = length < room ? length : room;
        std::memcpy(output_buffer + output_length, text, part);
        output_length += part;
        text += part;
        length -= part;
        if (output_length == output_capacity) flush_output();
    }
}

// Output to a terminal appears as it is made; anywhere else it waits for a full buffer.
void end_of_output() {
    if (output_to_terminal < 0) output_to_terminal = stdout_is_terminal();
    if (output_to_terminal) flush_output();
}

}  // namespace

void output_text(const char* text, std::size_t length) {
    if (length <= output_capacity - output_length) {
        std::memcpy(output_buffer + output_length, text, length);
        output_length += length;
    } else {
        append(text, length);
    }
    end_of_output();
}

void output_int(int value) {
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    output_text(digits, static_cast<std::size_t>(end - digits));
}

void flush_output() {
    if (output_length > 0) std::fwrite(output_buffer, 1, output_length, stdout);
    output_length = 0;
    std::fflush(stdout);
}
