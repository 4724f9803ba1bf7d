#!/usr/bin/env python3
"""Bad expectations files: each is refused with status 2 and one message on standard error that
names the file, the line and the key, and says what was expected; nothing is explored or printed.

    bad_expectations.py QUORVEL-EXPLORE SCENARIO   (SCENARIO: the deposits of check/golden)"""
import os
import subprocess
import sys
import tempfile

program, scenario = sys.argv[1:3]

HEAD = '[[expect]]\nname = "a"\npoints = 1\n'
CASES = [
    ("unknown key", HEAD + 'outcome = { equal = ["X = 2"] }\n',
     "4: key 'outcome': unknown key: expected name, points, level or a claim (outcomes, probability, serial, "
     "conflict-serializable, phenomenon, deadlock, warnings, same-work-as, locks, schedule, weakest-level)"),
    ("unknown key in a claim", HEAD + 'outcomes = { equals = ["X = 2"] }\n',
     "4: key 'outcomes.equals': unknown key: expected equal, includes or excludes"),
    ("unknown key at the top", 'levels = "none"\n' + HEAD + 'deadlock = "never"\n',
     "1: key 'levels': unknown key: expected level or [[expect]]"),
    ("wrong type", '[[expect]]\nname = "a"\npoints = "one"\ndeadlock = "never"\n',
     "3: key 'points': expected a number of points, 0 or more, not a string"),
    ("wrong type in a list", HEAD + 'outcomes = { includes = ["X = 2", 3] }\n',
     "4: key 'outcomes.includes': expected an outcome as the explorer prints it, such as \"Total = 150\", not an integer"),
    ("a variable no scenario has", HEAD + '\noutcomes = { equal = ["Total = 150"] }\n',
     "5: key 'outcomes.equal': the scenario has no variable Total, expected one of X"),
    ("a transaction no scenario has", HEAD + 'outcomes = { excludes = ["T3 aborted"] }\n',
     "4: key 'outcomes.excludes': the scenario has no transaction T3, expected one of T1, T2"),
    ("a transaction no scenario has, in a schedule", HEAD + 'schedule = { steps = "T1 T9", outcome = "X = 1" }\n',
     "4: key 'schedule.steps': The schedule names 'T9', which is no transaction of the scenario."),
    ("a phenomenon there is not", HEAD + 'phenomenon = { name = "G7" }\n',
     "4: key 'phenomenon.name': expected a phenomenon from G0 to A5B, not \"G7\""),
    ("a level there is not", 'level = "strong"\n' + HEAD + 'deadlock = "never"\n',
     "1: key 'level': expected an isolation level such as \"read-committed\", not \"strong\""),
    ("malformed fraction", HEAD + 'probability = { outcome = "X = 2", at-least = "1/2.5" }\n',
     "4: key 'probability.at-least': expected a fraction from 0 to 1 such as \"3/8\", not \"1/2.5\""),
    ("fraction over zero", HEAD + 'deadlock = { at-most = "1/0" }\n',
     "4: key 'deadlock.at-most': expected a fraction from 0 to 1 such as \"3/8\", not \"1/0\""),
    ("fraction above one", HEAD + 'deadlock = { equal = "3/2" }\n',
     "4: key 'deadlock.equal': expected a fraction from 0 to 1 such as \"3/8\", not \"3/2\""),
    ("two comparisons", HEAD + 'deadlock = { at-most = "1/2", at-least = "1/4" }\n',
     "4: key 'deadlock.at-most': expected one of equal, at-most and at-least, not two"),
    ("two claims", HEAD + 'deadlock = "never"\nlocks = { at-most = 2 }\n',
     "5: key 'locks': expected one claim, not both 'deadlock' and 'locks'"),
    ("no claim", HEAD,
     "1: key 'expect': expected a claim: outcomes, probability, serial, conflict-serializable, phenomenon, "
     "deadlock, warnings, same-work-as, locks, schedule, weakest-level"),
    ("no points", '\n[[expect]]\nname = "a"\ndeadlock = "never"\n',
     "2: key 'points': expected every [[expect]] to have its points"),
    ("an outcome part that is none", HEAD + 'outcomes = { equal = ["X is 2"] }\n',
     "4: key 'outcomes.equal': expected parts such as \"X = 1\", \"T1 aborted\" or \"deadlock\", not \"X is 2\""),
    ("two weakest levels", HEAD + 'weakest-level = "none"\n\n' + HEAD + 'weakest-level = "serializable"\n',
     "6: key 'weakest-level': expected one weakest-level claim in a file, not two"),
    ("a weakest level beside the file's level", 'level = "none"\n' + HEAD + 'weakest-level = "serializable"\n',
     "1: key 'level': expected no level for the file beside weakest-level, which sets it"),
    ("a snapshot level as the weakest", HEAD + 'weakest-level = "snapshot"\n',
     "4: key 'weakest-level': expected a locking level: none, read-uncommitted, read-committed, repeatable-read or "
     "serializable"),
    ("no expectations", 'level = "none"\n',
     "1: key 'expect': expected at least one [[expect]] table"),
    ("not TOML", '[[expect]\n',
     "1: Error while parsing table header: expected ']', saw '\\n'"),
]

failed = False
with tempfile.TemporaryDirectory() as directory:
    expect = os.path.join(directory, "bad.expect")
    for title, text, message in CASES:
        with open(expect, "w") as f:
            f.write(text)
        run = subprocess.run([program, "--check", expect, scenario], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True)
        wanted = f"quorvel-explore: {expect}:{message}\n"
        if run.returncode != 2 or run.stderr != wanted or run.stdout != "":
            failed = True
            print(f"FAIL {title}: status {run.returncode}\n  expected: {wanted!r}\n  actual:   {run.stderr!r}"
                  f"\n  stdout:   {run.stdout!r}")
        else:
            print(f"ok   {title}")
sys.exit(1 if failed else 0)
