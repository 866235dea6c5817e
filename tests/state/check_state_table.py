#!/usr/bin/env python3
"""Checks docs/architecture.md's state and handler tables against the code.

Every object that the programs' own sources compile to is read with nm. Each
global or static variable it defines in writable memory (.data, .bss and their
thread-local kin), or guards for a one-time initialisation, must be named in
the state table's "globals" column, and each name in that column for this
platform must be defined by some object: the table names all the state there
is, and only that. Likewise each source file of those folders that installs a
handler or changes the signals (sigaction, signal, SetConsoleCtrlHandler,
atexit, set_terminate...) must be named in the handler table, and each file
named there must do so.

Usage: check_state_table.py --nm NM --objects LIST --build DIR --source DIR
                            --table FILE --platform POSIX|Windows
LIST holds one object file a line; the build DIR is the tree they lie in.
"""
import argparse
import pathlib
import re
import subprocess
import sys

# What the compiler and the libraries define beside our own variables.
FOREIGN_PREFIXES = ("std::", "__gnu_cxx::", "__cxxabiv1::", "nlohmann::", "DW.ref.", "__emutls_t.", ".", "__")
WRITABLE_SECTION = re.compile(r"^\.(bss|data|tbss|tdata|tls)(?!\.rel\.ro)")


def plain_name(name):
    """The name as the table writes it: anonymous namespaces, ABI tags and
    parameter lists left out, so that a function's static reads
    `vesmarel::temporaryName()::random`."""
    name = name.replace("(anonymous namespace)::", "")
    name = re.sub(r"\[abi:[^\]]*\]", "", name)
    out, depth = [], 0
    for c in name:
        if c == "(":
            if depth == 0:
                out.append("()")
            depth += 1
        elif c == ")":
            depth -= 1
        elif depth == 0:
            out.append(c)
    return re.sub(r"\) const::", ")::", "".join(out))


def defined_state(nm, objects, build):
    """{plain name: source file} of every writable variable the objects define."""
    found = {}
    for start in range(0, len(objects), 200):
        batch = objects[start:start + 200]
        text = subprocess.run([nm, "--format=sysv", "--defined-only", "-C", *batch], check=True,
                              capture_output=True, text=True).stdout
        source = None
        for line in text.splitlines():
            header = re.match(r"^Symbols from (.*):$", line)
            if header:
                source = source_of(pathlib.Path(header.group(1)), build)
                continue
            fields = [f.strip() for f in line.split("|")]
            if len(fields) != 7 or not WRITABLE_SECTION.match(fields[6]):
                continue
            name = fields[0]
            if name.startswith("__emutls_v."):  # MinGW's thread-local variables
                name = demangle(nm, name[len("__emutls_v."):])
            # A static whose value is never read may keep only its guard.
            name = name.removeprefix("guard variable for ")
            if name.startswith(FOREIGN_PREFIXES):
                continue
            found.setdefault(plain_name(name), source)
    return found


def demangle(nm, mangled):
    """The C++ name of a symbol that nm -C left mangled: the c++filt beside nm."""
    filt = re.sub(r"nm$", "c++filt", nm)
    return subprocess.run([filt, "--no-strip-underscore", mangled], check=True, capture_output=True,
                          text=True).stdout.strip()


def source_of(object_path, build):
    """The source an object was compiled from: CMake puts x/y.cpp's object at
    x/CMakeFiles/TARGET.dir/y.cpp.o in the build tree."""
    try:
        parts = list(object_path.resolve().relative_to(build.resolve()).parts)
    except ValueError:
        return object_path.name
    parts = [p for i, p in enumerate(parts)
             if p != "CMakeFiles" and not (i > 0 and parts[i - 1] == "CMakeFiles")]
    return re.sub(r"\.(o|obj)$", "", "/".join(parts))


def tables(table_file):
    """The rows, as {column: cell}, of each table under '## Process-wide
    state', keyed by the table's first column heading."""
    lines = pathlib.Path(table_file).read_text(encoding="utf-8").splitlines()
    start = lines.index("## Process-wide state")
    found, header = {}, None
    for line in lines[start + 1:]:
        if line.startswith("## "):
            break
        if not line.startswith("|"):
            header = None
            continue
        cells = [c.strip() for c in line.strip("|").split("|")]
        if header is None:
            header = cells
            found[header[0]] = []
        elif not set(line) <= set("|-: "):
            found[header[0]].append(dict(zip(header, cells)))
    return found


def table_names(rows, platform):
    """{name: row's first cell} of the globals column, for the rows built on
    `platform` (POSIX, Windows or all)."""
    return {name: row["state"] for row in rows if row["built on"] in ("all", platform)
            for name in re.findall(r"`([^`]+)`", row["globals"])}


HANDLER_CALL = re.compile(r"\b(sigaction|signal|SetConsoleCtrlHandler|atexit|at_quick_exit|set_terminate|"
                          r"set_new_handler|SetUnhandledExceptionFilter|pthread_sigmask|sigprocmask)\s*\(")


def handler_files(source, folders):
    """The sources and headers under `folders` that install or change a handler."""
    return {str(path.relative_to(source)) for folder in folders for path in sorted((source / folder).rglob("*"))
            if path.suffix in (".cpp", ".h") and HANDLER_CALL.search(path.read_text(encoding="utf-8"))}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--objects", required=True)
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--source", required=True, type=pathlib.Path)
    parser.add_argument("--table", required=True)
    parser.add_argument("--platform", required=True, choices=("POSIX", "Windows"))
    args = parser.parse_args()

    objects = sorted({line for line in pathlib.Path(args.objects).read_text().splitlines() if line})
    missing = [o for o in objects if not pathlib.Path(o).exists()]
    if missing:
        sys.exit(f"{missing[0]} is not built: build every target first")
    state = defined_state(args.nm, objects, args.build)
    found = tables(args.table)
    named = table_names(found.get("state", []), args.platform)
    table = "docs/architecture.md's state table"
    faults = [f"global '{name}' in {source} is not in {table}"
              for name, source in sorted(state.items()) if name not in named]
    faults += [f"{table} names '{name}' ({row}), which no {args.platform} object defines"
               for name, row in sorted(named.items()) if name not in state]

    folders = sorted({source.split("/")[0] for source in state.values()} |
                     {pathlib.Path(o).relative_to(args.build).parts[0] for o in objects})
    installing = handler_files(args.source, folders)
    listed = {path for row in found.get("handler", []) for path in re.findall(r"`([^`]+/[^`]+)`", row["where"])}
    handlers = "docs/architecture.md's handler table"
    faults += [f"{path} installs a handler and is not in {handlers}" for path in sorted(installing - listed)]
    faults += [f"{handlers} names {path}, which installs no handler" for path in sorted(listed - installing)]
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
