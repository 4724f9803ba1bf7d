#!/usr/bin/env python3
"""quorvel-explore on hostile inputs: each ends within its bounds, with an answer, a partial
answer or one clear message, and never with an abort or "Memory full." with nothing printed.

    explore_bounds.py QUORVEL CASE     (explore_bounds.py --list names the cases)

quorvel-explore (and quorvel-step) are the programs beside QUORVEL. The inputs are generated
here, at test time. Two tables: CASES, the first probe's faults, and PROBES, the second's (several
files, every level, the stop signals, partial runs side by side, the checks' budget, loading and
the memory bound at every level); then progress, quorvel-step's answer, a FIFO, and file names.
A case with an address-space limit runs under it (ulimit -v, in KB), and again as
"CASE.ulimitKB.tTHREADS" under 1 GB and 4 GB at 15 threads and at 2; in a sanitizer build, whose
runtime needs more address space than any such limit leaves, it runs with --max-memory in its
place. Exit status 0 when the case passes, 1 when it fails.
"""
import json
import os
import pty
import re
import resource
import shlex
import signal
import subprocess
import sys
import tempfile
import threading

LIMIT_KB = 4_000_000  # the limit under which the faults were seen


def many_transactions(n):
    return "".join(f"transaction T{i} {{ x = 1; }}\n" for i in range(n))


def many_locals(n):
    return "transaction T { " + " ".join(f"a{i} = 1;" for i in range(n)) + " }\n"


def long_beside_short(n):
    return "transaction A {\n" + "x = 1;\n" * n + "}\ntransaction B { y = 1; }\n"


def multiplying(transactions, variables):
    # Every interleaving of the products gives its own database: few states merge.
    return "".join(f"A{i} = 1;\n" for i in range(variables)) + "".join(
        "transaction T%d { %s }\n" % (t, " ".join(f"Read(A{i}); A{i} = A{i} * {t + 2}; Write(A{i});"
                                                 for i in range(variables)))
        for t in range(transactions))


def counting_race():
    # 43 instructions beside 3: the search is quick, the seed search over 2^31 seeds is not.
    return ("X = 0;\ntransaction A { " + " ".join(["Read(X); X = X + 1; Write(X);"] * 14) + " Read(X); }\n"
            "transaction B { Read(X); X = X * 2; Write(X); }\n")


LOST_UPDATE = ("X = 0;\ntransaction T1 { Read(X); X = X + 1; Write(X); }\n"
               "transaction T2 { Read(X); X = X + 1; Write(X); }\n")
PARTIAL = r"Stopped after (\d+) states"
AT_MEMORY = r"Stopped after \d+ states at the memory bound: \d+\.\d [KMG]B\.\n"
UNEXPLORED = r"of the probability was not explored"

