// The closing key press: one key, without echo and without Enter, and only where a person can
// press one.
#include "console/key_press.hpp"

#include <cerrno>
#include <cstdio>

#include "console/output.hpp"

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#else
#include <csignal>
#include <iterator>

#include <termios.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// The signals that end the process while it waits: Ctrl-C, Ctrl-\, kill, a closed terminal
// or a closed pipe. Each would otherwise leave the terminal without echo and line editing.
constexpr int ending_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

// The settings to put back. A signal handler takes no arguments, so this one value lives at
// namespace scope, and only while the wait lasts.
termios settings_before_wait;

void restore_and_end(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSANOW, &settings_before_wait);
    // SA_RESETHAND has put the default action back: the signal ends the process as it would
    // have without this handler, once the handler returns.
    raise(signal_number);
}

void read_one_key() {
    if (!isatty(STDIN_FILENO)) return;  // a pipe or a file: nobody to wait for
    if (tcgetattr(STDIN_FILENO, &settings_before_wait) != 0) return;

    struct sigaction restoring {};
    restoring.sa_handler = restore_and_end;
    restoring.sa_flags = SA_RESETHAND;
    sigemptyset(&restoring.sa_mask);
    struct sigaction previous[std::size(ending_signals)];
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], nullptr, &previous[i]);
        // An ignored signal (nohup) stays ignored: it cannot end the wait.
        if (previous[i].sa_handler != SIG_IGN) sigaction(ending_signals[i], &restoring, nullptr);
    }

    termios raw = settings_before_wait;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        // One byte, whatever follows it: keys typed after it stay queued for whoever reads
        // the terminal next. End of file or an error (the terminal went away) ends the wait.
        char key;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        tcsetattr(STDIN_FILENO, TCSANOW, &settings_before_wait);
    }

    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        sigaction(ending_signals[i], &previous[i], nullptr);
    }
}
#endif

}  // namespace

bool key_press_wanted = true;

void wait_for_key() {
    flush_output();
    if (!key_press_wanted) return;
#ifndef QUORVEL_FUZZING  // the fuzz build meets thousands of errors a second and shows no prompt
    std::fputs("Press a key to exit Quorvel!\n", stderr);
    std::fflush(stderr);
#endif
#ifdef _WIN32
    if (_isatty(_fileno(stdin))) _getch();
#else
    read_one_key();
#endif
}
