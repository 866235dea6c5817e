#!/usr/bin/env python3
"""Holds every description of the command line to the program's own table.

The option table of the argument parser is the one source of the commands,
their options and their descriptions; the program's --help prints it. This
check reads the table from that help and fails on any command, option, value
name or description that the manual page, the bash completion, the command
reference (docs/cli.md), the Windows README.txt or the README gives
otherwise:
- the manual page's synopsis gives each command with its options (but -q
  and -h, which every command takes);
- the manual page names every command, and describes every option once,
  with its short form, its value, the commands that take it (listed in
  parentheses, or none for an option that every command takes) and the
  table's words for it, and the exit codes;
- the completion offers each command's options, and only those;
- docs/cli.md shows the tool's --help and each command's usage and options
  as --help prints them;
- README.txt lists the commands;
- every `vesmarel-cli COMMAND ... --option` that any of them writes uses an
  option the command takes;
- the README's table gives every exit code.

Usage: check_descriptions.py VESMAREL_CLI SOURCE_FOLDER
"""
import os
import re
import subprocess
import sys

OPTION_LINE = re.compile(r"^  (?:-(\w), |    )--([a-z-]+)(?:\[=([A-Z]+)\]| ([A-Z]+))?  +(.*)$")


def help_text(cli, *topic):
    return subprocess.run([cli, *topic, "--help"], capture_output=True, text=True, check=True).stdout


def options_block(text):
    return text.split("Options:\n", 1)[1].split("\n\n", 1)[0]


def parse_options(text):
    """{long: (short, value, description)} of a help's Options block."""
    options, last = {}, None
    for line in options_block(text).splitlines():
        m = OPTION_LINE.match(line)
        if m:
            short, name, optional, required, words = m.groups()
            last = name
            options[name] = [short, optional or required, words]
        else:
            options[last][2] += " " + line.strip()
    return {name: tuple(o) for name, o in options.items()}


class Table:
    def __init__(self, cli):
        self.tool_help = help_text(cli)
        listed = self.tool_help.split("Commands:\n", 1)[1].split("\n\n", 1)[0]
        self.commands = re.findall(r"^  (\S+)", listed, re.M)
        self.tool_options = parse_options(self.tool_help)
        self.help = {c: help_text(cli, c) for c in self.commands}
        self.options = {c: parse_options(self.help[c]) for c in self.commands}
        self.exit_codes = re.findall(r"\b(\d+) (?:success|the projects differ|an error)", self.tool_help)

    def takers(self, name):
        return {c for c in self.commands if name in self.options[c]}

    def every_option(self):
        names = set(self.tool_options)
        for c in self.commands:
            names |= set(self.options[c])
        return names


FONT_MACROS = {".B": " ", ".I": " ", ".BR": "", ".RB": "", ".BI": "", ".IB": "", ".IR": "", ".RI": ""}


def plain(troff):
    """Manual page text as it reads: fonts, macros and escapes gone."""
    lines = []
    for line in troff.splitlines():
        if line.startswith("."):
            macro, _, rest = line.partition(" ")
            if macro not in FONT_MACROS:
                continue
            # Each argument is a word or a quoted string; .BR and its kin
            # join theirs with no space, .B and .I with one.
            words = [q if q or not w else w for q, w in re.findall(r'"([^"]*)"|(\S+)', rest)]
            line = FONT_MACROS[macro].join(words)
        lines.append(line)
    text = "\n".join(lines)
    text = re.sub(r"\\f[BIRP]", "", text).replace("\\-", "-").replace("\\e", "\\").replace("\\(lq", '"')
    text = text.replace("\\(rq", '"')
    return text


def squeeze(text):
    return re.sub(r"\s+", " ", text).strip()


def section(troff, name):
    return troff.split(f".SH {name}\n", 1)[1].split("\n.SH ", 1)[0]


