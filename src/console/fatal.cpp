// The fatal-error frame and the usage line.
#include "console/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/exit_status.hpp"
#include "console/key_press.hpp"
#include "console/output.hpp"

namespace {

// Ends the program with status 1; the fuzz build ends only the input being tried. Both streams
// are flushed by then. No destructor runs: the error may strike in the middle of a run, and
// everything is left to the process's end as it is.
[[noreturn]] void exit_with_failure() {
#ifdef QUORVEL_FUZZING
    throw FatalExit{};
#else
    std::_Exit(exit_failure);
#endif
}

}  // namespace

void (*fatal_message_note)(std::string_view message) = nullptr;
const char* fatal_message_source = nullptr;

namespace {

// A failure to write standard error is not reported: there is nowhere left to report it, and the
// status says it already.
void print_frame([[maybe_unused]] std::string_view message) {
#ifndef QUORVEL_FUZZING  // the message is made as in the real build, and dropped
    std::fputs("\n*** Quorvel error: ", stderr);
    if (fatal_message_source != nullptr) std::fprintf(stderr, "%s: ", fatal_message_source);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputs("\n", stderr);
    if (fatal_message_note != nullptr) fatal_message_note(message);
    std::fflush(stderr);
#endif
}

void print_output_failure(int error) {
    print_frame(fmt::format("Couldn't write the output: {}", std::strerror(error)));
}

}  // namespace

// The flush here leaves the buffer empty even when it fails, so the one in wait_for_key has
// nothing to write and an error while reporting an error cannot come round again.
void fatal_message(std::string_view message) {
    if (int error = try_flush_output()) print_output_failure(error);
    print_frame(message);
    wait_for_key();
    exit_with_failure();
}

void output_failure(int error) {
    print_output_failure(error);
    wait_for_key();
    exit_with_failure();
}

void usage() {
    std::fputs("Usage: quorvel  [ -v VERBOSITY ]  [ -s SEED ]  [ -r REPS ] SCENARIO-FILE\n", stderr);
    wait_for_key();
    exit_with_failure();
}
