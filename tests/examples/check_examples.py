#!/usr/bin/env python3
"""Run the example scenarios and compare what they do with what their comments promise.

Every example opens with a comment that holds two sections:

    Expected outcomes:
      <one outcome per line, as the tally prints it after "N times: ", followed by its
       exact probability as "(probability 3/8)">
    Expected warnings:
      <the warning lines that every run prints, each as often as a run prints it,
       or the word none>

A section ends at the first empty line or at the end of the comment.

Usage:
    check_examples.py QUORVEL [--explorer QUORVEL-EXPLORE] EXAMPLE.scn...   check each example
    check_examples.py --library EXAMPLES-DIR      check the library as a whole

For each example the program is run at verbosity 0 with several fixed seeds; the union of
the outcomes in the tallies must be exactly the documented set. It is then run at
verbosity 1 with a fixed seed; every run must print exactly the documented warnings. With
the explorer, its exact answer must be the documented set with the documented probabilities.

An example whose comment sets exercises that change it (EXERCISES below) is also changed as
each exercise says, and the changed scenario must give exactly the outcomes and warnings that
answer the exercise. The comment must name every statement that the exercise removes.
"""

import collections
import json
import os
import re
import subprocess
import sys
import tempfile

SEEDS = (1, 2, 3, 4, 5)
RUNS_PER_SEED = 2000
WARNING_SEED = 7
WARNING_RUNS = 100

REQUIRED_EXAMPLES = (
    "lost_update.scn",
    "lost_update_locked.scn",
    "transfer_audit.scn",
    "transfer_audit_early_unlock.scn",
    "transfer_audit_2pl.scn",
    "unrepeatable_read.scn",
    "upgrade.scn",
    "upgrade_deadlock.scn",
    "deadlock_order.scn",
    "deadlock_order_fixed.scn",
    "downgrade.scn",
    "finished_holding.scn",
    "warnings_tour.scn",
    "bank.scn",
)

DEADLOCK_MARK = "*** Deadlock! ***"

# The exercises that change an example: which statements to remove from which transaction,
# and what the changed scenario then gives. Rare outcomes need many runs to show up.
EXERCISE_SEEDS = (1, 2, 3, 4, 5)
EXERCISE_RUNS_PER_SEED = 100000
BANK_OUTCOMES = ["4 variables: A = 50, B = 120, C = 140, Total = 300",
                 "4 variables: A = 50, B = 120, C = 140, Total = 310",
                 "4 variables: A = 50, B = 120, C = 143, Total = 300",
                 "4 variables: A = 50, B = 120, C = 143, Total = 313"]
EXERCISES = {
    "bank.scn": [
        {   # Audit still holds B while it reads C, so Move is all done or not begun, and
            # Interest's one Write(C) is before or after the read: no new total.
            "transaction": "Audit",
            "remove": ["ReadLock(C);", "Unlock(C);"],
            "outcomes": BANK_OUTCOMES,
            "warnings": ["*** Warning! *** Transaction Audit read C without a lock."],
        },
        {   # Audit can read B and C on either side of Move's writes, and C before or after
            # Interest: B is 100 or 70, C one of 100, 110, 130, 140, 143.
            "transaction": "Audit",
            "remove": ["ReadLock(B);", "ReadLock(C);", "Unlock(B);", "Unlock(C);"],
            "outcomes": ["4 variables: A = 50, B = 120, C = 140, Total = %d" % total
                         for total in (280, 300, 310, 340)]
                        + ["4 variables: A = 50, B = 120, C = 143, Total = %d" % total
                           for total in (270, 300, 313, 330, 343)],
            "warnings": ["*** Warning! *** Transaction Audit read B without a lock.",
                         "*** Warning! *** Transaction Audit read C without a lock."],
        },
    ],
}


class CheckError(Exception):
    pass


def parse_listing(text):
    """Turn a one-line variable listing into (deadlocked, frozenset of (name, value))."""
    deadlocked = False
    if text.startswith(DEADLOCK_MARK + " "):
        deadlocked = True
        text = text[len(DEADLOCK_MARK) + 1:]
    if text == "No variables":
        return deadlocked, frozenset()
    m = re.fullmatch(r"(\d+) variables?: (.*)", text)
    if not m:
        raise CheckError("not a variable listing: %r" % text)
    count = int(m.group(1))
    if (count == 1) != text.startswith("1 variable:"):
        raise CheckError("wrong plural in listing: %r" % text)
    pairs = []
    for item in m.group(2).split(", "):
        im = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*) = (-?\d+)", item)
        if not im:
            raise CheckError("bad variable %r in listing %r" % (item, text))
        pairs.append((im.group(1), int(im.group(2))))
    names = [p[0].lower() for p in pairs]
    if len(pairs) != count or len(set(names)) != count:
        raise CheckError("listing %r does not hold %d distinct variables" % (text, count))
    return deadlocked, frozenset(pairs)