def top_level_entries(text):
    """The .TP entries of a section, nested .RS/.RE lists kept inside theirs."""
    entries, depth, current = [], 0, None
    for line in text.splitlines():
        if line == ".RS":
            depth += 1
        elif line == ".RE":
            depth -= 1
        if line == ".TP" and depth == 0:
            current = []
            entries.append(current)
        elif current is not None:
            current.append(line)
    return ["\n".join(e) for e in entries]


def check_manual(table, manual, problems):
    synopsis = plain(section(manual, "SYNOPSIS"))
    lines = [squeeze(plain(line)) for line in section(manual, "SYNOPSIS").split("\n.br\n")]
    for command in table.commands:
        usage = " ".join(line for line in lines if line.startswith(f"vesmarel-cli {command} "))
        for name, (short, _, _) in table.options[command].items():
            forms = [f"--{name}"] + ([f"-{short}"] if short else [])
            if name not in ("quiet", "help") and not any(re.search(rf"(?<![\w-]){f}\b", usage) for f in forms):
                problems.append(f"the manual page's synopsis of {command} leaves out --{name}")
    described = [plain(e.split("\n", 1)[0]).strip() for e in top_level_entries(section(manual, "COMMANDS"))]
    if sorted(described) != sorted(table.commands):
        problems.append(f"the manual page describes the commands {described}, the program has {table.commands}")
    for command in table.commands:
        if f"vesmarel-cli {command}" not in synopsis:
            problems.append(f"the manual page's synopsis leaves out {command}")

    seen = set()
    for entry in top_level_entries(section(manual, "OPTIONS")):
        head, _, body = entry.partition("\n")
        head, body = squeeze(plain(head)), squeeze(plain(body))
        m = re.match(r"(?:-(\w), )?--([a-z-]+)(?:\[?=?\s*([A-Z]+)\]?)?$", head)
        if not m:
            problems.append(f"the manual page's option '{head}' is not written as -x, --name VALUE")
            continue
        short, name, value = m.groups()
        if name in seen:
            problems.append(f"the manual page describes --{name} twice")
        seen.add(name)
        given = [o[name] for o in [table.tool_options, *table.options.values()] if name in o]
        if not given:
            problems.append(f"the manual page describes --{name}, which no command takes")
            continue
        if {g[0] for g in given} != {short}:
            problems.append(f"the manual page gives --{name} the short form -{short}, the program {given[0][0]}")
        if value not in {g[1] for g in given}:
            problems.append(f"the manual page gives --{name} the value {value}, the program {given[0][1]}")
        listed = re.match(r"\(([^)]*)\)", body)
        takers = table.takers(name)
        if listed:
            named = set(re.findall(r"\b(" + "|".join(table.commands) + r")\b", listed.group(1)))
            if named != takers:
                problems.append(f"the manual page says --{name} is for {sorted(named)}, the program {sorted(takers)}")
        elif takers and not takers >= set(table.commands) - {"help"}:
            problems.append(f"the manual page says every command takes --{name}, the program only {sorted(takers)}")
        for words in sorted({squeeze(g[2]) for g in given}):
            if words not in body:
                problems.append(f"the manual page's --{name} does not say \"{words}\"")
    for name in sorted(table.every_option() - seen):
        problems.append(f"the manual page does not describe --{name}")

    exit_status = section(manual, "EXIT STATUS")
    for code in table.exit_codes:
        if not re.search(r"^\.B " + code + r"$", exit_status, re.M):
            problems.append(f"the manual page's EXIT STATUS leaves out {code}")


def option_words(options):
    words = set()
    for name, (short, _, _) in options.items():
        words.add("--" + name)
        if short:
            words.add("-" + short)
    return words


def check_completion(table, completion, problems):
    offered = re.search(r'local commands="([^"]*)"', completion).group(1).split()
    if sorted(offered) != sorted(table.commands):
        problems.append(f"the completion offers the commands {offered}, the program has {table.commands}")
    top = re.search(r'if \[\[ \$cur == -\* \]\]; then\n\s*COMPREPLY=\(\$\(compgen -W "([^"]*)"', completion)
    if set(top.group(1).split()) != option_words(table.tool_options):
        problems.append(f"the completion offers {top.group(1)} before a command")
    for command in table.commands:
        m = re.search(r"^\s*" + command + r'\) options="([^"]*)"', completion, re.M)
        if command == "help":
            continue
        if not m:
            problems.append(f"the completion has no options for {command}")
            continue
        words = {w.rstrip("=") for w in m.group(1).split()}
        wanted = option_words(table.options[command])
        for word in sorted(words - wanted):
            problems.append(f"the completion offers {word} to {command}, which does not take it")
        for word in sorted(wanted - words):
            problems.append(f"the completion does not offer {command}'s {word}")