# name: (scenario text, file name, arguments, address-space limit in KB or None,
#        the --max-memory that stands for that limit in a sanitizer build, seconds until Ctrl-C
#        or None, expected status, patterns that standard output must hold, pattern for
#        standard error or "" for empty)
CASES = {
    # One expansion of the first state made 20,000 successors with keys of 20,000 words.
    "wide_first_state": (many_transactions(20_000), "hostile.scn", ["--max-states", "2", "--seeds", "10"],
                         LIMIT_KB, "1G", None, 0, [r"Stopped after 2 states: the bound of --max-states", UNEXPLORED], ""),
    # The same without --max-states: the memory bound stops it.
    "wide_to_the_memory_bound": (many_transactions(20_000), "hostile.scn", ["--seeds", "10"], LIMIT_KB, "1G", None,
                                 0, [AT_MEMORY, UNEXPLORED], ""),
    # lcm(1..100000) has 43,000 digits; its factors M/n for every n took 1.8 GB.
    "lcm_factors": (many_transactions(100_000), "hostile.scn", ["--max-states", "1", "--seeds", "10"], LIMIT_KB,
                    "1G", None, 0, [r"Stopped after 1 states", UNEXPLORED], ""),
    # The dead-locals table was instructions x locals bytes: 4.9 GB for this one.
    "many_locals": (many_locals(70_000), "hostile.scn", ["--max-states", "1", "--seeds", "10"], LIMIT_KB, "1G",
                    None, 0, [r"Stopped after 1 states", UNEXPLORED], ""),
    # Every power of M up to 300,000 was cached: 5 GB of powers of 2.
    "long_path": (long_beside_short(300_000), "hostile.scn", ["--seeds", "10", "--no-serial"], LIMIT_KB, "1G", None,
                  0, [r"1 outcome of one run", r"States: 600002, "], ""),
    # 5-7 GB at the default --max-states before; now the default memory bound stops it.
    "wide_scenario": (multiplying(10, 7), "hostile.scn", ["--threads", "4", "--seeds", "10"], LIMIT_KB, "1G", None,
                      0, [AT_MEMORY, UNEXPLORED], ""),
    "small_memory_bound": (multiplying(5, 8), "hostile.scn", ["--max-memory", "40M", "--seeds", "10"], None, None,
                           None, 0, [r"Stopped after \d+ states at the memory bound: 40\.0 MB\.\n", UNEXPLORED], ""),
    # 500 threads' stacks do not fit under the limit: the threads that start do the work.
    "threads_past_the_limit": (multiplying(3, 2), "hostile.scn", ["--threads", "500", "--seeds", "1000"], LIMIT_KB,
                               "1G", None, 0, [r"outcomes? of one run"],
                               r"(quorvel-explore: only \d+ of the 500 threads could be started; "
                               r"the search went on with those\.\n)?"),
    # Ctrl-C in the seed search: the table, the seeds known to be the smallest, the phases marked.
    "interrupt_seed_search": (counting_race(), "hostile.scn", ["--seeds", "2147483648", "--max-states", "2147483647"],
                              None, None, 2.0, 0,
                              [r"Seed search interrupted after \d+ of 2147483648 seeds\.\n",
                               r"\d+ outcomes of one run", r"Seed 0: ", r"Serial orders not checked: interrupted\.",
                               r"\(seed search interrupted\)"], ""),
    # Ctrl-C in the search: the partial answer, and neither later phase run.
    "interrupt_search": (multiplying(5, 8), "hostile.scn", ["--threads", "2"], None, None, 1.0, 0,
                         [r"Seed search not run: interrupted\.\n", r"Interrupted after \d+ states",
                          UNEXPLORED], ""),
    "interrupt_search_json": (multiplying(5, 8), "hostile.scn", ["--threads", "2", "--json"], None, None, 1.0, 0,
                              [r'"stopped": "interrupted"', r'"serial_orders": "interrupted"', r'"seeds_tried": 0,',
                               r'"seed_search": "interrupted"'], ""),
    # --max-states 100000 stopped at 153,610 states; now within 100000/64 of it.
    "max_states_closely": (multiplying(5, 8), "hostile.scn", ["--max-states", "100000", "--seeds", "10"], None,
                           None, None, 0, [PARTIAL], ""),
    # Two names that the language folds to one: quorvel's duplicate, as quorvel reports it.
    "names_differing_in_case": ("X = 0;\ntransaction A { Read(X); }\ntransaction a { Read(X); }\n", "hostile.scn",
                                ["--seeds", "10"], None, None, None, 0,
                                [r"1 outcome of one run", r"Outcome 1: error: Duplicate transaction name 'A'\n"], ""),
}


def long_serial_orders():
    # Eight transactions of 900 steps, the first failing at once (an outcome the search meets at
    # its first step, which the serial orders must match): 40,320 orders of 3,150 steps on
    # average before that error pass the checks' budget.
    return "X = 0;\n" + "".join("transaction T%d { %s%s }\n" % (t, "Z = 1 / 0; " if t == 0 else "",
                                                                " ".join(["Read(X); X = X + 1; Write(X);"] * 300))
                                for t in range(8))


def empty_transactions(n):
    return "".join(f"transaction t{i:x}{{}}\n" for i in range(n))


GOOD = ("good.scn", LOST_UPDATE)
# Wide, with one outcome (a division by zero) met early: --max-states 1000 stops it with that one.
PARTLY_EXPLORED = multiplying(5, 8) + "transaction E { Read(A0); A0 = 1 / 0; }\n"
LEVELS = ["as-written", "none", "read-uncommitted", "read-committed", "repeatable-read", "serializable", "snapshot",
          "serializable-snapshot", "read-committed-snapshot", "snapshot-first-updater"]


