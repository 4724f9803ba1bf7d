#!/usr/bin/env python3
"""On a terminal the closing prompt waits for one key, read without echo and without Enter,
and the terminal's settings are restored afterwards.

    key_press.py QUORVEL SCENARIO

Runs QUORVEL SCENARIO with standard input a pseudo-terminal and standard output and error
pipes. Once the program has switched the terminal out of line mode it must still be running;
one key, with no line end, lets it end with status 0, the key is not echoed, and the terminal
is back in line mode with echo. A program that never waits, or waits for a whole line, hangs
here, and the test's timeout fails it."""
import os
import subprocess
import sys
import termios

quorvel, scenario = sys.argv[1], sys.argv[2]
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
        failures.append("ended without switching the terminal out of line mode")
        break
if not failures:
    if child.poll() is not None:
        failures.append("ended before a key was pressed")
    os.write(master, b"k")
out, err = child.communicate()
if child.returncode != 0:
    failures.append(f"exit status {child.returncode}, expected 0")
if err != b"Press a key to exit Quorvel!\n":
    failures.append(f"standard error {err!r}")
if not out.startswith(b"Tried the scenario in "):
    failures.append(f"standard output {out!r}")
os.set_blocking(master, False)
try:
    echoed = os.read(master, 100)
except BlockingIOError:
    echoed = b""
if echoed:
    failures.append(f"the key was echoed: {echoed!r}")
if termios.tcgetattr(slave) != before:
    failures.append("the terminal's settings were not restored")
for failure in failures:
    print("---", failure)
sys.exit(1 if failures else 0)
