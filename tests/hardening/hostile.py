#!/usr/bin/env python3
"""Hostile inputs: each must end in the correct result or in one clear fatal error.

    hostile.py QUORVEL CASE     (hostile.py --list names the cases)

The inputs are generated here, at test time. Exit status 0 when the case passes, 1 when it
fails, 77 when it cannot be tried on this machine.
"""
import os
import re
import subprocess
import sys
import tempfile
import threading

PROMPT = b"Press a key to exit Quorvel!\n"
SKIP = 77


def frame(message):
    return b"\n*** Quorvel error: " + message.encode() + b"\n" + PROMPT


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


def run(args, cwd, timeout=600, **kwargs):
    try:
        done = subprocess.run([QUORVEL] + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired:
        raise Failure(f"quorvel {' '.join(args)} did not end within {timeout} seconds")
    return done.returncode, done.stdout, done.stderr


def write(directory, name, data):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)
    return name


def expect_error(directory, data, message, args=("-v", "1")):
    """The scenario ends in the fatal-error frame around message, before any run."""
    name = write(directory, "hostile.scn", data)
    status, out, err = run(list(args) + [name], directory)
    if (status, out, err) != (1, b"", frame(message)):
        raise Failure(f"expected status 1 and {frame(message)!r}; got status {status}, "
                      f"stdout {out[:200]!r}, stderr {err[:300]!r}")


def result_lines(data, directory, args, timeout=600):
    """Runs a scenario that must end normally; returns its standard output."""
    name = write(directory, "hostile.scn", data)
    status, out, err = run(list(args) + [name], directory, timeout)
    if status != 0 or err != PROMPT:
        raise Failure(f"expected a normal end; got status {status}, stderr {err[:300]!r}")
    return out.decode()


def expect_tally(directory, data, tally, args=("-v", "0", "-s", "1")):
    out = result_lines(data, directory, args)
    expected = "Tried the scenario in 'hostile.scn' 1 time.\nThere was 1 result:\n1 time: " + tally + "\n"
    if out != expected:
        raise Failure(f"expected {expected[:300]!r}...; got {out[:300]!r}...")


def variables(pairs):
    listed = ", ".join(f"{name} = {value}" for name, value in pairs)
    return f"{len(pairs)} variable{'' if len(pairs) == 1 else 's'}: {listed}"


# The cases -------------------------------------------------------------------------------------

def nested_parentheses(d):
    n = 1_000_000
    expect_error(d, "X = " + "(" * n + "1" + ")" * n + ";\n", "Expression too deeply nested on line 1")
    expect_tally(d, "X = " + "(" * 1000 + "7" + ")" * 1000 + ";\n", variables([("X", 7)]))
    expect_error(d, "\nX = " + "(" * 1001 + "7" + ")" * 1001 + ";\n", "Expression too deeply nested on line 2")


def million_terms(d):
    expect_error(d, "X = " + " + ".join(["1"] * 1_000_000) + ";\n", "Expression too deeply nested on line 1")
    expect_tally(d, "X = " + " + ".join(["1"] * 1000) + ";\n", variables([("X", 1000)]))
    expect_tally(d, "X = " + " * ".join(["2"] * 1000) + ";\n", variables([("X", 0)]))  # wraps to 0
    expect_error(d, "X = " + " - ".join(["1"] * 1001) + ";\n", "Expression too deeply nested on line 1")


def fifty_megabytes(d):
    # 50 MB, mostly comments: one transaction of 200,000 increments, one per line.
    pad = "/* " + "padding " * 30 + "*/"
    lines = 200_000
    body = "".join(f"    Read(X); X = X + 1; Write(X); {pad}\n" for _ in range(lines))
    text = "X = 0;\ntransaction Big {\n    WriteLock(X);\n" + body + "}\n"
    while len(text) < 50_000_000:
        text += pad + "\n"
    expect_tally(d, text, variables([("X", lines)]))


