#!/usr/bin/env python3
"""On a terminal the closing prompt waits for one key, read without echo and without Enter,
and the terminal's settings are restored however the wait ends.

    key_press.py QUORVEL SCENARIO

Each case runs QUORVEL SCENARIO with standard input a pseudo-terminal and standard output and
error pipes. Once the program has switched the terminal out of line mode it must still be
running; then the case ends the wait: one key (no line end, not echoed), two keys at once, a
signal (the program then dies of it, as it would without the wait), or the terminal going away.
Afterwards the terminal must be back in the settings it had before. A program that never
waits, or waits for a whole line, hangs here, and the test's timeout fails it."""
import os
import signal
import subprocess
import sys
import termios

quorvel, scenario = sys.argv[1], sys.argv[2]

# name, bytes typed, signal sent, expected exit status
CASES = [
    ("one key", b"k", None, 0),
    ("two keys at once", b"kq", None, 0),
    ("Ctrl-C", None, signal.SIGINT, -signal.SIGINT),
    ("kill", None, signal.SIGTERM, -signal.SIGTERM),
    ("hang-up", None, signal.SIGHUP, -signal.SIGHUP),
    ("closed pipe", None, signal.SIGPIPE, -signal.SIGPIPE),
    ("terminal closed", None, None, 0),
]


def run_case(typed, sent, status):
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    child = subprocess.Popen([quorvel, "-v", "0", scenario], stdin=slave,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def line_mode():
        lflag = termios.tcgetattr(slave)[3]
        return lflag & termios.ICANON and lflag & termios.ECHO

    failures = []
    while line_mode():  # the prompt comes first, then the switch to one-key mode
        if child.poll() is not None:
            return ["ended without switching the terminal out of line mode"]
    if child.poll() is not None:
        failures.append("ended before the wait was ended")
    if typed is not None:
        os.write(master, typed)
    elif sent is not None:
        child.send_signal(sent)
    else:
        os.close(master)
    out, err = child.communicate()
    if child.returncode != status:
        failures.append(f"exit status {child.returncode}, expected {status}")
    if err != b"Press a key to exit Quorvel!\n":
        failures.append(f"standard error {err!r}")
    if not out.startswith(b"Tried the scenario in "):
        failures.append(f"standard output {out!r}")
    if typed is not None:
        os.set_blocking(master, False)
        try:
            echoed = os.read(master, 100)
        except BlockingIOError:
            echoed = b""
        if echoed:
            failures.append(f"the key was echoed: {echoed!r}")
    # A terminal without its other end has no settings left to check.
    if (typed is not None or sent is not None) and termios.tcgetattr(slave) != before:
        failures.append("the terminal's settings were not restored")
    if typed is not None or sent is not None:
        os.close(master)
    os.close(slave)
    return failures


failed = 0
for name, typed, sent, status in CASES:
    failures = run_case(typed, sent, status)
    print(("FAIL " if failures else "ok   ") + name)
    for failure in failures:
        print("  ---", failure)
    failed += bool(failures)
sys.exit(1 if failed else 0)
