// Standard output through one buffer of the program's own: the trace can run to gigabytes.
// The buffer goes out with write(2), so that a failed write is seen where it happens.
#include "console/output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/fatal.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t output_capacity = 1 << 16;
char output_buffer[output_capacity];
std::size_t output_length = 0;
int output_to_terminal = -1;  // -1 until the first output

#ifdef _WIN32
long long write_some(int descriptor, const char* text, std::size_t length) {
    return _write(descriptor, text, static_cast<unsigned>(length < (1u << 30) ? length : 1u << 30));
}
int close_file(int descriptor) { return _close(descriptor); }
#else
long long write_some(int descriptor, const char* text, std::size_t length) { return write(descriptor, text, length); }
int close_file(int descriptor) { return close(descriptor); }
#endif

bool stdout_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

// Writes all of the text, going on after a write that took only part of it or was interrupted.
// Returns 0, or the reason (an errno value) of the write that failed.
int write_all(int descriptor, const char* text, std::size_t length) {
    while (length > 0) {
        long long written = write_some(descriptor, text, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return ENOSPC;  // nothing taken and no reason given: trying again would spin
        text += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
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

int try_flush_output() {
    std::size_t length = output_length;
    output_length = 0;  // emptied first: the report of a failure flushes again
    return write_all(fileno(stdout), output_buffer, length);
}

void flush_output() {
    if (int error = try_flush_output()) output_failure(error);
}

namespace {

// Writes the whole text to the open descriptor and closes it. Closed before the caller reports:
// with standard output closed, the file may hold its descriptor, and the flush before a report
// must not land in the file. Some file systems report a failed write only when the file is closed.
FileWrite write_and_close(int descriptor, std::string_view text) {
    int error = write_all(descriptor, text.data(), text.size());
    if (close_file(descriptor) != 0 && error == 0) error = errno;
    if (error != 0) return {FileWrite::writing, error};
    return {};
}

#ifndef _WIN32
// Anything but a regular file (a device, a pipe) is written in place: renaming would replace it.
bool written_in_place(const char* file_name) {
    struct stat status{};
    return stat(file_name, &status) == 0 && !S_ISREG(status.st_mode);
}
#endif

}  // namespace

FileWrite write_file(const char* file_name, std::string_view text) {
#ifdef _WIN32
    int descriptor = _open(file_name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0666);
    if (descriptor < 0) return {FileWrite::creating, errno};
    return write_and_close(descriptor, text);
#else
    if (written_in_place(file_name)) {
        int descriptor = open(file_name, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (descriptor < 0) return {FileWrite::creating, errno};
        return write_and_close(descriptor, text);
    }
    // A temporary file beside the target, renamed over it once whole: a failure leaves the old
    // file as it was.
    std::string temporary = std::string(file_name) + ".tmp-" + std::to_string(getpid());
    int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return {FileWrite::creating, errno};
    FileWrite written = write_and_close(descriptor, text);
    if (written.failed == FileWrite::none && std::rename(temporary.c_str(), file_name) != 0) {
        written = {FileWrite::creating, errno};
    }
    if (written.failed != FileWrite::none) unlink(temporary.c_str());
    return written;
#endif
}
