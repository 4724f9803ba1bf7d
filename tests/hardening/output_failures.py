#!/usr/bin/env python3
"""Output that cannot be written: each way must end in the fatal-error frame and status 1, or,
for a pipe whose reader has gone, by the pipe signal as any command-line tool ends.

    output_failures.py QUORVEL CASE     (output_failures.py --list names the cases)

Each case runs an example scenario once with standard output to a pipe for the reference
output, then again with standard output where it cannot all be written.
"""
import os
import resource
import signal
import subprocess
import sys
import tempfile

PROMPT = b"Press a key to exit Quorvel!\n"
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "transfer_audit.scn")
DIVISION = "X = 1;\ntransaction T { Read(X); X = X / 0; Write(X); }\n"


def frame(message):
    return b"\n*** Quorvel error: " + message.encode() + b"\n"


def unwritable(reason):
    return frame("Couldn't write the output: " + reason) + PROMPT


def run(args, stdout, preexec_fn=None):
    done = subprocess.run([QUORVEL] + args, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                          preexec_fn=preexec_fn, timeout=120)
    return done.returncode, done.stderr


def expect(got, wanted):
    if got != wanted:
        raise AssertionError(f"expected {wanted!r}; got {got!r}")


def verbosity(level, repetitions):
    """A full disk: at -v 0 the only write is the last flush; at -v 3 the buffer fills mid-run."""
    def case(_):
        with open("/dev/full", "wb") as full:
            expect(run(["-v", str(level), "-s", "1", "-r", str(repetitions), EXAMPLE], full),
                   (1, unwritable("No space left on device")))
    return case


def stdout_closed(_):
    expect(run(["-v", "1", "-s", "1", EXAMPLE], None, lambda: os.close(1)), (1, unwritable("Bad file descriptor")))


def reference(args):
    done = subprocess.run([QUORVEL] + args, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    expect((done.returncode, done.stderr), (0, PROMPT))
    return done.stdout


def closed_pipe(ignored):
    """The reader takes a few bytes and goes. By default the pipe signal ends the program, as
    it ends head's writer; with the signal ignored by the parent, the write fails with EPIPE,
    reported as any failed write (as the standard tools do)."""
    def case(_):
        args = ["-v", "3", "-s", "1", "-r", "100000", EXAMPLE]
        restore = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignored else None
        program = subprocess.Popen([QUORVEL] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, preexec_fn=restore)
        first = program.stdout.read(100)
        program.stdout.close()
        err = program.stderr.read()
        status = program.wait(timeout=120)
        expect(first, reference(["-v", "3", "-s", "1", EXAMPLE])[:100])
        expect((status, err), (1, unwritable("Broken pipe")) if ignored else (-signal.SIGPIPE, b""))
    return case


def file_size_limit(level, repetitions, limit):
    """A file that may grow to limit bytes: the write that crosses it is cut short and the rest,
    written again, fails. What fitted is on file, byte for byte."""
    def case(directory):
        args = ["-v", str(level), "-s", "1", "-r", str(repetitions), EXAMPLE]
        whole = reference(args)
        if len(whole) <= limit:
            raise AssertionError(f"the output, {len(whole)} bytes, does not pass the limit of {limit}")

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        path = os.path.join(directory, "out")
        with open(path, "wb") as out:
            expect(run(args, out, limited), (1, unwritable("File too large")))
        with open(path, "rb") as out:
            expect(out.read(), whole[:limit])
    return case


def error_with_unwritable_output(directory):
    """A fatal error whose trace cannot be written: both are reported, and the prompt once."""
    name = os.path.join(directory, "division.scn")
    with open(name, "w") as f:
        f.write(DIVISION)
    with open("/dev/full", "wb") as full:
        expect(run(["-v", "3", "-s", "1", name], full),
               (1, frame("Couldn't write the output: No space left on device") + frame("Division by zero") + PROMPT))


CASES = {f"full_disk_v{level}": verbosity(level, 2000) for level in range(4)}
CASES.update({
    "stdout_closed": stdout_closed,
    "closed_pipe": closed_pipe(False),
    "closed_pipe_signal_ignored": closed_pipe(True),
    "size_limit_at_final_flush": file_size_limit(0, 20, 10),
    "size_limit_mid_run": file_size_limit(3, 200, 100000),
    "error_with_unwritable_output": error_with_unwritable_output,
})


def main():
    global QUORVEL
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return 0
    QUORVEL = os.path.abspath(sys.argv[1])
    name = sys.argv[2]
    with tempfile.TemporaryDirectory() as directory:
        try:
            CASES[name](directory)
        except (AssertionError, subprocess.TimeoutExpired) as why:
            print(f"{name}: FAILED: {why}")
            return 1
    print(f"{name}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
