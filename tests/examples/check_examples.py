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

An example that an exercise changes (EXERCISES below, set in its comment or in the guide) is
also changed as the exercise says, and the changed scenario must give exactly the outcomes and
warnings that answer it. The comment of an exercise set there must name every statement the
exercise removes; an exercise that ends in another example must give that example's text; and
the answer in the guide (docs/guide.md, section "Answers") must say what the checker checks.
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
# Each edit is (transaction, what, statement, argument): "remove" the statement's nth line
# (argument n, 1 when None), "replace" it by the argument, "move" it to just before the
# argument's line, "append" it at the end. "answer" is the guide's answer number, "says" what
# that answer must say (blanks and line ends count as one blank).
EXERCISES = {
    "bank.scn": [
        {   # Audit still holds B while it reads C, so Move is all done or not begun, and
            # Interest's one Write(C) is before or after the read: no new total.
            "set_in": "comment",
            "edits": [("Audit", "remove", "ReadLock(C);", None), ("Audit", "remove", "Unlock(C);", None)],
            "outcomes": BANK_OUTCOMES,
            "warnings": ["*** Warning! *** Transaction Audit read C without a lock."],
            "answer": 9,
            "says": ["no new total", "*** Warning! *** Transaction Audit read C without a lock."],
        },
        {   # Audit can read B and C on either side of Move's writes, and C before or after
            # Interest: B is 100 or 70, C one of 100, 110, 130, 140, 143.
            "set_in": "comment",
            "edits": [("Audit", "remove", s, None)
                      for s in ("ReadLock(B);", "ReadLock(C);", "Unlock(B);", "Unlock(C);")],
            "outcomes": ["4 variables: A = 50, B = 120, C = 140, Total = %d" % total
                         for total in (280, 300, 310, 340)]
                        + ["4 variables: A = 50, B = 120, C = 143, Total = %d" % total
                           for total in (270, 300, 313, 330, 343)],
            "warnings": ["*** Warning! *** Transaction Audit read B without a lock.",
                         "*** Warning! *** Transaction Audit read C without a lock."],
            "answer": 9,
            "exact": {"4 variables: A = 50, B = 120, C = 143, Total = 343": "746941/18345885696"},
            "exact_of_every_outcome": False,
            "says": ["270, 280, 300, 310, 313, 330, 340 and 343", "343 is rare (746941/18345885696"],
        },
    ],
    "downgrade.scn": [
        {   # Writer keeps X exclusive while it waits for Flag, Reader holds Flag while it
            # waits for X; the result no serial order gives is gone.
            "set_in": "comment",
            "edits": [("Writer", "remove", "ReadLock(X);", None)],
            "outcomes": ["*** Deadlock! *** 4 variables: X = 1, Flag = 0, Seen = -1, Saw = -1",
                         "4 variables: X = 1, Flag = 1, Seen = 0, Saw = 1",
                         "4 variables: X = 1, Flag = 1, Seen = 1, Saw = 0"],
            "warnings": [],
            "exact": {"*** Deadlock! *** 4 variables: X = 1, Flag = 0, Seen = -1, Saw = -1": "11/16",
                      "4 variables: X = 1, Flag = 1, Seen = 0, Saw = 1": "1/4",
                      "4 variables: X = 1, Flag = 1, Seen = 1, Saw = 0": "1/16"},
            "answer": 6,
            "says": ["X = 1, Flag = 0, Seen = -1, Saw = -1, deadlock`, with probability 11/16",
                     "`X = 1, Flag = 1, Seen = 0, Saw = 1` (Reader first, 1/4)",
                     "`X = 1, Flag = 1, Seen = 1, Saw = 0` (Writer first, 1/16)"],
        },
    ],
    "unrepeatable_read.scn": [
        {   # One shared lock across both reads; the move of Second = X changes only the text.
            "set_in": "guide",
            "edits": [("Reader", "remove", "Unlock(X);", 1), ("Reader", "remove", "ReadLock(X);", 2),
                      ("Reader", "move", "Second = X;", "Unlock(X);")],
            "becomes": "repeatable_read.scn",
            "outcomes": ["3 variables: X = 20, First = 10, Second = 10",
                         "3 variables: X = 20, First = 20, Second = 20"],
            "warnings": [],
            "exact": {"3 variables: X = 20, First = 10, Second = 10": "1/2",
                      "3 variables: X = 20, First = 20, Second = 20": "1/2"},
            "answer": 3,
            "says": ["Delete the reader's first `Unlock(X);` and its second `ReadLock(X);`, and move "
                     "`Second = X;` up above the remaining `Unlock(X);`",
                     "`X = 20, First = 10, Second = 10` and `X = 20, First = 20, Second = 20`"],
        },
    ],
    "upgrade_deadlock.scn": [
        {   # An exclusive lock from the start: no upgrade, so no deadlock and no warning.
            "set_in": "guide",
            "edits": [(t, what, "WriteLock(X);" if what == "remove" else "ReadLock(X);",
                       None if what == "remove" else "WriteLock(X);")
                      for t in ("T1", "T2") for what in ("remove", "replace")],
            "outcomes": ["1 variable: X = 2"],
            "warnings": [],
            "exact": {"1 variable: X = 2": "1"},
            "answer": 4,
            "says": ["replace `ReadLock(X);` by `WriteLock(X);` and delete the later `WriteLock(X);`",
                     "Warning! Transaction T1 already had an exclusive lock on X.",
                     "Every run then gives `X = 2`"],
        },
    ],
    "finished_holding.scn": [
        {
            "set_in": "guide",
            "exact": {"1 variable: X = 11": "1"},
            "edits": [("Forgetful", "append", "Unlock(X);", None)],
            "outcomes": ["1 variable: X = 11"],
            "warnings": [],
            "answer": 7,
            "says": ["add `Unlock(X);` at the end of Forgetful", "Every run then gives `X = 11`"],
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


def exact_problems(explorer, path, want=None, every_outcome=True):
    """Where the explorer's exact answer differs from the documented outcomes and probabilities
    (those of the comment unless want gives them; only want's outcomes unless every_outcome)."""
    proc = subprocess.run([explorer, "--json", "--no-serial", "--seeds", "0", "--threads", "2", path],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    if proc.returncode != 0:
        raise CheckError("quorvel-explore exited with %d: %s" % (proc.returncode, proc.stderr))
    exact = {}
    for o in json.loads(proc.stdout)["outcomes"]:
        exact[(o["deadlock"], frozenset((v["name"], v["value"]) for v in o["variables"]))] = o["probability"]
    if want is None:
        want = documented_probabilities(path)
    problems = []
    for outcome in sorted((set(exact) if every_outcome else set()) | set(want), key=show):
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


def statement_lines(lines, statement):
    """The places of the lines that hold the statement alone, a comment beside it aside."""
    return [i for i, line in enumerate(lines)
            if re.sub(r"/\*.*?\*/", "", line).strip() == statement]


def changed_scenario(text, edits):
    """The scenario with the edits made, each inside its transaction."""
    for transaction, what, statement, argument in edits:
        m = re.search(r"\b(?:trans|transaction)\s+%s\s*\{" % re.escape(transaction), text,
                      re.IGNORECASE)
        if not m:
            raise CheckError("exercise: no transaction %s" % transaction)
        end = text.index("}", m.end())
        lines = text[m.end():end].split("\n")
        if what == "append":
            lines.insert(len(lines) - 1, "    " + statement)
        else:
            matching = statement_lines(lines, statement)
            nth = argument if what == "remove" and argument else None
            if len(matching) < (nth or 1) or nth is None and len(matching) != 1:
                raise CheckError("exercise: %s is not one line of %s" % (statement, transaction))
            place = matching[(nth or 1) - 1]
            if what == "replace":
                lines[place] = "    " + argument
            else:
                del lines[place]
            if what == "move":
                target = statement_lines(lines, argument)
                if len(target) != 1:
                    raise CheckError("exercise: %s is not one line of %s" % (argument, transaction))
                lines.insert(target[0], "    " + statement)
        text = text[:m.end()] + "\n".join(lines) + text[end:]
    return text


def after_comment(text):
    return text[text.index("*/") + 2:]


def guide_answer(path, number):
    """Answer number of the guide's answers section, blanks and line ends made one blank."""
    guide = os.path.join(os.path.dirname(os.path.abspath(path)), os.pardir, "docs", "guide.md")
    with open(guide, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^## \d+\. Answers$(.*?)(?=^## |\Z)", text, re.MULTILINE | re.DOTALL)
    if not m:
        raise CheckError("the guide has no section Answers")
    m = re.search(r"^%d\. (.*?)(?=^\d+\. |\Z)" % number, m.group(1), re.MULTILINE | re.DOTALL)
    if not m:
        raise CheckError("the guide's answers have no answer %d" % number)
    return " ".join(m.group(1).split())


def check_exercises(quorvel, explorer, path):
    with open(path, encoding="ascii") as f:
        text = f.read()
    comment = leading_comment(path)
    problems = []
    for number, exercise in enumerate(EXERCISES.get(os.path.basename(path), []), 1):
        if exercise["set_in"] == "comment":
            for _, what, statement, _ in exercise["edits"]:
                if what == "remove" and statement.rstrip(";") not in comment:
                    problems.append("exercise %d: the comment does not name %s" % (number, statement))
        answer = guide_answer(path, exercise["answer"])
        for saying in exercise["says"]:
            if saying not in answer:
                problems.append("exercise %d: answer %d of the guide does not say %r"
                                % (number, exercise["answer"], saying))
        changed_text = changed_scenario(text, exercise["edits"])
        if "becomes" in exercise:
            with open(os.path.join(os.path.dirname(path), exercise["becomes"]), encoding="ascii") as f:
                if after_comment(changed_text) != after_comment(f.read()):
                    problems.append("exercise %d: the changed scenario is not %s"
                                    % (number, exercise["becomes"]))
        with tempfile.TemporaryDirectory() as directory:
            changed = os.path.join(directory, "exercise_%d.scn" % number)
            with open(changed, "w", encoding="ascii") as f:
                f.write(changed_text)
            want_outcomes = {parse_listing(line) for line in exercise["outcomes"]}
            found, _ = behaviour_problems(quorvel, changed, want_outcomes, exercise["warnings"],
                                          EXERCISE_SEEDS, EXERCISE_RUNS_PER_SEED)
            if explorer and "exact" in exercise:
                found += exact_problems(explorer, changed,
                                        {parse_listing(line): p for line, p in exercise["exact"].items()},
                                        exercise.get("exact_of_every_outcome", True))
        problems += ["exercise %d: %s" % (number, problem) for problem in found]
    return problems


def check_example(quorvel, explorer, path):
    want_outcomes, want_warnings = documented(path)
    problems, seen = behaviour_problems(quorvel, path, want_outcomes, want_warnings,
                                        SEEDS, RUNS_PER_SEED)
    problems += check_exercises(quorvel, explorer, path)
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
