#!/usr/bin/env python3
"""Run the example scenarios and compare what they do with what their comments promise.

Every example opens with a comment that holds two sections:

    Expected outcomes:
      <one outcome per line, as the tally prints it after "N times: ", followed by its
       exact probability as "(probability 3/8)">
    Expected warnings:
      <the warning lines that every run prints, each as often as a run prints it,
       or the word none>

    Expected phenomena:
      <per outcome, its listing as above (without the probability), then lines indented
       further: "conflict-serializable WHEN, view-serializable WHEN" with WHEN always,
       sometimes or never (of the schedules that reach it), and "always: NAMES" and/or
       "sometimes: NAMES" with the short names of the phenomena that all or some of those
       schedules show (a name may be followed by "(probability P)", its exact joint
       probability), or "no phenomena">
    Expected replay:                                   (optional)
      <a schedule, then lines that quorvel-explore --replay SCHEDULE prints, each a part
       of one line of its output>

A section ends at the first empty line or at the end of the comment.

Usage:
    check_examples.py QUORVEL [--explorer QUORVEL-EXPLORE] EXAMPLE.scn...   check each example
    check_examples.py --library EXAMPLES-DIR      check the library as a whole

For each example the program is run at verbosity 0 with several fixed seeds; the union of
the outcomes in the tallies must be exactly the documented set. It is then run at
verbosity 1 with a fixed seed; every run must print exactly the documented warnings. With
the explorer, its exact answer must be the documented set with the documented probabilities,
each outcome's verdicts and phenomena the documented ones, the overall figures the sums of the
outcomes' ones, and every phenomenon's witness a schedule that reaches its outcome and shows it;
the documented replay must print the documented lines. An explorer that does not yet compute the
phenomena (its --help has no --no-phenomena), or whose --replay does not yet draw the conflict
graph (no --graph), has those checks skipped, and the report says so.

An example that an exercise changes (EXERCISES below, set in its comment or in the guide) is
also changed as the exercise says, and the changed scenario must give exactly the outcomes and
warnings that answer it. The comment of an exercise set there must name every statement the
exercise removes; an exercise that ends in another example must give that example's text; and
the answer in the guide (docs/guide.md, section "Answers") must say what the checker checks.
"""