def shown_help(document, command):
    """The lines docs/cli.md shows under `$ vesmarel-cli COMMAND --help`."""
    line = "$ vesmarel-cli " + (command + " " if command else "") + "--help\n"
    if line not in document:
        return None
    rest = document.split(line, 1)[1]
    return re.split(r"^(?:\$ |```)", rest, maxsplit=1, flags=re.M)[0]


def check_reference(table, document, problems):
    if shown_help(document, None) != table.tool_help:
        problems.append("docs/cli.md does not show the tool's --help as the program prints it")
    for command in table.commands:
        if command == "help":
            continue
        shown = shown_help(document, command)
        text = table.help[command]
        wanted = text.split("Options:\n", 1)[0] + "Options:\n" + options_block(text) + "\n"
        if shown is None or not shown.startswith(wanted):
            problems.append(f"docs/cli.md does not show {command}'s usage and options as --help prints them")


def check_windows_readme(table, readme, problems):
    part = readme.split("The command-line tool", 1)[1]
    listed = re.findall(r"^  ([a-z]+)  +\S", part, re.M)
    if sorted(listed) != sorted(c for c in table.commands if c != "help"):
        problems.append(f"README.txt lists the commands {listed}, the program has {table.commands}")


def check_command_lines(table, name, text, problems):
    """Each `vesmarel-cli COMMAND ... --option` on one line uses an option
    that COMMAND takes."""
    text = text.replace("\\-", "-")
    # A command shown refused for an unknown option, on purpose.
    text = re.sub(r"^\$ [^\n]*\n[^\n]*unknown option[^\n]*$", "", text, flags=re.M)
    for m in re.finditer(r"vesmarel-cli(?:\.exe)? (" + "|".join(table.commands) + r")\b([^\n`]*)", text):
        command, rest = m.groups()
        for option in re.findall(r"(?<![\w-])--([a-z][a-z-]*)", rest):
            if option not in table.options[command]:
                problems.append(f"{name} runs '{command}' with --{option}, which it does not take")


def main():
    cli, source = sys.argv[1:3]
    read = lambda *path: open(os.path.join(source, *path), encoding="utf-8").read()
    table = Table(cli)
    manual = read("cli", "vesmarel-cli.1")
    reference = read("docs", "cli.md")
    windows = read("packaging", "README-windows.txt")
    readme = read("README.md")
    problems = []
    if not table.exit_codes:
        problems.append("the help names no exit codes")
    check_manual(table, manual, problems)
    check_completion(table, read("cli", "vesmarel-cli.bash-completion"), problems)
    check_reference(table, reference, problems)
    check_windows_readme(table, windows, problems)
    # The synopsis gives a command's line over several lines of the page.
    synopsis = "\n".join(squeeze(plain(line)) for line in section(manual, "SYNOPSIS").split("\n.br\n"))
    for name, text in (("the manual page", plain(manual)), ("the manual page's synopsis", synopsis),
                       ("docs/cli.md", reference),
                       ("README.txt", windows), ("the README", readme)):
        check_command_lines(table, name, text, problems)
    for code in table.exit_codes:
        if not re.search(r"^\| " + code + r" \|", readme, re.M):
            problems.append(f"the README's exit codes leave out {code}")

    for line in problems:
        print(line)
    if not problems:
        options = sum(len(o) for o in table.options.values())
        print(f"the manual page, the completion, docs/cli.md and README.txt agree with the program's "
              f"{len(table.commands)} commands, {options} options and {len(table.exit_codes)} exit codes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