class Probe:
    """One probe of the second table: its files (name, and text or a function making it), its arguments
    (the files follow them), its address-space limit in KB or None, the signal sent and when, the
    status, patterns that standard output must hold, the pattern of standard error, the most
    memory the process may reach (MB), and the seconds it may take at most."""

    def __init__(self, files, args, status=0, out=(), err="", limit_kb=None, stand_in="1G", signal_after=None,
                 peak_mb=None, timeout=600, empty_out=False, in_sanitizer_build=True):
        self.files, self.args, self.status, self.out, self.err = files, args, status, out, err
        self.limit_kb, self.stand_in, self.signal_after, self.peak_mb = limit_kb, stand_in, signal_after, peak_mb
        self.timeout, self.empty_out, self.in_sanitizer_build = timeout, empty_out, in_sanitizer_build


# The partial answer after a stop signal, with every level: the level running is marked, the
# later ones are not run, and the answer says so everywhere.
def stopped_at_every_level(signal_number):
    return Probe([("hostile.scn", multiplying(5, 8))], ["--isolation", "all", "--threads", "2"],
                 signal_after=(signal_number, 1.0),
                 out=[rf"Summary: {len(LEVELS)} runs", r"  hostile\.scn  none +not run: interrupted",
                      r"\d+ \(interrupted: \d+\.\d+% unexplored\)", r"=== hostile\.scn, serializable-snapshot ===\n\nNot run: interrupted\.\n"])


