#!/usr/bin/env python3
"""Every exercise's expectations file (examples/exercises/, guide/ for the guide's exercises)
passes on its answer and fails on the exercise as handed out, with its evidence.

    exercises.py QUORVEL-EXPLORE SOURCE-DIR

Each .expect file (answers/ aside) names in its opening comment, relative to SOURCE-DIR, either
    # handed out: SCENARIO      the scenario as handed out, which must fail (status 1)
    # answer: SCENARIO          the answer, which must pass (status 0)
    # also failing: SCENARIO    (optional) another wrong answer, which must fail
or, when the student's answer goes into the expectations file itself,
    # scenario: SCENARIO        the scenario both files are checked on
    # answer: EXPECT            the filled-in file, which must pass where this one fails.
A failure must come with evidence under each failed expectation, and every witness it gives
must replay, with the command it prints, to the outcome it names."""
import os
import re
import shlex
import subprocess
import sys

program, source = os.path.abspath(sys.argv[1]), sys.argv[2]
exercises = os.path.join(source, "examples", "exercises")
failures = []
replayed = 0


def fail(message):
    failures.append(message)


def check(expect, scenario):
    return subprocess.run([program, "--check", expect, scenario], cwd=source, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)


def header(path):
    with open(path) as f:
        return dict(re.findall(r"^# (handed out|answer|scenario|also failing): (\S+)$", f.read(), re.M))


def evidence_holds(case, report):
    """Each FAIL line has evidence under it; each printed replay reaches the outcome named."""
    blocks = re.split(r"^(?=PASS|FAIL)", report.split("\n\n", 1)[1], flags=re.M)
    for block in blocks:
        lines = block.rstrip("\n").split("\n")
        if not lines[0].startswith("FAIL"):
            continue
        evidence = [line for line in lines[1:] if line.startswith("      ")]
        if not evidence:
            fail(f"{case}: {lines[0]!r} has no evidence")
        reached = None
        for line in evidence:
            found = re.match(r" {6}Reachable: (.*) \(probability \S+\)$", line)
            if found:
                reached = found.group(1)
            command = re.match(r" {8}(quorvel-explore --replay .*)$", line)
            if command and reached is not None:
                words = shlex.split(command.group(1))
                replay = subprocess.run([program, *words[1:]], cwd=source, stdin=subprocess.DEVNULL,
                                        capture_output=True, text=True)
                global replayed
                replayed += 1
                if f"Outcome: {reached}\n" not in replay.stdout:
                    fail(f"{case}: the witness of {reached!r} replays to something else: {command.group(1)}")
                reached = None


count = 0
for folder in (exercises, os.path.join(exercises, "guide")):
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".expect"):
            continue
        count += 1
        expect = os.path.relpath(os.path.join(folder, name), source)
        named = header(os.path.join(source, expect))
        if "answer" not in named:
            fail(f"{expect}: no answer named")
            continue
        if "scenario" in named:
            passing, failing = (named["answer"], named["scenario"]), (expect, named["scenario"])
        else:
            passing = (expect, named["answer"])
            failing = (expect, named["handed out"]) if "handed out" in named else None
        run = check(*passing)
        if run.returncode != 0 or run.stderr:
            fail(f"{passing[0]} on {passing[1]}: status {run.returncode}, not 0\n{run.stdout}{run.stderr}")
        wrong = [failing] if failing else []
        if "also failing" in named:
            wrong.append((expect, named["also failing"]))
        for failing in wrong:
            run = check(*failing)
            if run.returncode != 1 or run.stderr:
                fail(f"{failing[0]} on {failing[1]}: status {run.returncode}, not 1\n{run.stdout}{run.stderr}")
            else:
                evidence_holds(f"{failing[0]} on {failing[1]}", run.stdout)

if count < 15:
    fail(f"only {count} exercises' expectations, the guide's twelve and three more wanted")
for failure in failures:
    print("FAIL", failure)
print("ok" if not failures else f"{len(failures)} failures", f"({count} exercises, {replayed} witnesses replayed)")
sys.exit(1 if failures else 0)