def leading_comment(path):
    with open(path, encoding="ascii") as f:
        text = f.read()
    stripped = text.lstrip(" \t\r\n")
    if not stripped.startswith("/*"):
        raise CheckError("does not open with a comment")
    end = stripped.find("*/", 2)
    if end < 0:
        raise CheckError("leading comment is not closed")
    return stripped[2:end]


def section(comment, title):
    lines = comment.splitlines()
    for i, line in enumerate(lines):
        if line.strip() == title:
            body = []
            for following in lines[i + 1:]:
                if not following.strip():
                    break
                body.append(following.strip())
            if not body:
                raise CheckError("section %r is empty" % title)
            return body
    raise CheckError("no section %r in the leading comment" % title)


PROBABILITY = re.compile(r"(.*?)\s+\(probability (\d+(?:/\d+)?)\)")


def documented_probabilities(path):
    """The documented outcomes, each with its exact probability as written."""
    comment = leading_comment(path)
    if len(comment.split("Expected outcomes:")[0].strip()) < 40:
        raise CheckError("the comment does not say what the example shows")
    outcomes = {}
    for line in section(comment, "Expected outcomes:"):
        m = PROBABILITY.fullmatch(line)
        if not m:
            raise CheckError("outcome without its probability: %r" % line)
        outcome = parse_listing(m.group(1))
        if outcome in outcomes:
            raise CheckError("outcome documented twice: %r" % line)
        outcomes[outcome] = m.group(2)
    return outcomes


def documented(path):
    outcomes = set(documented_probabilities(path))
    warnings = section(leading_comment(path), "Expected warnings:")
    if warnings == ["none"]:
        warnings = []
    return outcomes, warnings