PROBES = {
    # glibc made an arena per thread (15 x 64 MB): "Memory full." with nothing printed under 1 GB.
    "arenas_at_1G": Probe([("hostile.scn", multiplying(10, 7))], ["--isolation", "none", "--threads", "15", "--seeds", "10"],
                          limit_kb=1_000_000, stand_in=None,  # the allocator's arenas, which a sanitizer replaces
                          out=[AT_MEMORY, UNEXPLORED]),
    # A later file missing, or with a syntax error: reported, named, before any search.
    "later_file_missing": Probe([GOOD], ["--isolation", "all", "good.scn", "missing.scn"], status=1, empty_out=True,
                                err=r"\n\*\*\* Quorvel error: missing\.scn: Couldn't read input file 'missing\.scn'\n"),
    "later_file_syntax_error": Probe([GOOD, ("bad.scn", "X = 0;\ntransaction T { Read(X) X = 1; }\n")],
                                     ["good.scn", "bad.scn"], status=1, empty_out=True,
                                     err=r"\n\*\*\* Quorvel error: bad\.scn: Syntax error on line 2\. .*\n"),
    # Ctrl-C, SIGTERM and SIGHUP at every level: the answer so far, not nothing.
    "sigint_at_every_level": stopped_at_every_level(signal.SIGINT),
    # Two files at every level: the first one's runs are whole, the second's first is
    # interrupted and its later ones not run.
    "sigint_across_files": Probe([GOOD, ("wide.scn", multiplying(5, 8))], ["--isolation", "all", "--threads", "2",
                                                                          "good.scn", "wide.scn"],
                                 signal_after=(signal.SIGINT, 1.5),
                                 out=[rf"Summary: {2 * len(LEVELS)} runs", rf"\n +\d+ +good\.scn +{LEVELS[-1]} +\d+  ",
                                      r"\n +\d+ +wide\.scn +as-written +\d+ \(interrupted: \d+\.\d+% unexplored\)",
                                      r"\n +\d+ +wide\.scn +none +not run: interrupted"]),
    "sigterm_at_every_level": stopped_at_every_level(signal.SIGTERM),
    "sighup_at_every_level": stopped_at_every_level(signal.SIGHUP),
    # A stopped run beside a complete one: marked, and its missing outcomes not called another file's.
    "partial_side_by_side": Probe([GOOD, ("wide.scn", PARTLY_EXPLORED)], ["--max-states", "1000", "--seeds", "10",
                                                                            "good.scn", "wide.scn"],
                                  out=[r"  wide\.scn  as-written +\d+ \(stopped at max-states: \d+\.\d+% unexplored\)",
                                       r"\n    X = 2 +1/4 \(25\.000%\) +\?\n", r"\n  \+ error: Division by zero ",
                                       r"\? not reached in the explored part"]),
    "partial_side_by_side_json": Probe([GOOD, ("wide.scn", PARTLY_EXPLORED)], ["--max-states", "1000", "--seeds", "10", "--json",
                                                                              "good.scn", "wide.scn"],
                                       out=[r'"outcome": "X = 2", "probabilities": \["1/4", null\], "percents": \["25\.000", null\], '
                                            r'"only_one": false, "not_reached_in_explored_part": \[1\]',
                                            r'"scenario": "wide\.scn", [^\n]*, "stopped": "max-states", "unexplored_probability": "\d+/\d+", '
                                            r'"unexplored_percent": "\d+\.\d{3}"}']),
    # Each level's default bound from the limit at the start, the same whatever ran before it.
    "same_bound_at_every_place": Probe([("hostile.scn", multiplying(5, 8))], ["--isolation", "none,snapshot", "--json",
                                                                             "--seeds", "10", "--threads", "2"],
                                       limit_kb=1_600_000, stand_in=None,  # a bound from ulimit -v, which a sanitizer build cannot run under
                                       out=[r'"max_memory": (\d+),(?s:.*)"max_memory": \1,']),
    # lcm(1..n) was quadratic: 2.5 M empty transactions took minutes at --max-states 1.
    "lcm_linear": Probe([("hostile.scn", lambda: empty_transactions(2_500_000))],
                        ["--max-states", "1", "--seeds", "10", "--max-memory", "8G"],
                        out=[r"Stopped after 1 states"], timeout=60),
    # The seed search and the serial orders within their budget of steps, and labelled.
    "seed_search_budget": Probe([("hostile.scn", counting_race())], ["--seeds", "2147483648"],
                                out=[r"Seed search stopped after \d+ of 2147483648 seeds: its budget of 100000000 steps",
                                     r"\(seed search stopped at its budget of steps\)"]),
    # A --max-memory that the limit cannot hold ended in "Memory full.": capped, with a note. (A
    # sanitizer build cannot run under a limit, and has no stand-in for this one.)
    "max_memory_above_the_limit": Probe([("hostile.scn", multiplying(5, 8))], ["--max-memory", "1T", "--seeds", "10"],
                                        limit_kb=LIMIT_KB, stand_in=None, out=[AT_MEMORY, UNEXPLORED],
                                        err=r"quorvel-explore: --max-memory 1024\.0 GB is more than the address-space "
                                            r"limit \(ulimit -v\) leaves; the bound is \d+\.\d [MG]B\.\n"),
    # Loading was outside the bound: a 63 MB one-transaction file took 3.3 GB at --max-memory 100M.
    "loading_within_the_memory_bound": Probe([("hostile.scn", lambda: long_beside_short(3_000_000))],
                                             ["--max-memory", "100M", "--seeds", "10"], status=1, empty_out=True,
                                             err=r"\n\*\*\* Quorvel error: Couldn't read input file 'hostile\.scn': loading it "
                                                 r"would take more than the memory bound of 104857600 bytes \(counted at "
                                                 r"\d+ bytes per byte of the scenario\)\n", peak_mb=150),
    "serial_orders_budget": Probe([("hostile.scn", long_serial_orders())], ["--max-states", "100", "--seeds", "10", "--json"],
                                  out=[r'"serial_orders": "budget"']),
}
# --max-memory holds at every level, at 15 threads and at 2.
for level in LEVELS:
    for threads in (15, 2):
        PROBES[f"memory_bound.{level}.t{threads}"] = Probe(
            [("hostile.scn", multiplying(5, 8))], ["--max-memory", "64M", "--seeds", "10", "--isolation", level,
                                                   "--threads", str(threads)], peak_mb=64 + 8,
            # A sanitizer's own allocator leaves no peak to hold: there the search within the bound
            # runs once per level.
            in_sanitizer_build=threads == 2)

# Every case of both tables that runs under an address-space limit runs again under 1 GB and
# 4 GB, at 15 threads and at 2 (a case that names its threads keeps them): "CASE.ulimitKB.tN".
VARIANT_LIMITS_KB = (1_000_000, 4_000_000)
VARIANT_THREADS = (15, 2)


