#!/usr/bin/env python3
"""Holds the manual page and the README to what the program's help says.

The program's help is where commands, options and exit codes are defined;
the manual page and the README describe them in prose. This check fails when
the help gains a command, an option or an exit code that the manual page
does not describe, or an exit code that the README's table leaves out.

Usage: check_manual.py VESMAREL_CLI MANUAL_PAGE README
"""
import re
import subprocess
import sys


def help_text(cli, *topic):
    return subprocess.run([cli, *topic, "--help"], capture_output=True, text=True, check=True).stdout


def commands(cli):
    text = help_text(cli)
    listed = text.split("Commands:\n", 1)[1].split("\n\n", 1)[0]
    return re.findall(r"^  (\S+)", listed, re.M)


def troff(text):
    """How the manual page writes `text`: hyphens escaped."""
    return text.replace("-", "\\-")


def main():
    cli, manual_path, readme_path = sys.argv[1:4]
    manual = open(manual_path, encoding="utf-8").read()
    readme = open(readme_path, encoding="utf-8").read()
    missing = []

    for command in commands(cli):
        if not re.search(r"^\.B\w* .*\b" + re.escape(command) + r"\b", manual, re.M):
            missing.append(f"the manual page does not describe the command {command}")
        for option in sorted(set(re.findall(r"--[a-z][a-z-]*", help_text(cli, command)))):
            if troff(option) not in manual:
                missing.append(f"the manual page does not describe {command}'s option {option}")

    codes = re.findall(r"\b(\d+) (?:success|the projects differ|an error)", help_text(cli))
    exit_status = manual.split(".SH EXIT STATUS", 1)[1].split("\n.SH", 1)[0]
    for code in codes:
        if not re.search(r"^\.B " + code + r"$", exit_status, re.M):
            missing.append(f"the manual page's EXIT STATUS leaves out {code}")
        if not re.search(r"^\| " + code + r" \|", readme, re.M):
            missing.append(f"the README's exit codes leave out {code}")
    if not codes:
        missing.append("the help names no exit codes")

    for line in missing:
        print(line)
    if not missing:
        print(f"the manual page describes {len(commands(cli))} commands, their options and {len(codes)} exit codes")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
