#!/usr/bin/env python3
"""Explores one scenario and checks the answer against the programs themselves:
the probabilities sum to exactly 1 and the schedule counts to the total, every witness
replays (quorvel-explore --replay) to its outcome, and every seed makes quorvel itself
(one run, that seed) end in its outcome. The schedule theory's figures hold together: each
outcome's shares are within its probability and add up to the totals, the phenomena come in
their order, a schedule with a dependency cycle is not conflict-serializable, a
conflict-serializable one is view-serializable or read from a writer that never commits (a
dirty read), and every phenomenon's witness replays to its outcome.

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


NAMES = ["G0", "G1a", "G1b", "G1c", "G-single", "G2-item", "P0", "P1", "P4", "A2", "A5A", "A5B"]


def theory_failures(explore, scenario, answer):
    failures = []
    theory = answer["theory"]
    totals = {"conflict_serializable": Fraction(0), "view_serializable": Fraction(0)}
    phenomena = {name: Fraction(0) for name in NAMES}
    if list(theory["phenomena"]) != NAMES:
        failures.append(f"the phenomena's totals are {list(theory['phenomena'])}")
    for o in answer["outcomes"]:
        if o["error"] is not None:
            if (o["conflict_serializable"], o["view_serializable"], o["phenomena"]) != (None, None, []):
                failures.append(f"{o['outcome']}: a runtime error with a theory")
            continue
        p = Fraction(o["probability"])
        conflict = Fraction(o["conflict_serializable"])
        view = Fraction(o["view_serializable"]) if o["view_serializable"] is not None else None
        shares = {f["name"]: Fraction(f["probability"]) for f in o["phenomena"]}
        if [f["name"] for f in o["phenomena"]] != [n for n in NAMES if n in shares]:
            failures.append(f"{o['outcome']}: phenomena out of order")
        if not all(0 < share <= p for share in shares.values()) or not 0 <= conflict <= p:
            failures.append(f"{o['outcome']}: a share outside 0..{p}")
        # Every dependency is a conflict in the same direction: a cycle of them is one of conflicts.
        for cycle in ("G1c", "G2-item"):
            if conflict + shares.get(cycle, 0) > p:
                failures.append(f"{o['outcome']}: {cycle} schedules counted conflict-serializable")
        # A conflict-serializable schedule is view-serializable unless a committed transaction
        # read from a writer that never commits (a deadlocked one), which is a dirty read.
        if view is not None and not conflict - shares.get("P1", 0) <= view <= p:
            failures.append(f"{o['outcome']}: view-serializable {view} against conflict-serializable {conflict}")
        totals["conflict_serializable"] += conflict
        totals["view_serializable"] += view if view is not None else 0
        for f in o["phenomena"]:
            phenomena[f["name"]] += shares[f["name"]]
            replay = run([explore, "-v", "0", "--replay", " ".join(f["witness"]), scenario])
            if replay.returncode != 0 or not replay.stdout.startswith("Outcome: " + o["outcome"] + "\n"):
                failures.append(f"{f['name']} witness {f['witness']} does not give {o['outcome']!r}")
    if Fraction(theory["conflict_serializable"]) != totals["conflict_serializable"]:
        failures.append("the conflict-serializable shares do not add up")
    if theory["view_serializable"] is not None and Fraction(theory["view_serializable"]) != totals["view_serializable"]:
        failures.append("the view-serializable shares do not add up")
    for name in NAMES:
        if Fraction(theory["phenomena"].get(name, "-1")) != phenomena[name]:
            failures.append(f"the {name} shares do not add up")
    return failures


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
    failures += theory_failures(explore, scenario, answer)
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


main()
