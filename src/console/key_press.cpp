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
#include <termios.h>
#include <unistd.h>
#endif

namespace {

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

}  // namespace

bool key_press_wanted = true;

void wait_for_key() {
    flush_output();
    if (!key_press_wanted) return;
#ifndef QUORVEL_FUZZING  // the fuzz build meets thousands of errors a second and shows no prompt
    std::fputs("Press a key to exit Quorvel!\n", stderr);
    std::fflush(stderr);
#endif
    read_one_key();
}
