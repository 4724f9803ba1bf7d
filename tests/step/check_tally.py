#!/usr/bin/env python3
"""quorvel-step --tally gives quorvel's tally: for every example and a few seeds, the outcomes'
texts joined are the lines quorvel -v 0 prints after its closing line, and the counts add up to
the runs.

    check_tally.py QUORVEL-STEP QUORVEL EXAMPLES-DIR"""
import json
import os
import subprocess
import sys

step, quorvel, examples = sys.argv[1:4]
failed = False
for name in sorted(os.listdir(examples)):
    if not name.endswith(".scn"):
        continue
    scenario = os.path.join(examples, name)
    for seed, runs in (("0", "1"), ("7", "300"), ("123456", "1000")):
        printed = subprocess.run([quorvel, "-v", "0", "-s", seed, "-r", runs, scenario], stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True)
        report = subprocess.run([step, "--tally", "--seed", seed, "--runs", runs, scenario], capture_output=True,
                                text=True)
        if printed.returncode != 0:  # a scenario that fails: quorvel gives no tally, the JSON the error
            tally = json.loads(report.stdout)
            ok = report.returncode == 0 and tally["error"] is not None and printed.stderr.find(tally["error"]) >= 0
        else:
            tally = json.loads(report.stdout)
            lines = printed.stdout.split("\n", 2)[2]  # after the closing line and the count of results
            ok = ("".join(o["text"] for o in tally["outcomes"]) == lines and
                  sum(o["count"] for o in tally["outcomes"]) == int(runs) and tally["error"] is None)
        if not ok:
            print(f"FAIL {name} -s {seed} -r {runs}:\n{printed.stdout}{printed.stderr}\n{report.stdout}{report.stderr}")
            failed = True
print("FAIL" if failed else "ok")
sys.exit(1 if failed else 0)
