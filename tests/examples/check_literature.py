#!/usr/bin/env python3
"""Check the isolation levels against the literature's table of levels and phenomena.

Each phenomenon has one example that shows it when nothing is locked. The example is explored
at every level (quorvel-explore --isolation all --json), and every cell of the table must hold:
a phenomenon the literature rules out at a level has probability 0 there, one it allows has a
probability above 0 on that example.

The cells are those of Berenson et al., "A Critique of ANSI SQL Isolation Levels" (1995),
Table 4, with its locking levels (Degree 0: no locks; READ UNCOMMITTED: long write locks;
READ COMMITTED: and short read locks; REPEATABLE READ: and long read locks, which on items
without predicates is SERIALIZABLE), and of Adya (1999) for G0 ... G2-item: PL-1 proscribes
G0, PL-2 also G1, PL-2.99 also G2-item; PL-SI (snapshot isolation) proscribes G0, G1 and
G-single but not G2-item. Serializable snapshot isolation admits serializable histories only.
A2 is the strict form of Table 4's P2 (fuzzy read).

G1a (aborted read), which PL-1 allows, has no example: it needs a committed read of a writer
that aborts, and in these runs no locking level aborts (a deadlock stops the run) while the
snapshot levels show no uncommitted write. Its row is 0 at every level of every example.

Usage: check_literature.py QUORVEL-EXPLORE EXAMPLES-DIR
"""

import fractions
import json
import os
import subprocess
import sys

LEVELS = ("none", "read-uncommitted", "read-committed", "repeatable-read", "serializable",
          "snapshot", "serializable-snapshot")

# Per phenomenon: the example that shows it unlocked, then per level (in LEVELS' order)
# whether the literature allows it: "+" possible, "-" not possible.
#               example                  none RU  RC  RR  SER SI  SSI
TABLE = {
    "P0":       ("dirty_write.scn",       "+   -   -   -   -   -   -"),
    "P1":       ("dirty_read.scn",        "+   +   -   -   -   -   -"),
    "P4":       ("lost_update.scn",       "+   +   +   -   -   -   -"),
    "A2":       ("unrepeatable_read.scn", "+   +   +   -   -   -   -"),
    "A5A":      ("transfer_audit.scn",    "+   +   +   -   -   -   -"),
    "A5B":      ("write_skew.scn",        "+   +   +   -   -   +   -"),
    "G0":       ("dirty_write.scn",       "+   -   -   -   -   -   -"),
    "G1b":      ("intermediate_read.scn", "+   +   -   -   -   -   -"),
    "G1c":      ("downgrade.scn",         "+   +   -   -   -   -   -"),
    "G-single": ("transfer_audit.scn",    "+   +   +   -   -   -   -"),
    "G2-item":  ("write_skew.scn",        "+   +   +   -   -   +   -"),
}


def explore(explorer, path):
    result = subprocess.run([explorer, "--isolation", "all", "--json", path],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        sys.exit(f"{path}: quorvel-explore exited with {result.returncode}: {result.stderr}")
    rows = json.loads(result.stdout)["summary"]
    return {row["isolation"]: row["phenomena"] for row in rows}


def cell_problems(phenomenon, example, by_level, marks):
    problems = []
    for level, mark in zip(LEVELS, marks.split()):
        if level not in by_level:
            problems.append(f"{example}: no row for {level}")
            continue
        probability = fractions.Fraction(by_level[level][phenomenon])
        if mark == "-" and probability != 0:
            problems.append(f"{example}, {level}: {phenomenon} is not possible, "
                            f"yet has probability {probability}")
        if mark == "+" and probability == 0:
            problems.append(f"{example}, {level}: {phenomenon} is possible, "
                            f"yet this example never shows it")
    return problems


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    explorer, directory = argv[1], argv[2]
    answers = {}
    problems = []
    for phenomenon, (example, marks) in TABLE.items():
        if example not in answers:
            answers[example] = explore(explorer, os.path.join(directory, example))
        problems += cell_problems(phenomenon, example, answers[example], marks)
    for example, by_level in answers.items():
        problems += cell_problems("G1a", example, by_level, " ".join("-" for _ in LEVELS))
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("every cell agrees with the literature")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