def variants():
    names = []
    for name, limit_kb in [(n, c[3]) for n, c in CASES.items()] + [(n, p.limit_kb) for n, p in PROBES.items()]:
        if limit_kb is None:
            continue
        args = CASES[name][2] if name in CASES else PROBES[name].args
        for limit in VARIANT_LIMITS_KB:
            for threads in ([None] if "--threads" in args else VARIANT_THREADS):
                names.append(f"{name}.ulimit{limit}" + ("" if threads is None else f".t{threads}"))
    return names


def variant_of(name):
    """The case, its limit and its threads (None: as the case says) of a variant's name."""
    match = re.fullmatch(r"(.*)\.ulimit(\d+)(?:\.t(\d+))?", name)
    if match is None:
        return name, None, None
    return match.group(1), int(match.group(2)), None if match.group(3) is None else int(match.group(3))


# Progress on standard error: JSON lines with --progress; a line rewritten in place when standard
# error is a terminal. The search runs for seconds, so that some report is due.
PROGRESS_ARGS = ["--threads", "1", "--max-states", "2000000", "--seeds", "100000"]
PROGRESS_LINE = r'\{"progress":\{"phase":"(search|seeds|serial)","states":(\d+),"explored":(null|[01]\.\d{3})\}\}'
PROGRESS = ["progress_json_lines", "progress_on_a_terminal"]

# quorvel-step writes its answer as it goes: each step holds the whole state, so a long run's
# answer grows with the square of it (2,000 one-line transactions: some 250 MB) and was held
# whole. name: (transactions, whether the answer is parsed whole, the most memory in MB or None).
STEPS = {
    "step_streams_valid_json": (300, True, None),
    "step_streams_in_bounded_memory": (2000, False, 64),
}

# The file name and seed command cases, checked by their own functions below.
NAMES = {
    "json_not_utf8": b"x\xff\xfe.scn",
    "seed_command_quoted": b"x; echo INJECTED.scn",
    "seed_command_dash": b"-x.scn",
}


class Failure(Exception):
    pass


def sanitized(program):
    """Whether the program carries a sanitizer runtime, which reserves terabytes of address space."""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


def explore(directory, args, limit_kb=None, interrupt_after=None, timeout=600, signal_number=signal.SIGINT):
    def limited():
        if limit_kb is not None:
            resource.setrlimit(resource.RLIMIT_AS, (limit_kb * 1024, limit_kb * 1024))
    process = subprocess.Popen([EXPLORE] + args, cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=limited)
    timer = None
    if interrupt_after is not None:
        timer = threading.Timer(interrupt_after, lambda: process.send_signal(signal_number))
        timer.start()
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        raise Failure(f"quorvel-explore {' '.join(args)} did not end within {timeout} seconds")
    finally:
        if timer is not None:
            timer.cancel()
    return process.returncode, out, err


def table_case(directory, name, limit=None, threads=None):
    text, file_name, args, limit_kb, stand_in, interrupt_after, status, patterns, error = CASES[name]
    with open(os.path.join(directory, file_name), "w") as f:
        f.write(text)
    args = list(args) + ([] if threads is None else ["--threads", str(threads)])
    if limit is not None and sanitized(EXPLORE):
        return  # a variant differs from its case by its limit alone, which a sanitizer build cannot run under
    limit_kb = limit or limit_kb
    if limit_kb is not None and sanitized(EXPLORE):
        limit_kb = None
        args = ["--max-memory", stand_in] + args
    got_status, out, err = explore(directory, args + [file_name], limit_kb, interrupt_after)
    out, err = out.decode(errors="replace"), err.decode(errors="replace")
    if got_status != status or not re.fullmatch(error, err):
        raise Failure(f"expected status {status}; got {got_status}, stderr {err[:300]!r}, stdout {out[:300]!r}")
    for pattern in patterns:
        if not re.search(pattern, out):
            raise Failure(f"standard output lacks {pattern!r}: {out[:600]!r}")
    if name == "max_states_closely":
        states = int(re.search(PARTIAL, out).group(1))
        if not 100000 <= states <= 100000 + 100000 // 64:
            raise Failure(f"stopped at {states} states, not within 100000 + 100000/64")


