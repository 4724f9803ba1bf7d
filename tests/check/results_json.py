#!/usr/bin/env python3
"""--check-json: the results file of a passing and of a failing check is valid against the
autograders' results format (the schema below), agrees with the text report test by test, and a
file that cannot be written fails the program with the reason.

    results_json.py QUORVEL-EXPLORE GOLDEN-DIR   (the check/golden cases' folder)"""
import json
import os
import re
import subprocess
import sys
import tempfile

import jsonschema

program, golden = os.path.abspath(sys.argv[1]), sys.argv[2]

# The results file that course autograders read: a total score and one test per criterion,
# each with its name, score, maximum and output.
SCHEMA = {
    "type": "object",
    "required": ["score", "tests"],
    "properties": {
        "score": {"type": "number", "minimum": 0},
        "max_score": {"type": "number", "minimum": 0},
        "output": {"type": "string"},
        "tests": {
            "type": "array",
            "items": {
                "type": "object",
                "required": ["name", "score", "max_score", "output"],
                "properties": {
                    "name": {"type": "string", "minLength": 1},
                    "score": {"type": "number", "minimum": 0},
                    "max_score": {"type": "number", "minimum": 0},
                    "output": {"type": "string"},
                    "status": {"enum": ["passed", "failed"]},
                    "witnesses": {
                        "type": "array",
                        "items": {
                            "type": "object",
                            "required": ["title", "isolation", "schedule"],
                            "properties": {"title": {"type": "string"}, "isolation": {"type": "string"},
                                           "schedule": {"type": "array", "items": {"type": "string"}}},
                        },
                    },
                },
            },
        },
    },
}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*args, cwd=golden):
    return subprocess.run([program, *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True)


with tempfile.TemporaryDirectory() as directory:
    results = os.path.join(directory, "results.json")
    for expect, scenario, status in (("deposits.expect", "deposits.scn", 1),
                                     ("deposits.expect", "deposits_locked.scn", 0),
                                     ("deposits_levels.expect", "deposits.scn", 1)):
        case = f"{expect} on {scenario}"
        plain = run("--check", expect, scenario)
        written = run("--check", expect, "--check-json", results, scenario)
        check(written.returncode == status == plain.returncode, f"{case}: status {written.returncode}, not {status}")
        check(written.stdout == plain.stdout, f"{case}: --check-json changed the text report")
        with open(results) as f:
            document = json.load(f)
        try:
            jsonschema.validate(document, SCHEMA)
        except jsonschema.ValidationError as e:
            failures.append(f"{case}: not in the results format: {e.message}")
            continue
        tests = document["tests"]
        # The text report's line per expectation: "PASS  name: got of most point(s)".
        lines = re.findall(r"^(PASS|FAIL)  (.*): (\S+) of (\S+) points?$", written.stdout, re.M)
        check(len(lines) == len(tests), f"{case}: {len(tests)} tests, {len(lines)} lines of text")
        for test, (verdict, name, got, most) in zip(tests, lines):
            check(test["name"] == name, f"{case}: test {test['name']!r} is {name!r} in the text")
            check(test["score"] == float(got) and test["max_score"] == float(most),
                  f"{case}: {name}: scores {test['score']}/{test['max_score']}, text {got}/{most}")
            check((test["status"] == "passed") == (verdict == "PASS"), f"{case}: {name}: status {test['status']}")
            check(test["score"] in (0, test["max_score"]), f"{case}: {name}: a partial score")
            for witness in test.get("witnesses", []):
                check(f"witness: {' '.join(witness['schedule'])}\n" in test["output"],
                      f"{case}: {name}: the witness {witness['schedule']} is not in the output")
            if verdict == "FAIL":
                check(test["output"].startswith("Failed.\n") and len(test["output"]) > len("Failed.\n"),
                      f"{case}: {name}: a failure without its evidence: {test['output']!r}")
        check(document["score"] == sum(t["score"] for t in tests), f"{case}: the total is not the sum")
        check(document["max_score"] == sum(t["max_score"] for t in tests), f"{case}: the maximum is not the sum")
        check((status == 0) == all(t["status"] == "passed" for t in tests), f"{case}: status against the tests")

    # "-": the same results on standard output, in place of the text.
    run("--check", "deposits.expect", "--check-json", results, "deposits.scn")
    on_stdout = run("--check", "deposits.expect", "--check-json", "-", "deposits.scn")
    with open(results) as f:
        check(on_stdout.stdout == f.read() and on_stdout.returncode == 1,
              "--check-json - does not print the results file that --check-json FILE writes")

    unwritable = run("--check", "deposits.expect", "--check-json", directory, "deposits.scn")
    check(unwritable.returncode == 1, f"a directory as the results file: status {unwritable.returncode}")
    check(unwritable.stderr.startswith(f"quorvel-explore: Couldn't create the results file '{directory}': "),
          f"a directory as the results file: {unwritable.stderr!r}")

for failure in failures:
    print("FAIL", failure)
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
