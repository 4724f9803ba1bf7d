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
    while (length > output_capacity - output_length) {
        std::size_t room = output_capacity - output_length;
        std::memcpy(output_buffer + output_length, text, room);
        output_length += room;
        text += room;
        length -= room;
        flush_output();
    }
    std::memcpy(output_buffer + output_length, text, length);
    output_length += length;
}

void append_int(int value) {
    char digits[16];
    auto converted = std::to_chars(digits, digits + sizeof digits, value);
    append(digits, static_cast<std::size_t>(converted.ptr - digits));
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

void output(const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    const char* literal = format;
    for (const char* p = format; *p != '\0'; p++) {
        if (*p != '%') continue;
        append(literal, static_cast<std::size_t>(p - literal));
        p++;
        switch (*p) {
        case 'd': append_int(va_arg(values, int)); break;
        case 's': {
            const char* text = va_arg(values, const char*);
            append(text, std::strlen(text));
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(values, int));
            append(&c, 1);
            break;
        }
        default: append(p, 1); break;  // %%
        }
        literal = p + 1;
    }
    append(literal, std::strlen(literal));
    va_end(values);
    if (output_to_terminal < 0) output_to_terminal = stdout_is_terminal();
    if (output_to_terminal) flush_output();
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
