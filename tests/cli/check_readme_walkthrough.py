#!/usr/bin/env python3
"""Runs the README's command-line walk-through as it is written there.

Every `$ COMMAND` of the walk-through's shell blocks runs in bash, in a
scratch folder that holds the example project and a folder `levels/` of
projects (two copies of the example and one cut short), with vesmarel-cli on
the PATH. The lines that follow a command are what it must print: those that
start with "vesmarel-cli: " on standard error, the others on standard output,
each in order; a line "..." stands for any number of lines. Then the undo
line runs and must put every backed-up project back.

Usage: check_readme_walkthrough.py README CLI_FOLDER EXAMPLE_PROJECT
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

SECTION = "## The command line: a walk-through"
ERROR_PREFIX = "vesmarel-cli: "
# Where levels/broken.prj ends: inside room 3.
BROKEN_LENGTH = 6700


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
            stream = err if line.startswith(ERROR_PREFIX) else out
        stream.append(line)
    return out, err


def scratch_folder(example):
    folder = tempfile.mkdtemp(prefix="vesmarel-readme-")
    os.makedirs(os.path.join(folder, "examples"))
    os.makedirs(os.path.join(folder, "levels"))
    shutil.copy(example, os.path.join(folder, "examples", "example.prj"))
    for name in ("castle", "town"):
        shutil.copy(example, os.path.join(folder, "levels", name + ".prj"))
    with open(example, "rb") as source, open(os.path.join(folder, "levels", "broken.prj"), "wb") as broken:
        broken.write(source.read(BROKEN_LENGTH))
    return folder


def main():
    readme, cli_folder, example = (os.path.abspath(arg) for arg in sys.argv[1:4])
    section = walkthrough(readme)
    steps = commands(section)
    if not steps:
        print(f"no commands in the README's walk-through ({SECTION!r})")
        return 1

    folder = scratch_folder(example)
    environment = dict(os.environ, PATH=cli_folder + os.pathsep + os.environ["PATH"], LC_ALL="C.UTF-8")
    failures = 0
    try:
        for command, expected in steps:
            run = subprocess.run(["bash", "-c", command], cwd=folder, env=environment, capture_output=True, text=True)
            wanted_out, wanted_err = split_streams(expected)
            out, err = run.stdout.splitlines(), run.stderr.splitlines()
            if not matches(wanted_out, out) or not matches(wanted_err, err):
                failures += 1
                print(f"$ {command}\n--- the README shows:\n" + "\n".join(expected))
                print("--- it printed on standard output:\n" + "\n".join(out))
                print("--- and on standard error:\n" + "\n".join(err) + "\n")

        undo = re.search(r"To undo, move the backups back: `([^`]*)`", section)
        if not undo:
            print("no undo line in the walk-through")
            return 1
        subprocess.run(["bash", "-c", undo.group(1)], cwd=folder, env=environment, check=False)
        original = open(example, "rb").read()
        for name in ("castle", "town"):
            path = os.path.join(folder, "levels", name + ".prj")
            if open(path, "rb").read() != original or os.path.exists(path + "~"):
                failures += 1
                print(f"the undo line did not put back levels/{name}.prj")
    finally:
        shutil.rmtree(folder)

    if failures == 0:
        print(f"README walk-through: {len(steps)} commands and the undo line ran as written")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
