#!/usr/bin/env python3
"""Allocation-failure injection: every allocation of a few invocations fails in turn.

    alloc_failures.py QUORVEL_FAILING_ALLOC

For each scenario below a first run counts the allocations, N, and gives the reference output.
Then for K = 1 .. N the K-th allocation fails: the run must end with status 1, standard error
exactly the "Memory full." frame and the prompt, standard output a prefix of the reference
trace (what was printed before the failure, nothing else), and no allocation after the K-th.
Finally K = N + 1 must run to the end with the reference output: the count was complete.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

MEMORY_FULL = b"\n*** Quorvel error: Memory full.\nPress a key to exit Quorvel!\n"
PROMPT = b"Press a key to exit Quorvel!\n"


def lost_update(n):
    body = "Read(X); X = X + 1; Write(X);"
    return "X = 0;\n" + "".join(f"transaction T{i} {{ {body} }}\n" for i in range(n))


def growth():
    # Past the first capacities: 70 database variables (the indexed environment), 20
    # transactions (the scheduler's arrays) and 20 locks at once (the lock table).
    names = [f"V{i}" for i in range(70)]
    text = "".join(f"{name} = {i};\n" for i, name in enumerate(names))
    for i in range(20):
        v = names[i]
        text += f"trans G{i} {{ ReadLock({v}); ReadLock(V0); Read({v}); {v} = {v} * 2 + 1; Unlock(V0); }}\n"
    return text


DEADLOCK = """A = 1; B = 2;
transaction P { WriteLock(A); WriteLock(B); Read(A); Read(B); A = A + B; Write(A); Unlock(A); Unlock(B); }
transaction Q { WriteLock(B); WriteLock(A); Read(B); Read(A); B = B * A; Write(B); Unlock(B); Unlock(A); }
"""

TRACED = """/* locks granted, strengthened, weakened, refused */
X = 5; Y = 7;
transaction Reader { ReadLock(X); Read(X); ReadLock(X); Lock(X); X = X / 2 % 3 - 1; Write(X); ReadLock(X); Unlock(X); Unlock(Y); }
transaction Writer { WriteLock(Y); Read(Y); Y = (Y + 1) * (Y - 1); Write(Y); Unlock(Y); }
TRANSACTION Empty { }
go
"""

SCENARIOS = [  # (name, scenario text, arguments before the file name)
    ("many_outcomes", lost_update(4), ["-v", "0", "-s", "3", "-r", "40"]),
    ("verbosity_1", TRACED, ["-v", "1", "-s", "3", "-r", "3"]),
    ("verbosity_2", TRACED, ["-v", "2", "-s", "4", "-r", "2"]),
    ("verbosity_3", TRACED, ["-v", "3", "-s", "5", "-r", "2"]),
    ("deadlock", DEADLOCK, ["-v", "1", "-s", "6", "-r", "6"]),
    ("growth", growth(), ["-v", "1", "-s", "7", "-r", "2"]),
]


def run(program, args, workdir, fail_at):
    count_file = os.path.join(workdir, f"count.{fail_at}.{os.getpid()}.{id(args)}")
    env = dict(os.environ, QUORVEL_FAIL_ALLOCATION=str(fail_at), QUORVEL_ALLOCATION_COUNT=count_file)
    try:
        done = subprocess.run([program] + args, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None, b"", b"(hung: killed after 60 seconds)", None
    try:
        with open(count_file) as f:
            count = int(f.read())
        os.remove(count_file)
    except (OSError, ValueError):
        count = None
    return done.returncode, done.stdout, done.stderr, count


def check_scenario(program, workdir, name, args):
    problems = []
    status, reference, err, total = run(program, args, workdir, 0)
    if status != 0 or err != PROMPT or total is None:
        return [f"{name}: the run without a failure ended with status {status}, stderr {err!r}"], 0

    def one(k):
        status, out, err, count = run(program, args, workdir, k)
        if status != 1 or err != MEMORY_FULL:
            return f"{name}, allocation {k}: status {status}, stderr {err[-300:]!r}"
        if not reference.startswith(out):
            return f"{name}, allocation {k}: standard output is not a prefix of the complete trace"
        if count != k:
            return f"{name}, allocation {k}: {count} allocations asked for, expected to stop at {k}"
        return None

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        problems += [p for p in pool.map(one, range(1, total + 1)) if p]
    status, out, err, count = run(program, args, workdir, total + 1)
    if (status, out, err, count) != (0, reference, PROMPT, total):
        problems.append(f"{name}: with allocation {total + 1} failing, the run did not end as without failure")
    return problems, total


def main():
    program = os.path.abspath(sys.argv[1])
    problems = []
    with tempfile.TemporaryDirectory() as workdir:
        for name, text, options in SCENARIOS:
            with open(os.path.join(workdir, name + ".scn"), "w") as f:
                f.write(text)
            found, total = check_scenario(program, workdir, name, options + [name + ".scn"])
            print(f"{name}: {total} allocations, each failed in turn: {len(found)} problem(s)")
            problems += found
    for p in problems[:50]:
        print("FAIL", p)
    passed = sum(1 for _ in SCENARIOS) - len({p.split(":")[0].split(",")[0] for p in problems})
    print(f"{passed} passed, {len(SCENARIOS) - passed} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
