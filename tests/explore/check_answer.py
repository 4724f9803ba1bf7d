#!/usr/bin/env python3
"""Explores one scenario and checks the answer against the programs themselves:
the probabilities sum to exactly 1 and the schedule counts to the total, every witness
replays (quorvel-explore --replay) to its outcome, and every seed makes quorvel itself
(one run, that seed) end in its outcome.

    check_answer.py QUORVEL-EXPLORE QUORVEL SCENARIO
"""
import json
import re
import subprocess
import sys
from fractions import Fraction


def run(command):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)


def quorvel_outcome(quorvel, scenario, seed):
    """The outcome text of one run of quorvel with the seed, in the explorer's form."""
    result = run([quorvel, "-v", "0", "-r", "1", "-s", str(seed), scenario])
    error = re.search(r"\*\*\* Quorvel error: (.*)", result.stderr)
    if error:
        return "error: " + error.group(1)
    line = re.search(r"^1 time: (.*)$", result.stdout, re.M).group(1)
    deadlock = line.startswith("*** Deadlock! *** ")
    line = line.removeprefix("*** Deadlock! *** ")
    listing = line.split(": ", 1)[1] if ": " in line else ""
    pairs = sorted(p.split(" = ") for p in listing.split(", ") if p)
    return pairs, deadlock


def main():
    explore, quorvel, scenario = sys.argv[1:4]
    result = run([explore, "--json", "--threads", "2", scenario])
    if result.returncode != 0:
        sys.exit(f"quorvel-explore failed: {result.stderr}")
    answer = json.loads(result.stdout)
    failures = []
    if not answer["complete"]:
        failures.append("the search did not finish")
    total = sum(Fraction(o["probability"]) for o in answer["outcomes"])
    if total != 1:
        failures.append(f"probabilities sum to {total}")
    if sum(int(o["schedules"]) for o in answer["outcomes"]) != int(answer["schedules"]):
        failures.append("schedule counts do not add up")
    for o in answer["outcomes"]:
        replay = run([explore, "-v", "0", "--replay", " ".join(o["witness"]), scenario])
        # The outcome is the first line; the history's analysis follows it.
        if replay.returncode != 0 or replay.stdout.split("\n", 1)[0] != "Outcome: " + o["outcome"]:
            failures.append(f"witness {o['witness']} gives {replay.stdout.strip()!r} {replay.stderr.strip()!r}, "
                            f"not {o['outcome']!r}")
        if o["seed"] is None:
            continue
        got = quorvel_outcome(quorvel, scenario, o["seed"])
        if o["error"] is not None:
            expected = "error: " + o["error"]
        else:
            expected = (sorted([v["name"], str(v["value"])] for v in o["variables"]), o["deadlock"])
        if got != expected:
            failures.append(f"seed {o['seed']} gives {got}, not {o['outcome']!r}")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


main()