def many_transactions(d):
    n = 100_000
    text = "".join(f"transaction T{i} {{ V{i} = {i} * 2; Write(V{i}); }}\n" for i in range(n))
    out = result_lines(text, d, ["-v", "0", "-s", "5", "-r", "2"])
    match = re.fullmatch(r"Tried the scenario in 'hostile.scn' 2 times\.\nThere was 1 result:\n"
                         r"2 times: (\d+) variables: (.*)\n", out, re.S)
    if not match:
        raise Failure(f"unexpected tally {out[:300]!r}")
    written = dict(pair.split(" = ") for pair in match.group(2).split(", "))
    if int(match.group(1)) != n or written != {f"V{i}": str(i * 2) for i in range(n)}:
        raise Failure("the tally does not hold every transaction's write exactly once")


def contended_lock(d):
    # Every transaction wants the one lock: each release wakes all the waiters, and all but one
    # of them block again. Two-phase locking makes every run end with X = n.
    n = 5000
    text = "X = 0;\n" + "".join(f"transaction T{i} {{ WriteLock(X); Read(X); X = X + 1; Write(X); Unlock(X); }}\n"
                                for i in range(n))
    out = result_lines(text, d, ["-v", "0", "-s", "8", "-r", "2"], timeout=120)  # seconds, not minutes
    expected = f"Tried the scenario in 'hostile.scn' 2 times.\nThere was 1 result:\n2 times: {variables([('X', n)])}\n"
    if out != expected:
        raise Failure(f"expected {expected!r}; got {out[:300]!r}")


def many_names(d):
    n = 100_000
    text = "".join(f"Name_{i} = {i};\n" for i in range(n))
    text += "transaction Sum { Read(Name_0); " + "".join(
        f"Read(name_{i}); Name_0 = Name_0 + NAME_{i}; " for i in range(1, n)) + "Write(name_0); }\n"
    expected = [("Name_0", sum(range(n)) % 2**32 - (2**32 if sum(range(n)) % 2**32 >= 2**31 else 0))]
    expected += [(f"Name_{i}", i) for i in range(1, n)]
    expect_tally(d, text, variables(expected))


def long_name(d):
    expect_error(d, "X" * 1_000_000 + " = 1;\n", "Identifier too long.\n")
    expect_tally(d, "X" * 100 + " = 1;\n", variables([("X" * 100, 1)]))
    expect_error(d, "X" * 101, "Identifier too long.\n")


def nul_bytes(d):
    expect_error(d, "X = 1;\0\n", "Syntax error on line 1: Unexpected something strange")
    expect_error(d, "\n\nab\0c = 1;", "Syntax error on line 3. Expected = but got something strange")
    expect_error(d, "\0" * 1000, "Syntax error on line 1: Unexpected something strange")
    expect_tally(d, "/* \0\0 */ X = 1; done \0 anything", variables([("X", 1)]))


def directory_as_scenario(d):
    os.mkdir(os.path.join(d, "folder.scn"))
    status, out, err = run(["folder.scn"], d)
    if (status, out, err) != (1, b"", frame("Couldn't read input file 'folder.scn'")):
        raise Failure(f"status {status}, stderr {err!r}")


def unreadable_file(d):
    name = write(d, "secret.scn", "X = 1;\n")
    os.chmod(os.path.join(d, name), 0)
    if os.access(os.path.join(d, name), os.R_OK):
        raise Skipped("permissions do not stop this user from reading (root?)")
    status, out, err = run([name], d)
    if (status, out, err) != (1, b"", frame("Couldn't read input file 'secret.scn'")):
        raise Failure(f"status {status}, stderr {err!r}")


def pipe(d):
    # As quorvel <(generate): the file is /dev/fd/N, a pipe that a writer fills in pieces well
    # beyond the pipe's buffer and then closes. The result must be the one read from a file.
    text = "X = 0;\n" + "".join(f"transaction T{i} {{ WriteLock(X); Read(X); X = X + {i}; Write(X); Unlock(X); }}"
                                f" /* {'writer ' * 20}*/\n" for i in range(1, 601))
    args = ["-v", "1", "-s", "9", "-r", "3"]
    from_file = result_lines(text, d, args)
    read_end, write_end = os.pipe()
    data = text.encode()

    def writer():
        with os.fdopen(write_end, "wb") as f:
            for start in range(0, len(data), 997):
                f.write(data[start:start + 997])
                f.flush()

    filler = threading.Thread(target=writer)
    filler.start()
    fd_name = f"/dev/fd/{read_end}"
    status, out, err = run(args + [fd_name], d, pass_fds=[read_end])
    os.close(read_end)
    filler.join()
    if status != 0 or err != PROMPT or out.decode().replace(fd_name, "hostile.scn") != from_file:
        raise Failure(f"through a pipe: status {status}, stderr {err[:200]!r}, output differs from the file's")


