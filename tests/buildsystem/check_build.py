#!/usr/bin/env python3
"""Configures, and for an install also builds, a fresh tree of the source and checks the result.

    check_build.py CHECK SOURCE TREE GENERATOR COMPILER

needs_googletest       with GoogleTest hidden, configuring with tests fails and says why
needs_benchmark        with Google Benchmark hidden, the same
install_without_tests  with both hidden and -DBUILD_TESTING=OFF, configuring succeeds; the
                       build installs bin/quorvel, which runs, and share/man/man1/quorvel.1,
                       the man page of docs/ byte for byte
layers                 each layer compiles with its own flags: a file of the engine may include
                       the language's headers, not the explorer's, and one of the explorer not
                       the database layer's; quorvel links neither GMP, the thread library nor
                       a database's

TREE is deleted and made again; the install goes to TREE/prefix."""
import os
import shutil
import subprocess
import sys

check, source, tree, generator, compiler = sys.argv[1:6]
shutil.rmtree(tree, ignore_errors=True)
build = os.path.join(tree, "build")
prefix = os.path.join(tree, "prefix")


def cmake(*args):
    return subprocess.run(["cmake", *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)


def configure(*options):
    return cmake("-S", source, "-B", build, "-G", generator,
                 "-DCMAKE_CXX_COMPILER=" + compiler, *options)


def fail(message, result=None):
    print("FAIL", message)
    if result is not None:
        print(result.stdout, result.stderr, sep="\n")
    sys.exit(1)


MISSING = {
    "needs_googletest": ("GTest", "GoogleTest not found"),
    "needs_benchmark": ("benchmark", "Google Benchmark not found"),
}

if check in MISSING:
    package, message = MISSING[check]
    result = configure("-DBUILD_TESTING=ON", f"-DCMAKE_DISABLE_FIND_PACKAGE_{package}=ON")
    if result.returncode == 0:
        fail(f"configured with tests although {package} is missing", result)
    if message not in result.stderr or "-DBUILD_TESTING=OFF" not in result.stderr:
        fail(f"configuring failed without saying {message!r} and how to do without", result)
elif check == "install_without_tests":
    result = configure("-DBUILD_TESTING=OFF", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                       "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON")
    if result.returncode != 0:
        fail("configuring without tests failed", result)
    for step in (("--build", build), ("--install", build, "--prefix", prefix)):
        result = cmake(*step)
        if result.returncode != 0:
            fail(" ".join(step[:1]) + " failed", result)
    with open(os.path.join(source, "docs", "quorvel.1"), "rb") as f:
        manual = f.read()
    try:
        with open(os.path.join(prefix, "share", "man", "man1", "quorvel.1"), "rb") as f:
            installed = f.read()
    except OSError as e:
        fail(f"no installed man page: {e}")
    if installed != manual:
        fail("the installed man page differs from docs/quorvel.1")
    example = os.path.join(source, "examples", "transfer_audit_2pl.scn")
    run = subprocess.run([os.path.join(prefix, "bin", "quorvel"), "-v", "0", example],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if run.returncode != 0 or not run.stdout.startswith("Tried the scenario in "):
        fail(f"the installed quorvel did not run: status {run.returncode}, "
             f"output {run.stdout!r} {run.stderr!r}")
elif check == "layers":
    import json
    import shlex
    result = configure("-DBUILD_TESTING=OFF", "-DCMAKE_BUILD_TYPE=Release")
    if result.returncode != 0:
        fail("configuring failed", result)
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    engine = next(c for c in commands if c["file"].endswith("src/engine/random.cpp"))
    explore = next(c for c in commands if c["file"].endswith("src/explore/search.cpp"))

    def compile_including(header, layer=engine):
        probe = os.path.join(tree, "probe.cpp")
        with open(probe, "w") as f:
            f.write(f'#include "{header}"\nint probe();\nint probe() {{ return 0; }}\n')
        words = shlex.split(layer["command"])
        words[words.index("-c") + 1] = probe
        words[words.index("-o") + 1] = probe + ".o"
        return subprocess.run(words, cwd=layer["directory"], capture_output=True, text=True)

    below = compile_including("language/trees.hpp")
    if below.returncode != 0:
        fail("an engine file cannot include a header of the layer below", below)
    above = compile_including("explore/search.hpp")
    if above.returncode == 0:
        fail("an engine file compiled with an include of the explorer's header")
    if compile_including("database/session.hpp", explore).returncode == 0:
        fail("an explorer file compiled with an include of the database layer's header")
    result = cmake("--build", build, "--target", "quorvel")
    if result.returncode != 0:
        fail("building quorvel failed", result)
    linked = subprocess.run(["ninja", "-C", build, "-t", "commands", "quorvel"], capture_output=True, text=True)
    link_line = linked.stdout.strip().splitlines()[-1]
    for library in ("gmp", "pthread", "quorvel_explore", "quorvel_database", "sqlite3", "libpq"):
        if library in link_line:
            fail(f"quorvel is linked with {library}: {link_line}")
else:
    fail(f"no check {check!r}")
print("ok  ", check)