import collections
import fractions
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
    "dirty_read.scn": [
        {   # Writer releases X at its last step, where it commits: no read of an uncommitted X.
            "set_in": "guide",
            "edits": [("Writer", "remove", "Unlock(X);", None), ("Writer", "append", "Unlock(X);", None)],
            "outcomes": ["3 variables: X = 20, Log = 1, Seen = 20", "3 variables: X = 20, Log = 1, Seen = 10"],
            "warnings": [],
            "exact": {"3 variables: X = 20, Log = 1, Seen = 20": "1/2",
                      "3 variables: X = 20, Log = 1, Seen = 10": "1/2"},
            "phenomena": {"3 variables: X = 20, Log = 1, Seen = 20": ("always", "always", ""),
                          "3 variables: X = 20, Log = 1, Seen = 10": ("always", "always", "")},
            "answer": 10,
            "says": ["its `Unlock(X);` moved to its very end", "1/2 each, with no phenomena"],
        },
    ],
    "write_skew.scn": [
        {   # Two-phase locking: each one's shared lock blocks the other's exclusive lock.
            "set_in": "guide",
            "edits": [("AliceLeaves", "replace", "Read(Bob);", "ReadLock(Bob); Read(Bob);"),
                      ("AliceLeaves", "replace", "Write(Alice);", "WriteLock(Alice); Write(Alice);"),
                      ("AliceLeaves", "append", "Unlock(Bob); Unlock(Alice);", None),
                      ("BobLeaves", "replace", "Read(Alice);", "ReadLock(Alice); Read(Alice);"),
                      ("BobLeaves", "replace", "Write(Bob);", "WriteLock(Bob); Write(Bob);"),
                      ("BobLeaves", "append", "Unlock(Alice); Unlock(Bob);", None)],
            "outcomes": ["*** Deadlock! *** 2 variables: Alice = 1, Bob = 1",
                         "2 variables: Alice = 0, Bob = 1", "2 variables: Alice = 1, Bob = 0"],
            "warnings": [],
            "exact": {"*** Deadlock! *** 2 variables: Alice = 1, Bob = 1": "7/8",
                      "2 variables: Alice = 0, Bob = 1": "1/16", "2 variables: Alice = 1, Bob = 0": "1/16"},
            "phenomena": {"*** Deadlock! *** 2 variables: Alice = 1, Bob = 1": ("always", "always", ""),
                          "2 variables: Alice = 0, Bob = 1": ("always", "always", ""),
                          "2 variables: Alice = 1, Bob = 0": ("always", "always", "")},
            "answer": 12,
            "says": ["`Alice = 1, Bob = 1, deadlock`, with probability 7/8", "1/16 each",
                     "No schedule has a phenomenon"],
        },
        {   # Both exclusive locks in one order before the read: one runs, then the other.
            "set_in": "guide",
            "edits": [("AliceLeaves", "replace", "Read(Bob);", "WriteLock(Alice); WriteLock(Bob); Read(Bob);"),
                      ("AliceLeaves", "append", "Unlock(Alice); Unlock(Bob);", None),
                      ("BobLeaves", "replace", "Read(Alice);", "WriteLock(Alice); WriteLock(Bob); Read(Alice);"),
                      ("BobLeaves", "append", "Unlock(Alice); Unlock(Bob);", None)],
            "outcomes": ["2 variables: Alice = 0, Bob = 1", "2 variables: Alice = 1, Bob = 0"],
            "warnings": [],
            "exact": {"2 variables: Alice = 0, Bob = 1": "1/2", "2 variables: Alice = 1, Bob = 0": "1/2"},
            "phenomena": {"2 variables: Alice = 0, Bob = 1": ("always", "always", ""),
                          "2 variables: Alice = 1, Bob = 0": ("always", "always", "")},
            "answer": 12,
            "says": ["`WriteLock(Alice); WriteLock(Bob);` first in both transactions", "1/2 each"],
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


def explore_json(explorer, path):
    proc = subprocess.run([explorer, "--json", "--no-serial", "--seeds", "0", "--threads", "2", path],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    if proc.returncode != 0:
        raise CheckError("quorvel-explore exited with %d: %s" % (proc.returncode, proc.stderr))
    return json.loads(proc.stdout)


def json_outcome(o):
    return o["deadlock"], frozenset((v["name"], v["value"]) for v in o["variables"])


PHENOMENA = ("G0", "G1a", "G1b", "G1c", "G-single", "G2-item", "P0", "P1", "P4", "A2", "A5A", "A5B")
WHEN = ("always", "sometimes", "never")
VERDICTS = re.compile(r"conflict-serializable (\w+), view-serializable (\w+)")
NAMED = re.compile(r"([\w-]+)(?:\s+\(probability (\d+(?:/\d+)?)\))?\s*")


def entries(comment, title):
    """The entries of a section whose entries begin at its least indented lines: each entry's
    first line and the stripped lines below it."""
    lines = comment.splitlines()
    heads = [i for i, line in enumerate(lines) if line.strip() == title]
    if not heads:
        return None
    body = []
    for line in lines[heads[0] + 1:]:
        if not line.strip():
            break
        body.append(line)
    if not body:
        raise CheckError("section %r is empty" % title)
    indent = min(len(line) - len(line.lstrip()) for line in body)
    found = []
    for line in body:
        if len(line) - len(line.lstrip()) == indent:
            found.append((line.strip(), []))
        else:
            found[-1][1].append(line.strip())
    return found


def phenomenon_names(text, where):
    names = {}
    rest = text
    while rest:
        m = NAMED.match(rest)
        if not m or m.group(1) not in PHENOMENA:
            raise CheckError("%s: not a phenomenon's short name at %r" % (where, rest))
        if m.group(1) in names:
            raise CheckError("%s: %s named twice" % (where, m.group(1)))
        names[m.group(1)] = m.group(2)
        rest = rest[m.end():]
    return names


def documented_theory(path):
    """Outcome -> {"conflict", "view": WHEN, "always", "sometimes": {name: probability or None}}."""
    found = entries(leading_comment(path), "Expected phenomena:")
    if found is None:
        raise CheckError("no section 'Expected phenomena:' in the leading comment")
    theory = {}
    for head, details in found:
        outcome = parse_listing(head)
        if outcome in theory:
            raise CheckError("phenomena of %r documented twice" % head)
        entry = {"conflict": None, "view": None, "always": {}, "sometimes": {}, "none": False}
        for line in details:
            m = VERDICTS.fullmatch(line)
            if m and m.group(1) in WHEN and m.group(2) in WHEN:
                entry["conflict"], entry["view"] = m.group(1), m.group(2)
            elif line == "no phenomena":
                entry["none"] = True
            elif line.split(":")[0] in ("always", "sometimes") and ":" in line:
                kind, names = line.split(":", 1)
                entry[kind].update(phenomenon_names(names.strip(), head))
            else:
                raise CheckError("%s: cannot read %r" % (head, line))
        if entry["conflict"] is None:
            raise CheckError("%s: no line 'conflict-serializable WHEN, view-serializable WHEN'" % head)
        if entry["none"] == bool(entry["always"] or entry["sometimes"]):
            raise CheckError("%s: give 'always:' or 'sometimes:' phenomena, or 'no phenomena'" % head)
        if set(entry["always"]) & set(entry["sometimes"]):
            raise CheckError("%s: a phenomenon both always and sometimes" % head)
        theory[outcome] = entry
    if set(theory) != set(documented_probabilities(path)):
        raise CheckError("the outcomes of 'Expected phenomena:' are not those of 'Expected outcomes:'")
    return theory


def documented_replay(path):
    """The schedule and the lines its replay must print, or None."""
    found = entries(leading_comment(path), "Expected replay:")
    if found is None:
        return None
    if len(found) != 1 or not found[0][1]:
        raise CheckError("'Expected replay:' is one schedule with the lines indented below it")
    return found[0]


def explorer_has(explorer, option):
    proc = subprocess.run([explorer, "--help"], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=60)
    return re.search(r"(^|\s)%s(\s|$)" % re.escape(option), proc.stdout, re.MULTILINE) is not None


def when(part, whole):
    return "never" if part == 0 else "always" if part == whole else "sometimes"


def replay(explorer, path, schedule, verbosity="0"):
    proc = subprocess.run([explorer, "--replay", schedule, "-v", verbosity, path], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=300)
    if proc.returncode != 0:
        raise CheckError("--replay %r exited with %d: %s" % (schedule, proc.returncode, proc.stderr))
    return proc.stdout.split("\n")


def theory_problems(explorer, path, answer, with_replay, want=None):
    """Where the explorer's verdicts and phenomena differ from the documented ones (those of the
    comment unless want gives them), where its overall figures are not the sums over its
    outcomes, and where a witness does not reach its outcome (or, with the replay's theory,
    does not show its phenomenon)."""
    if want is None:
        want = documented_theory(path)
    problems = []
    if answer.get("theory") is None:
        return ["the answer has no \"theory\" (%s)" % "; ".join(answer.get("notes", []))]
    overall = answer["theory"]
    sums = collections.Counter()
    for o in answer["outcomes"]:
        outcome = json_outcome(o)
        name = show(outcome)
        whole = fractions.Fraction(o["probability"])
        conflict = fractions.Fraction(o["conflict_serializable"])
        sums["conflict"] += conflict
        if o["view_serializable"] is None:
            problems.append("%s: view-serializability not checked" % name)
            view = None
        else:
            view = fractions.Fraction(o["view_serializable"])
            sums["view"] += view
        got = {}
        for p in o["phenomena"]:
            if p["name"] in got or p["name"] not in PHENOMENA:
                problems.append("%s: phenomenon %r unknown or twice" % (name, p["name"]))
            got[p["name"]] = fractions.Fraction(p["probability"])
            sums[p["name"]] += got[p["name"]]
        order = [p["name"] for p in o["phenomena"]]
        if order != [n for n in PHENOMENA if n in order]:
            problems.append("%s: phenomena not in the order %s" % (name, " ".join(PHENOMENA)))
        entry = want.get(outcome)
        if entry is None:
            problems.append("%s: no verdicts or phenomena documented" % name)
            continue
        if when(conflict, whole) != entry["conflict"]:
            problems.append("%s: conflict-serializable %s (%s of %s), documented %s"
                            % (name, when(conflict, whole), conflict, whole, entry["conflict"]))
        if view is not None and when(view, whole) != entry["view"]:
            problems.append("%s: view-serializable %s (%s of %s), documented %s"
                            % (name, when(view, whole), view, whole, entry["view"]))
        for phenomenon in PHENOMENA:
            p = got.get(phenomenon, fractions.Fraction(0))
            documented_when = ("always" if phenomenon in entry["always"] else
                               "sometimes" if phenomenon in entry["sometimes"] else "never")
            if when(p, whole) != documented_when:
                problems.append("%s: %s %s (%s of %s), documented %s"
                                % (name, phenomenon, when(p, whole), p, whole, documented_when))
            exact = entry["sometimes"].get(phenomenon) or entry["always"].get(phenomenon)
            if exact is not None and fractions.Fraction(exact) != p:
                problems.append("%s: %s has probability %s, documented %s" % (name, phenomenon, p, exact))
        for p in o["phenomena"]:
            lines = replay(explorer, path, " ".join(p["witness"]))
            if "Outcome: " + o["outcome"] not in lines:
                problems.append("%s: the witness of %s does not reach it" % (name, p["name"]))
            elif with_replay and not any(line.strip().startswith(p["name"] + ", ") for line in lines):
                problems.append("%s: the replay of the witness of %s does not name it" % (name, p["name"]))
    if fractions.Fraction(overall["conflict_serializable"]) != sums["conflict"]:
        problems.append("overall P(conflict-serializable) %s, the outcomes add up to %s"
                        % (overall["conflict_serializable"], sums["conflict"]))
    if overall["view_serializable"] is not None and fractions.Fraction(overall["view_serializable"]) != sums["view"]:
        problems.append("overall P(view-serializable) %s, the outcomes add up to %s"
                        % (overall["view_serializable"], sums["view"]))
    if list(overall["phenomena"]) != list(PHENOMENA):
        problems.append("overall phenomena %s, not the twelve in order" % list(overall["phenomena"]))
    for phenomenon in PHENOMENA:
        if fractions.Fraction(overall["phenomena"].get(phenomenon, "0")) != sums[phenomenon]:
            problems.append("overall P(%s) %s, the outcomes add up to %s"
                            % (phenomenon, overall["phenomena"].get(phenomenon), sums[phenomenon]))
    return problems


def replay_problems(explorer, path, with_theory):
    """Where the replay of the documented schedule misses a documented line, in any order: the
    conflict graph's edges are a set (without the replay's theory, only the lines of the trace
    and the outcome are looked for)."""
    documented_lines = documented_replay(path)
    if documented_lines is None:
        return []
    schedule, want = documented_lines
    got = replay(explorer, path, schedule, "3")
    if not with_theory:
        want = [line for line in want if line.startswith("Outcome: ") or line.startswith("[")]
    return ["the replay of %r does not print %r" % (schedule, line)
            for line in want if not any(line in printed for printed in got)]


def exact_problems(explorer, path, want=None, every_outcome=True, answer=None):
    """Where the explorer's exact answer (answer, when already at hand) differs from the
    documented outcomes and probabilities (those of the comment unless want gives them; only
    want's outcomes unless every_outcome)."""
    if answer is None:
        answer = explore_json(explorer, path)
    exact = {json_outcome(o): o["probability"] for o in answer["outcomes"]}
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
                answer = explore_json(explorer, changed)
                found += exact_problems(explorer, changed,
                                        {parse_listing(line): p for line, p in exercise["exact"].items()},
                                        exercise.get("exact_of_every_outcome", True), answer)
                if "phenomena" in exercise and explorer_has(explorer, "--no-phenomena"):
                    want = {parse_listing(line): {"conflict": conflict, "view": view, "always": {},
                                                  "sometimes": {n: None for n in sometimes.split()}}
                            for line, (conflict, view, sometimes) in exercise["phenomena"].items()}
                    found += theory_problems(explorer, changed, answer, explorer_has(explorer, "--graph"), want)
        problems += ["exercise %d: %s" % (number, problem) for problem in found]
    return problems


def check_example(quorvel, explorer, path):
    want_outcomes, want_warnings = documented(path)
    problems, seen = behaviour_problems(quorvel, path, want_outcomes, want_warnings,
                                        SEEDS, RUNS_PER_SEED)
    problems += check_exercises(quorvel, explorer, path)
    skipped = []
    if explorer:
        answer = explore_json(explorer, path)
        problems += exact_problems(explorer, path, answer=answer)
        with_replay = explorer_has(explorer, "--graph")
        if explorer_has(explorer, "--no-phenomena"):
            problems += theory_problems(explorer, path, answer, with_replay)
        else:
            documented_theory(path)
            skipped.append("phenomena: this quorvel-explore does not compute them (no --no-phenomena)")
        problems += replay_problems(explorer, path, with_replay)
        if not with_replay:
            skipped.append("the replay's conflict graph, verdicts and sentences: this quorvel-explore "
                           "does not print them (no --graph); its trace and outcome checked")
    if problems:
        raise CheckError("\n  ".join(problems))
    total = len(SEEDS) * RUNS_PER_SEED
    return (", ".join("%d" % seen[o] for o in sorted(seen, key=show)) + " of %d runs" % total
            + "".join("; SKIPPED %s" % s for s in skipped))


def check_library(directory):
    names = sorted(n for n in os.listdir(directory) if n.endswith(".scn"))
    # A folder beside the examples (exercises/) holds material of its own, checked elsewhere.
    others = sorted(n for n in os.listdir(directory)
                    if not n.endswith(".scn") and not os.path.isdir(os.path.join(directory, n)))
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
            documented_theory(os.path.join(directory, name))
            documented_replay(os.path.join(directory, name))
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