# A file that ends in the middle of each kind of token, or of each construct.
TRUNCATED = [
    ("X = 12", "Syntax error on line 1. Expected ; but got DONE"),
    ("X = Abc", "Syntax error on line 1. Expected ; but got DONE"),
    ("Ab", "Syntax error on line 1. Expected = but got DONE"),
    ("X = 1;\ntransaction T { Rea", "Syntax error on line 2. Expected = but got DONE"),
    ("X = 1; /* open", "Unterminated comment"),
    ("X = 1; /* open *", "Unterminated comment"),
    ("X = 1; /*/", "Unterminated comment"),
    ("X = 1; /", "Syntax error on line 1: Unexpected /"),
    ("X = 1 /", "Syntax error on line 1: Unexpected DONE"),
    ("X =", "Syntax error on line 1: Unexpected DONE"),
    ("X = (1", "Syntax error on line 1. Expected ) but got DONE"),
    ("X = 1;\r\ntrans", "Syntax error on line 2. Expected identifier but got DONE"),
    ("trans T", "Syntax error on line 1. Expected { but got DONE"),
    ("trans T {\n", "Syntax error on line 2. Expected } but got DONE"),
    ("trans T { Read", "Syntax error on line 1. Expected ( but got DONE"),
    ("trans T { Read(", "Syntax error on line 1. Expected identifier but got DONE"),
    ("trans T { ReadLock(X", "Syntax error on line 1. Expected ) but got DONE"),
    ("trans T { Unlock(X)", "Syntax error on line 1. Expected ; but got DONE"),
    ("trans T { Y = 2147483647", "Syntax error on line 1. Expected ; but got DONE"),
    ("X = 2147483648", "Number too large on line 1"),
]

SAMPLE = """/* every construct */ A = 10; B = (A - 3) * 2 % 5;
TRANSACTION Mover { WriteLock(A); Read(A); A = A / 3 + 007; Write(A); Unlock(A); }
trans Reader { ReadLock(B); Read(B); Lock(B); Unlock(B); }
done
"""
KNOWN = re.compile(r"Syntax error on line \d+(\. Expected \S+ but got \S+|: Unexpected \S+)|Unterminated comment|"
                   r"No such variable: \w+")


def truncated(d):
    for text, message in TRUNCATED:
        expect_error(d, text, message)
    expect_tally(d, "X = 1;\r", variables([("X", 1)]))
    expect_tally(d, "X = 1; /* closed **/", variables([("X", 1)]))
    # Every prefix of a scenario that holds each construct: a normal end or one known error.
    for end in range(len(SAMPLE) + 1):
        name = write(d, "prefix.scn", SAMPLE[:end])
        status, out, err = run(["-v", "3", "-s", "2", name], d)
        if status == 0 and err == PROMPT and b"\nThere was 1 result:\n" in out:
            continue
        match = re.fullmatch(rb"\n\*\*\* Quorvel error: (.*)\n" + re.escape(PROMPT), err, re.S)
        if status != 1 or not match or not KNOWN.fullmatch(match.group(1).decode()):
            raise Failure(f"prefix of {end} characters: status {status}, stderr {err[:300]!r}")


# quorvel-explore, built beside quorvel: every hostile scenario ends with an answer, a partial
# answer under its bound, or one clear message.

def explore(args, cwd, timeout=600, **kwargs):
    program = os.path.join(os.path.dirname(QUORVEL), "quorvel-explore")
    try:
        done = subprocess.Popen([program] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, **kwargs)
        out, err = done.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        done.kill()
        raise Failure(f"quorvel-explore {' '.join(args)} did not end within {timeout} seconds")
    return done.returncode, out.decode(), err.decode()


