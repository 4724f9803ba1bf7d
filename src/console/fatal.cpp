// The fatal-error frame and the usage line.
#include "console/fatal.hpp"

#include <cstdio>
#include <cstdlib>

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
    std::_Exit(1);
#endif
}

}  // namespace

void (*fatal_message_note)(std::string_view message) = nullptr;

void fatal_message(std::string_view message) {
    flush_output();
#ifndef QUORVEL_FUZZING  // the message is made as in the real build, and dropped
    std::fputs("\n*** Quorvel error: ", stderr);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputs("\n", stderr);
    if (fatal_message_note != nullptr) fatal_message_note(message);
    std::fflush(stderr);
#endif
    wait_for_key();
    exit_with_failure();
}

void usage() {
    std::fputs("Usage: quorvel  [ -v VERBOSITY ]  [ -s SEED ]  [ -r REPS ] SCENARIO-FILE\n", stderr);
    wait_for_key();
    exit_with_failure();
}
