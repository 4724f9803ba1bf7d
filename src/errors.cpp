// Fatal errors, the usage line, the closing key press, and the program's standard output.
#include "errors.hpp"

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

int verbosity = -1;

namespace {

// The trace can run to gigabytes; one buffer of our own and large writes keep it cheap.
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
    if (length <= output_capacity - output_length) {
        std::memcpy(output_buffer + output_length, text, length);
        output_length += length;
        return;
    }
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

// Writes out the buffer filled up to out, and gives the new place to write.
char* flushed(char* out) {
    output_length = static_cast<std::size_t>(out - output_buffer);
    flush_output();
    return output_buffer;
}

// Output to a terminal appears as it is made; anywhere else it waits for a full buffer.
void end_of_output() {
    if (output_to_terminal < 0) output_to_terminal = stdout_is_terminal();
    if (output_to_terminal) flush_output();
}

// Reads one key without echo and without Enter, when a person can press one.
void read_one_key() {
#ifdef _WIN32
    if (_isatty(_fileno(stdin))) _getch();
#else
    if (!isatty(STDIN_FILENO)) return;  // a pipe or a file: nobody to wait for
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    char key;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
#endif
}

// Ends the program with status 1; the fuzz build ends only the input being tried. Both streams
// are flushed by then. No destructor runs: the error may strike in the middle of a run, whose
// records are still held by module arrays, and everything is left to the process's end as it is.
[[noreturn]] void exit_with_failure() {
#ifdef QUORVEL_FUZZING
    throw FatalExit{};
#else
    std::_Exit(1);
#endif
}

}  // namespace

// Literal runs of the format are copied whole; the place in the buffer is kept in a local
// pointer, since a store through a char pointer could change any global, output_length too.
void output(const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    char* out = output_buffer + output_length;
    for (const char* p = format;; p++) {
        const char* run = p;
        while (*p != '\0' && *p != '%') p++;
        auto length = static_cast<std::size_t>(p - run);
        if (length + 16 > static_cast<std::size_t>(output_buffer + output_capacity - out)) {
            out = flushed(out);
            if (length > output_capacity - 16) {  // no format is this long, but stay safe
                append(run, length);
                out = output_buffer + output_length;
                length = 0;
            }
        }
        std::memcpy(out, run, length);
        out += length;
        if (*p == '\0') break;
        switch (*++p) {  // the copy above left room for an int or a character
        case 'd': out = std::to_chars(out, out + 16, va_arg(values, int)).ptr; break;
        case 's':  // mostly names of a few characters: a loop beats strlen and memcpy
            for (const char* text = va_arg(values, const char*); *text != '\0'; text++) {
                if (out == output_buffer + output_capacity) out = flushed(out);
                *out++ = *text;
            }
            break;
        case 'c': *out++ = static_cast<char>(va_arg(values, int)); break;
        default: *out++ = *p; break;  // %%
        }
    }
    output_length = static_cast<std::size_t>(out - output_buffer);
    va_end(values);
    end_of_output();
}

void output_int(int value) {
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    output_text(digits, static_cast<std::size_t>(end - digits));
}

void output_text(const char* text, std::size_t length) {
    append(text, length);
    end_of_output();
}

void flush_output() {
    if (output_length > 0) std::fwrite(output_buffer, 1, output_length, stdout);
    output_length = 0;
    std::fflush(stdout);
}

void wait_for_key() {
    flush_output();
#ifndef QUORVEL_FUZZING  // the fuzz build meets thousands of errors a second and shows no prompt
    std::fputs("Press a key to exit Quorvel!\n", stderr);
    std::fflush(stderr);
#endif
    read_one_key();
}

void fatal_error(const char* format, ...) {
    flush_output();
    std::va_list values;
    va_start(values, format);
#ifdef QUORVEL_FUZZING  // formatted, so that the values are used as in the real build, and dropped
    char message[256];
    std::vsnprintf(message, sizeof message, format, values);
#else
    std::fputs("\n*** Quorvel error: ", stderr);
    std::vfprintf(stderr, format, values);
    std::fputs("\n", stderr);
    std::fflush(stderr);
#endif
    va_end(values);
    wait_for_key();
    exit_with_failure();
}

void usage() {
    std::fputs("Usage: quorvel  [ -v VERBOSITY ]  [ -s SEED ]  [ -r REPS ] SCENARIO-FILE\n", stderr);
    wait_for_key();
    exit_with_failure();
}