def probe_case(directory, name, limit=None, threads=None):
    probe = PROBES[name]
    for file_name, text in probe.files:
        with open(os.path.join(directory, file_name), "w") as f:
            f.write(text() if callable(text) else text)
        text = None  # not held in this process while the explorer runs: a fork would count it
    # A variant differs from its case by its limit alone, which a sanitizer build cannot run
    # under; some probes measure the allocator, which a sanitizer replaces.
    if (limit is not None or not probe.in_sanitizer_build) and sanitized(EXPLORE):
        return
    args, limit_kb = list(probe.args) + ([] if threads is None else ["--threads", str(threads)]), limit or probe.limit_kb
    if not any(a.endswith(".scn") for a in args):
        args += [file_name for file_name, _ in probe.files]
    if limit_kb is not None and sanitized(EXPLORE):
        if probe.stand_in is None:
            return
        limit_kb, args = None, ["--max-memory", probe.stand_in] + args
    signal_number, after = probe.signal_after or (signal.SIGINT, None)
    # A sanitizer build runs several times slower: its time bound is wider.
    timeout = probe.timeout * (10 if sanitized(EXPLORE) else 1)
    status, out, err = explore(directory, args, limit_kb, after, timeout, signal_number)
    out, err = out.decode(errors="replace"), err.decode(errors="replace")
    if status != probe.status or not re.fullmatch(probe.err, err) or (probe.empty_out and out):
        raise Failure(f"expected status {probe.status}; got {status}, stderr {err[:300]!r}, stdout {out[:300]!r}")
    for pattern in probe.out:
        if not re.search(pattern, out):
            raise Failure(f"standard output lacks {pattern!r}: {out[:600]!r}")
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    if probe.peak_mb is not None and not sanitized(EXPLORE) and peak_mb > probe.peak_mb:
        raise Failure(f"the peak was {peak_mb:.1f} MB, more than {probe.peak_mb} MB")


def progress_case(directory, name):
    with open(os.path.join(directory, "hostile.scn"), "w") as f:
        f.write(multiplying(5, 8))
    # A sanitizer build is some ten times slower: a tenth of the states still lasts past a second.
    args = PROGRESS_ARGS if not sanitized(EXPLORE) else [a if a != "2000000" else "200000" for a in PROGRESS_ARGS]
    if name == "progress_json_lines":
        status, out, err = explore(directory, ["--progress"] + args + ["hostile.scn"])
        lines = err.decode().splitlines()
        if status != 0 or not lines or not all(re.fullmatch(PROGRESS_LINE, line) for line in lines):
            raise Failure(f"status {status}, stderr {err[:600]!r}")
        reports = [re.fullmatch(PROGRESS_LINE, line).groups() for line in lines]
        states = [int(r[1]) for r in reports]
        if states != sorted(states) or any((r[0] == "search") != (r[2] != "null") for r in reports):
            raise Failure(f"states not growing, or explored given where it cannot be known: {lines[:20]}")
        return
    leader, follower = pty.openpty()
    process = subprocess.Popen([EXPLORE] + args + ["hostile.scn"], cwd=directory, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=follower)
    os.close(follower)
    out = process.communicate(timeout=600)[0]
    err = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:
            break
        if not chunk:
            break
        err += chunk
    os.close(leader)
    text = err.decode()
    if process.returncode != 0 or b"States: " not in out:
        raise Failure(f"status {process.returncode}, stdout {out[:300]!r}")
    if not re.fullmatch(r"(\r\x1b\[Kquorvel-explore: [\d,]+ states(, \d+\.\d % of the probability explored|; trying seeds"
                        r"|; running the serial orders))+\r\x1b\[K", text):
        raise Failure(f"the terminal got {text[:600]!r}")


