#!/usr/bin/env python3
"""Every command that README.md and the guide print runs as they say, from the top folder.

    check_commands.py QUORVEL QUORVEL-EXPLORE SOURCE-DIR

A block of a document that opens with "$ COMMAND" must print its other lines: standard output,
then standard error (where the closing prompt goes). A line "..." stands for any lines, and a
line that ends in "..." for any line that begins as it does. A tally of runs without a seed
differs from run to run in its counts and their order, so there only the outcomes must agree.
A command in backticks in the text, for quorvel or quorvel-explore with an example file, must
end with status 0, and every examples/ file that a document names must exist."""
import os
import re
import shlex
import subprocess
import sys

DOCUMENTS = ("README.md", "docs/guide.md")
TALLY_LINE = re.compile(r"\d+ times?: (.*)")

quorvel, explorer, source = (os.path.abspath(a) for a in sys.argv[1:4])
programs = {"quorvel": quorvel, "build/release/quorvel": quorvel,
            "quorvel-explore": explorer, "build/release/quorvel-explore": explorer}


def run(command):
    """Standard output then standard error of the command, and its status; None if the
    command is not one of the programs on files of the repository."""
    words = shlex.split(command)
    if words[-1:] == ["</dev/null"]:
        words.pop()
    if not words or words[0] not in programs or any(w in ("|", ">", "&&") for w in words):
        return None
    files = [w for w in words if w.endswith(".scn")]
    if not files or not all(os.path.isfile(os.path.join(source, f)) for f in files):
        return None
    proc = subprocess.run([programs[words[0]]] + words[1:], cwd=source, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=300)
    return (proc.stdout + proc.stderr).split("\n"), proc.returncode


def matches(want, got):
    """Whether the lines got are the lines want, with its "..." lines as wildcards."""
    if not want:
        return not got
    if want[0].strip() == "...":
        return any(matches(want[1:], got[i:]) for i in range(len(got) + 1))
    if not got:
        return False
    if want[0].endswith("...") and want[0] != "...":
        same = got[0].startswith(want[0][:-3].rstrip())
    else:
        same = want[0] == got[0]
    return same and matches(want[1:], got[1:])


def unseeded_tally(lines):
    """A tally's lines with the counts taken out and the outcomes in one order."""
    outcomes = sorted(TALLY_LINE.fullmatch(line).group(1) for line in lines if TALLY_LINE.fullmatch(line))
    return [line for line in lines if not TALLY_LINE.fullmatch(line)] + outcomes


def check_block(document, command, want, failures):
    result = run(command)
    if result is None:
        return 0
    got, status = result
    if got and got[-1] == "":
        got.pop()
    words = shlex.split(command)
    if words[0].endswith("quorvel") and "-s" not in words:
        want, got = unseeded_tally(want), unseeded_tally(got)
    if status != 0 or want and not matches(want, got):
        failures.append(f"{document}: {command!r} (status {status}) prints\n    "
                        + "\n    ".join(got[:40]))
    return 1


def blocks_and_prose(text):
    """The fenced blocks (each a list of lines, without the block's indent) and the rest."""
    blocks, prose, block = [], [], None
    for line in text.split("\n"):
        if line.strip().startswith("```"):
            if block is None:
                block, indent = [], len(line) - len(line.lstrip())
            else:
                blocks.append(block)
                block = None
        elif block is None:
            prose.append(line)
        else:
            block.append(line[indent:])
    return blocks, "\n".join(prose)


def check_document(document, failures):
    with open(os.path.join(source, document), encoding="utf-8") as f:
        text = f.read()
    checked = 0
    blocks, prose = blocks_and_prose(text)
    for lines in blocks:
        if lines and lines[0].startswith("$ "):
            checked += check_block(document, lines[0][2:], lines[1:], failures)
    for command in re.findall(r"`((?:build/release/)?quorvel(?:-explore)? [^`]*)`", " ".join(prose.split())):
        result = run(command)
        if result is not None:
            checked += 1
            if result[1] != 0:
                failures.append(f"{document}: `{command}` ends with status {result[1]}")
    for path in set(re.findall(r"examples/\w+\.scn", text)):
        if not os.path.isfile(os.path.join(source, path)):
            failures.append(f"{document} names {path}, which does not exist")
    return checked


failures = []
counts = [check_document(d, failures) for d in DOCUMENTS]
for failure in failures:
    print("FAIL", failure)
print(f"{sum(counts)} commands checked ({', '.join(f'{d}: {n}' for d, n in zip(DOCUMENTS, counts))}), "
      f"{len(failures)} problems")
sys.exit(1 if failures or min(counts) == 0 else 0)
