#!/usr/bin/env python3
"""Runs the README's command-line walk-through, or every example of the
command reference, as it is written there.

Every `$ COMMAND` of the walk-through's shell blocks runs in bash, in a
scratch folder that holds nothing but what the walk-through starts from, the
example project as `examples/example.prj` at the top of the source tree, so
that the walk-through makes every other folder and file it uses; with
vesmarel-cli on the PATH. The lines that follow a command are what it must print: those that
start with "vesmarel-cli: " or "vesmarel-cli COMMAND: " on standard error,
the others on standard output, each in order; a line "..." stands for any
number of lines. Then the README's undo line runs and must put every
backed-up project back.

Usage: check_readme_walkthrough.py README CLI_FOLDER EXAMPLE_PROJECT
       check_readme_walkthrough.py --whole DOCUMENT CLI_FOLDER EXAMPLE_PROJECT
(--whole: every shell block of the document, and no undo line)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SECTION = "## The command line: a walk-through"
# A line of standard error: "vesmarel-cli: ..." or "vesmarel-cli light: ...".
ERROR_LINE = re.compile(r"vesmarel-cli( [a-z]+)?: ")


def walkthrough(readme):
    text = open(readme, encoding="utf-8").read()
    start = text.index(SECTION)
    end = text.find("\n## ", start + 1)
    return text[start : end if end >= 0 else len(text)]


def commands(section):
    """(command, expected lines) for each `$ ` line of the shell blocks."""
    steps = []
    for block in re.findall(r"```sh\n(.*?)```", section, re.S):
        for line in block.splitlines():
            if line.startswith("$ "):
                steps.append((line[2:], []))
            elif steps:
                steps[-1][1].append(line)
    return steps


def matches(expected, actual):
    """Whether `actual` is `expected` with each "..." standing for any lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[i:]) for i in range(len(actual) + 1))
    return bool(actual) and actual[0] == expected[0] and matches(expected[1:], actual[1:])


def split_streams(expected):
    """The lines standard output and standard error must show; a "..." goes
    with the line before it."""
    out, err = [], []
    stream = out
    for line in expected:
        if line != "...":
            stream = err if ERROR_LINE.match(line) else out
        stream.append(line)
    return out, err


def scratch_folder(example):
    folder = tempfile.mkdtemp(prefix="vesmarel-readme-")
    os.makedirs(os.path.join(folder, "examples"))
    shutil.copy(example, os.path.join(folder, "examples", "example.prj"))
    return folder


def run_steps(steps, folder, environment):
    """Runs each command in `folder`; returns how many printed other lines."""
    failures = 0
    for command, expected in steps:
        run = subprocess.run(["bash", "-c", command], cwd=folder, env=environment, capture_output=True, text=True)
        wanted_out, wanted_err = split_streams(expected)
        out, err = run.stdout.splitlines(), run.stderr.splitlines()
        if not matches(wanted_out, out) or not matches(wanted_err, err):
            failures += 1
            print(f"$ {command}\n--- the document shows:\n" + "\n".join(expected))
            print("--- it printed on standard output:\n" + "\n".join(out))
            print("--- and on standard error:\n" + "\n".join(err) + "\n")
    return failures


def undo_failures(section, folder, environment, example):
    undo = re.search(r"To undo, move the backups back: `([^`]*)`", section)
    if not undo:
        print("no undo line in the walk-through")
        return 1
    subprocess.run(["bash", "-c", undo.group(1)], cwd=folder, env=environment, check=False)
    original = open(example, "rb").read()
    failures = 0
    for name in ("castle", "town"):
        path = os.path.join(folder, "levels", name + ".prj")
        if open(path, "rb").read() != original or os.path.exists(path + "~"):
            failures += 1
            print(f"the undo line did not put back levels/{name}.prj")
    return failures


def main():
    whole = sys.argv[1] == "--whole"
    document, cli_folder, example = (os.path.abspath(arg) for arg in sys.argv[1 + whole : 4 + whole])
    section = open(document, encoding="utf-8").read() if whole else walkthrough(document)
    steps = commands(section)
    if not steps:
        print(f"no commands in {document}")
        return 1

    folder = scratch_folder(example)
    environment = dict(os.environ, PATH=cli_folder + os.pathsep + os.environ["PATH"], LC_ALL="C.UTF-8")
    try:
        failures = run_steps(steps, folder, environment)
        if not whole:
            failures += undo_failures(section, folder, environment, example)
    finally:
        shutil.rmtree(folder)

    if failures == 0:
        print(f"{os.path.basename(document)}: {len(steps)} commands ran as written" + ("" if whole else ", and the undo line"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