def exact_problems(explorer, path):
    """Where the explorer's exact answer differs from the documented outcomes and probabilities."""
    proc = subprocess.run([explorer, "--json", "--no-serial", "--seeds", "0", "--threads", "2", path],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    if proc.returncode != 0:
        raise CheckError("quorvel-explore exited with %d: %s" % (proc.returncode, proc.stderr))
    exact = {}
    for o in json.loads(proc.stdout)["outcomes"]:
        exact[(o["deadlock"], frozenset((v["name"], v["value"]) for v in o["variables"]))] = o["probability"]
    want = documented_probabilities(path)
    problems = []
    for outcome in sorted(set(exact) | set(want), key=show):
        if exact.get(outcome) != want.get(outcome):
            problems.append("%s: documented probability %s, exact %s"
                            % (show(outcome), want.get(outcome, "none"), exact.get(outcome, "none")))
    return problems


def run(quorvel, path, args):
    proc = subprocess.run([quorvel] + args + [path], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300)
    out = proc.stdout.decode("ascii", "replace")
    if proc.returncode != 0:
        raise CheckError("%s exited with %d; stderr: %s" % (" ".join(args), proc.returncode,
                                                             proc.stderr.decode(errors="replace")))
    return out


def parse_tally(out, path, runs):
    """The outcomes of the tally that ends the output of a complete invocation."""
    lines = out.split("\n")
    closing = "Tried the scenario in '%s' %d times." % (path, runs)
    if closing not in lines:
        raise CheckError("no closing line %r" % closing)
    rest = lines[lines.index(closing) + 1:]
    if rest and rest[-1] == "":
        rest.pop()
    if not rest:
        raise CheckError("no tally after the closing line")
    m = re.fullmatch(r"There (?:was 1 result|were (\d+) different results):", rest[0])
    if not m:
        raise CheckError("bad tally heading %r" % rest[0])
    expected_count = int(m.group(1)) if m.group(1) else 1
    outcomes = {}
    i = 1
    while i < len(rest):
        m = re.fullmatch(r"(\d+) times?: (.*)", rest[i])
        if not m:
            raise CheckError("bad tally line %r" % rest[i])
        times = int(m.group(1))
        if (times == 1) != rest[i].startswith("1 time:"):
            raise CheckError("wrong plural in %r" % rest[i])
        outcome = parse_listing(m.group(2))
        if outcome[0]:
            i += 1
            if i >= len(rest) or rest[i] != DEADLOCK_MARK:
                raise CheckError("deadlocked outcome not followed by %r" % DEADLOCK_MARK)
        if outcome in outcomes:
            raise CheckError("outcome listed twice in one tally: %r" % rest[i])
        outcomes[outcome] = times
        i += 1
    if len(outcomes) != expected_count:
        raise CheckError("heading says %d results, %d listed" % (expected_count, len(outcomes)))
    if sum(outcomes.values()) != runs:
        raise CheckError("tally counts add up to %d, not %d" % (sum(outcomes.values()), runs))
    return outcomes


def show(outcome):
    deadlocked, pairs = outcome
    text = ", ".join("%s = %d" % p for p in sorted(pairs))
    return ("*** Deadlock! *** " if deadlocked else "") + (text or "No variables")


def behaviour_problems(quorvel, path, want_outcomes, want_warnings, seeds, runs_per_seed):
    """What the scenario does beside what it should: outcomes over the seeds' runs, and the
    warnings of every run. Returns the problems and the runs of each outcome seen."""
    seen = {}
    for seed in seeds:
        out = run(quorvel, path, ["-v", "0", "-s", str(seed), "-r", str(runs_per_seed)])
        for outcome, times in parse_tally(out, path, runs_per_seed).items():
            seen[outcome] = seen.get(outcome, 0) + times
    problems = []
    for outcome in sorted(set(seen) - want_outcomes, key=show):
        problems.append("undocumented outcome (%d runs): %s" % (seen[outcome], show(outcome)))
    for outcome in sorted(want_outcomes - set(seen), key=show):
        problems.append("documented outcome never seen: %s" % show(outcome))

    out = run(quorvel, path, ["-v", "1", "-s", str(WARNING_SEED), "-r", str(WARNING_RUNS)])
    parse_tally(out, path, WARNING_RUNS)
    got = collections.Counter(line for line in out.split("\n") if "Warning!" in line)
    want = collections.Counter(want_warnings)
    for w in sorted(set(got) | set(want)):
        if got[w] != want[w] * WARNING_RUNS:
            problems.append("%r printed %d times in %d runs, documented %d times a run"
                            % (w, got[w], WARNING_RUNS, want[w]))
    return problems, seen


def changed_scenario(text, transaction, removed):
    """The scenario with each of the removed statements taken out of the transaction once."""
    m = re.search(r"\b(?:trans|transaction)\s+%s\s*\{" % re.escape(transaction), text)
    if not m:
        raise CheckError("exercise: no transaction %s" % transaction)
    end = text.index("}", m.end())
    body = text[m.end():end]
    for statement in removed:
        lines = body.split("\n")
        matching = [i for i, line in enumerate(lines) if line.strip() == statement]
        if len(matching) != 1:
            raise CheckError("exercise: %s is not one line of %s" % (statement, transaction))
        del lines[matching[0]]
        body = "\n".join(lines)
    return text[:m.end()] + body + text[end:]


def check_exercises(quorvel, path):
    with open(path, encoding="ascii") as f:
        text = f.read()
    comment = leading_comment(path)
    problems = []
    for number, exercise in enumerate(EXERCISES.get(os.path.basename(path), []), 1):
        for statement in exercise["remove"]:
            if statement.rstrip(";") not in comment:
                problems.append("exercise %d: the comment does not name %s" % (number, statement))
        with tempfile.TemporaryDirectory() as directory:
            changed = os.path.join(directory, "exercise_%d.scn" % number)
            with open(changed, "w", encoding="ascii") as f:
                f.write(changed_scenario(text, exercise["transaction"], exercise["remove"]))
            want_outcomes = {parse_listing(line) for line in exercise["outcomes"]}
            found, _ = behaviour_problems(quorvel, changed, want_outcomes, exercise["warnings"],
                                          EXERCISE_SEEDS, EXERCISE_RUNS_PER_SEED)
        problems += ["exercise %d: %s" % (number, problem) for problem in found]
    return problems


def check_example(quorvel, explorer, path):
    want_outcomes, want_warnings = documented(path)
    problems, seen = behaviour_problems(quorvel, path, want_outcomes, want_warnings,
                                        SEEDS, RUNS_PER_SEED)
    problems += check_exercises(quorvel, path)
    if explorer:
        problems += exact_problems(explorer, path)
    if problems:
        raise CheckError("\n  ".join(problems))
    total = len(SEEDS) * RUNS_PER_SEED
    return ", ".join("%d" % seen[o] for o in sorted(seen, key=show)) + " of %d runs" % total


def check_library(directory):
    names = sorted(n for n in os.listdir(directory) if n.endswith(".scn"))
    others = sorted(n for n in os.listdir(directory) if not n.endswith(".scn"))
    problems = []
    if len(names) < 12:
        problems.append("only %d examples, at least 12 wanted" % len(names))
    for required in REQUIRED_EXAMPLES:
        if required not in names:
            problems.append("missing example %s" % required)
    for other in others:
        problems.append("file without the .scn extension: %s" % other)
    for name in names:
        try:
            documented(os.path.join(directory, name))
        except CheckError as e:
            problems.append("%s: %s" % (name, e))
    if problems:
        raise CheckError("\n  ".join(problems))
    return "%d examples" % len(names)


def main(argv):
    if len(argv) == 3 and argv[1] == "--library":
        jobs = [("library " + argv[2], lambda: check_library(argv[2]))]
    elif len(argv) >= 3:
        quorvel, paths, explorer = argv[1], argv[2:], None
        if paths[0] == "--explorer" and len(paths) >= 3:
            explorer, paths = paths[1], paths[2:]
        jobs = [(p, (lambda p=p: check_example(quorvel, explorer, p))) for p in paths]
    else:
        sys.stderr.write(__doc__)
        return 2
    failed = 0
    for name, job in jobs:
        try:
            print("ok   %s (%s)" % (name, job()))
        except (CheckError, OSError, subprocess.SubprocessError) as e:
            failed += 1
            print("FAIL %s\n  %s" % (name, e))
    print("%d passed, %d failed" % (len(jobs) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
