#!/usr/bin/env python3
"""The seeds that the documents give for watching an anomaly show it.

    check_seeds.py QUORVEL SOURCE-DIR

For each seed below, the document must name it as written, and the one run of
QUORVEL -v 3 -s SEED SCENARIO (from SOURCE-DIR, as the documents run it) must end with the
database the document promises. The frequency that the documents give to show how far
quorvel's tallies can be from the exact probabilities must be the one the runs tally."""
import os
import subprocess
import sys

AUDIT = "examples/transfer_audit.scn"
AUDIT_140 = "3 variables: A = 90, B = 60, Total = 140"
AUDIT_160 = "3 variables: A = 90, B = 60, Total = 160"
# document, how it names the seed, seed, scenario, the database the run ends with
SEEDS = [
    ("README.md", "-v 3 -s 8 " + AUDIT, 8, AUDIT, AUDIT_140),
    ("README.md", "seed 169 gives", 169, AUDIT, AUDIT_160),
    ("docs/guide.md", "-v 3 -s 8 " + AUDIT, 8, AUDIT, AUDIT_140),
    ("docs/guide.md", "-v 3 -s 169 " + AUDIT, 169, AUDIT, AUDIT_160),
    ("docs/quorvel.1", r"\-v 3 \-s 8 " + AUDIT, 8, AUDIT, AUDIT_140),
]

EARLY_UNLOCK = "examples/transfer_audit_early_unlock.scn"
# documents, runs, seed, scenario, outcome, its percentage of the runs as the documents write it
FREQUENCIES = [
    (("docs/guide.md", "docs/quorvel-explore.1"), 2000000, 5, EARLY_UNLOCK, AUDIT_140, "3.473 %"),
]

quorvel, source = os.path.abspath(sys.argv[1]), sys.argv[2]
failures = []
for document, naming, seed, scenario, database in SEEDS:
    with open(os.path.join(source, document), encoding="utf-8") as f:
        if naming not in " ".join(f.read().split()):
            failures.append(f"{document} does not say {naming!r}")
    run = subprocess.run([quorvel, "-v", "3", "-s", str(seed), scenario], cwd=source,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if run.returncode != 0 or not run.stdout.endswith("\n1 time: " + database + "\n"):
        failures.append(f"seed {seed} of {scenario} does not end with {database!r} "
                        f"(status {run.returncode}, last line {run.stdout.splitlines()[-1:]})")
for documents, runs, seed, scenario, database, percent in FREQUENCIES:
    for document in documents:
        with open(os.path.join(source, document), encoding="utf-8") as f:
            if percent not in " ".join(f.read().split()):
                failures.append(f"{document} does not say {percent!r}")
    run = subprocess.run([quorvel, "-v", "0", "-r", str(runs), "-s", str(seed), scenario], cwd=source,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True)
    times = [int(line.split()[0]) for line in run.stdout.splitlines() if line.endswith(": " + database)]
    tallied = f"{100 * times[0] / runs:.3f} %" if len(times) == 1 else "none"
    if run.returncode != 0 or tallied != percent:
        failures.append(f"-r {runs} -s {seed} {scenario} tallies {database!r} in {tallied} of the runs, "
                        f"not {percent}")
for failure in failures:
    print("FAIL", failure)
print(f"{len(SEEDS)} seeds and {len(FREQUENCIES)} frequency checked, {len(failures)} problems")
sys.exit(1 if failures else 0)