def fifo_case(directory, name):
    """A FIFO as the later file: read before the first search, as quorvel reads it, so that both
    files are explored; the writer opens it only once the explorer waits for it."""
    with open(os.path.join(directory, "good.scn"), "w") as f:
        f.write(LOST_UPDATE)
    fifo = os.path.join(directory, "later.scn")
    os.mkfifo(fifo)
    process = subprocess.Popen([EXPLORE, "--isolation", "all", "--seeds", "10", "good.scn", "later.scn"], cwd=directory,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with open(fifo, "w") as f:
        f.write(LOST_UPDATE.replace("X + 1", "X + 2"))
    out, err = process.communicate(timeout=600)
    if process.returncode != 0 or err or f"Summary: {2 * len(LEVELS)} runs".encode() not in out or b"X = 4" not in out:
        raise Failure(f"status {process.returncode}, stderr {err[:300]!r}, stdout {out[:300]!r}")


def step_case(directory, name):
    transactions, parsed, peak_mb = STEPS[name]
    with open(os.path.join(directory, "long.scn"), "w") as f:
        f.write("X = 0;\n" + many_transactions(transactions))
    step = os.path.join(os.path.dirname(EXPLORE), "quorvel-step")
    with open(os.path.join(directory, "answer.json"), "wb") as answer:
        process = subprocess.run([step, "--seed", "1", "long.scn"], cwd=directory, stdin=subprocess.DEVNULL,
                                 stdout=answer, stderr=subprocess.PIPE, timeout=600)
    if process.returncode != 0 or process.stderr:
        raise Failure(f"status {process.returncode}, stderr {process.stderr[:300]!r}")
    with open(os.path.join(directory, "answer.json"), "rb") as answer:
        head = answer.read(16)
        answer.seek(-64, os.SEEK_END)
        tail = answer.read()
        if not head.startswith(b'{"transactions":') or not tail.endswith(b"}\n"):
            raise Failure(f"the answer begins {head!r} and ends {tail!r}")
        if parsed:
            answer.seek(0)
            steps = json.load(answer)["steps"]
            if len(steps) != transactions:
                raise Failure(f"{len(steps)} steps for {transactions} one-step transactions")
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    if peak_mb is not None and not sanitized(step) and peak > peak_mb:
        raise Failure(f"the peak was {peak:.1f} MB, more than {peak_mb} MB")


def name_case(directory, name):
    file_name = NAMES[name]
    with open(os.path.join(directory.encode(), file_name), "w") as f:
        f.write(LOST_UPDATE)
    args = ["--json", "--seeds", "10", "--"] if name == "json_not_utf8" else ["--seeds", "10", "--"]
    process = subprocess.run([EXPLORE.encode()] + [a.encode() for a in args] + [file_name], cwd=directory,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    if process.returncode != 0 or process.stderr:
        raise Failure(f"status {process.returncode}, stderr {process.stderr[:300]!r}")
    if name == "json_not_utf8":
        try:
            answer = json.loads(process.stdout.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as why:
            raise Failure(f"not JSON in UTF-8: {why}")
        if answer["scenario"] != "x\ufffd\ufffd.scn" or answer.get("scenario_name_replaced") is not True:
            raise Failure(f"scenario {answer['scenario']!r}, replaced {answer.get('scenario_name_replaced')!r}")
        # A command with the replaced name would not run: none is given, and the answer says why.
        for outcome in answer["outcomes"]:
            if outcome["command"] is not None or "not valid UTF-8" not in outcome.get("command_not_given", ""):
                raise Failure(f"command {outcome['command']!r}, {outcome.get('command_not_given')!r}")
        return
    commands = re.findall(rb"Seed \d+: (.*)\n", process.stdout)
    if not commands:
        raise Failure(f"no seed command in {process.stdout[:300]!r}")
    for command in commands:
        words = shlex.split(command.decode())
        expected = file_name.decode() if not file_name.startswith(b"-") else "./" + file_name.decode()
        if words[:6] != ["quorvel", "-v", "3", "-r", "1", "-s"] or words[7:] != [expected]:
            raise Failure(f"the shell reads {command!r} as {words!r}")


def main():
    global EXPLORE
    if sys.argv[1:] == ["--list"]:
        print(";".join(list(CASES) + list(PROBES) + PROGRESS + list(STEPS) + ["later_file_a_fifo"] + list(NAMES) +
                       variants()))
        return 0
    EXPLORE = os.path.join(os.path.dirname(os.path.abspath(sys.argv[1])), "quorvel-explore")
    name = sys.argv[2]
    with tempfile.TemporaryDirectory() as d:
        try:
            case, limit, threads = variant_of(name)
            if case in CASES:
                table_case(d, case, limit, threads)
            elif case in PROBES:
                probe_case(d, case, limit, threads)
            elif case in PROGRESS:
                progress_case(d, case)
            elif case in STEPS:
                step_case(d, case)
            elif case == "later_file_a_fifo":
                fifo_case(d, case)
            else:
                name_case(d, name)
        except Failure as why:
            print(f"{name}: FAILED: {why}")
            return 1
    print(f"{name}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