def explore_answer(d, text, args, timeout=600):
    name = write(d, "hostile.scn", text)
    status, out, err = explore(list(args) + [name], d, timeout)
    if status != 0 or err:
        raise Failure(f"expected an answer; got status {status}, stderr {err[:300]!r}")
    return out


def explore_many_transactions(d):
    # 1000 transactions: the states outgrow the bound at once, so the bound must stop the search
    # within one round of it, with the outcomes found so far and the mass left.
    text = "".join(f"transaction T{i} {{ V{i} = {i}; Write(V{i}); }}\n" for i in range(1000))
    out = explore_answer(d, text, ["--max-states", "50000", "--seeds", "10"], timeout=300)
    if not out.startswith("Notes:") or "Stopped after" not in out or "was not explored" not in out:
        raise Failure(f"no partial answer: {out[:300]!r}")


def explore_deep_expressions(d):
    deep = "(" * 1000 + "X" + ")" * 1000
    text = f"X = 1;\ntransaction T {{ Read(X); X = {deep} + 1; Write(X); }}\n" \
           f"transaction U {{ Read(X); X = {' * '.join(['X'] * 999)}; Write(X); }}\n"
    # U after T raises 2 to the 999th power, which wraps to 0: 1/8, as T's three steps come first.
    out = explore_answer(d, text, ["--json"])
    if '"complete": true' not in out or '"outcome": "X = 0",' not in out or '"probability": "1/8"' not in out:
        raise Failure(f"unexpected answer {out[:400]!r}")
    expect_message(d, "X = " + "(" * 1001 + "1" + ")" * 1001 + ";\n", "Expression too deeply nested on line 1")


def expect_message(d, text, message):
    name = write(d, "hostile.scn", text)
    status, out, err = explore([name], d)
    if (status, out, err) != (1, "", f"\n*** Quorvel error: {message}\n"):
        raise Failure(f"expected status 1 and {message!r}; got status {status}, stderr {err[:300]!r}")


def explore_contended_lock(d):
    # Six two-phase transactions on one lock: one outcome, certain, however wide the search.
    text = "X = 0;\n" + "".join(f"transaction T{i} {{ WriteLock(X); Read(X); X = X + 1; Write(X); Unlock(X); }}\n"
                                for i in range(6))
    out = explore_answer(d, text, ["--json", "--seeds", "100"])
    if out.count('"outcome":') != 1 or '"outcome": "X = 6"' not in out or '"probability": "1"' not in out:
        raise Failure(f"unexpected answer {out[:400]!r}")


def explore_interrupt(d):
    # Ctrl-C: the partial answer, as under --max-states, and a normal end.
    text = "".join(f"A{i} = 1;\n" for i in range(8)) + "".join(
        "transaction T%d { %s }\n" % (t, " ".join(f"Read(A{i}); A{i} = A{i} * {t + 2}; Write(A{i});" for i in range(8)))
        for t in range(5))
    name = write(d, "hostile.scn", text)
    program = os.path.join(os.path.dirname(QUORVEL), "quorvel-explore")
    process = subprocess.Popen([program, "--threads", "2", name], cwd=d, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    threading.Timer(1.0, lambda: process.send_signal(2)).start()
    out, err = process.communicate(timeout=300)
    if process.returncode != 0 or err or b"Interrupted after" not in out or b"was not explored" not in out:
        raise Failure(f"status {process.returncode}, stdout {out[:300]!r}, stderr {err[:300]!r}")


CASES = {f.__name__: f for f in [nested_parentheses, million_terms, fifty_megabytes, many_transactions,
                                  contended_lock, many_names, long_name, nul_bytes, directory_as_scenario, unreadable_file,
                                  pipe, truncated, explore_many_transactions, explore_deep_expressions,
                                  explore_contended_lock, explore_interrupt]}


def main():
    global QUORVEL
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return 0
    QUORVEL = os.path.abspath(sys.argv[1])
    case = CASES[sys.argv[2]]
    with tempfile.TemporaryDirectory() as d:
        try:
            case(d)
        except Skipped as why:
            print(f"{case.__name__}: skipped: {why}")
            return SKIP
        except Failure as why:
            print(f"{case.__name__}: FAILED: {why}")
            print("0 passed, 1 failed")
            return 1
    print(f"{case.__name__}: 1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
