#!/usr/bin/python3
"""Holds the tree to its style: every text file git tracks or would add (new
files too, before `git add`; not what .gitignore leaves out), or in a source
tarball without git every file but the builds, to what .editorconfig says
(LF line ends, a final line break, no trailing blanks, no tabs in
indentation, UTF-8), every C and C++ file to .clang-format, every bash file
to shellcheck (at its default severity, with .shellcheckrc) and every Python
file to pyflakes3. Bash and Python files are known by their extension or by
their first line.

    tests/style/check.py [--clang-format=PROGRAM]

Exit status 0 when everything follows it; otherwise 1, with one line per
fault naming the file and the line."""
import argparse
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
CODE = (".c", ".cpp", ".h", ".hpp")
EXTENSIONS = {".sh": "bash", ".bash": "bash", ".py": "python"}
INTERPRETERS = {"#!/usr/bin/env bash": "bash", "#!/bin/bash": "bash",
                "#!/usr/bin/python3": "python", "#!/usr/bin/env python3": "python"}


def in_git():
    """Whether the tree is a git checkout of its own (not a source tarball,
    unpacked alone or inside some other repository)."""
    if shutil.which("git") is None:
        return False
    top = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    return top.returncode == 0 and pathlib.Path(top.stdout.strip()).resolve() == ROOT


def kept_as_they_are():
    """The folders .editorconfig leaves as they are, by a section
    `[FOLDER/**]` that unsets each property it names (the fuzzers' seed
    inputs, third-party data)."""
    folders, section, values = [], None, []
    for line in (ROOT / ".editorconfig").read_text().splitlines() + ["[end]"]:
        line = line.strip()
        if line.startswith("["):
            if section and section.endswith("/**") and values and set(values) == {"unset"}:
                folders.append(section[:-2])
            section, values = line[1:-1], []
        elif "=" in line and not line.startswith(("#", ";")):
            values.append(line.split("=", 1)[1].strip())
    return tuple(folders)


def tracked():
    """What git tracks or would add; in a tree without git (a source
    tarball), every file but what .gitignore's top-level folders hold."""
    if in_git():
        listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                check=True, capture_output=True).stdout
        names = sorted({n for n in listed.decode().split("\0") if n})
    else:
        ignore = ROOT / ".gitignore"
        ignored = [line.strip().strip("/") for line in (ignore.read_text().splitlines() if ignore.is_file() else [])
                   if line.startswith("/") and line.strip().endswith("/")]
        # (what .gitignore leaves out is not walked: build/ changes while tests run)
        names = sorted(str(path.relative_to(ROOT)) for top in ROOT.iterdir() if top.name not in ignored
                       for path in ([top] if top.is_file() else top.rglob("*"))
                       if path.is_file() and "__pycache__" not in path.parts)
    return [n for n in names if not n.startswith(kept_as_they_are()) and (ROOT / n).is_file()]


def layout_faults(name):
    data = (ROOT / name).read_bytes()
    if b"\0" in data:
        return []  # a binary file has no lines
    faults = [f"{name}: no line break at the end"] if data and not data.endswith(b"\n") else []
    for number, line in enumerate(data.split(b"\n"), 1):
        if line.endswith(b"\r"):
            faults.append(f"{name}:{number}: CR LF line end")
            line = line[:-1]
        if line != line.rstrip(b" \t"):
            faults.append(f"{name}:{number}: trailing blanks")
        if b"\t" in line[: len(line) - len(line.lstrip(b" \t"))]:
            faults.append(f"{name}:{number}: a tab in the indentation")
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as error:
        faults.append(f"{name}: not UTF-8 ({error})")
    return faults


def language(name):
    """bash, python or None: by the extension, else by the first line (the
    interpreter's options, if any, do not change what it is)."""
    if pathlib.PurePath(name).suffix in EXTENSIONS:
        return EXTENSIONS[pathlib.PurePath(name).suffix]
    with open(ROOT / name, "rb") as file:
        first = file.readline(200).decode(errors="replace").split()
    return INTERPRETERS.get(" ".join(first[:2])) or INTERPRETERS.get(" ".join(first[:1]))


def linter_faults(command, names, pattern, tool):
    """One fault a line, from a linter's lines `FILE:LINE:...`; its whole
    output when it failed without naming a place (it could not run)."""
    if not names:
        return []  # (given no file, clang-format would read standard input)
    result = subprocess.run([*command, "--", *names], cwd=ROOT, capture_output=True, text=True)
    # (pyflakes3 gives a syntax error on stderr; clang-format names each column it would change)
    faults = list(dict.fromkeys(f"{m['file']}:{m['line']}: {tool}: {m['what']}"
                                for m in re.finditer(pattern, result.stdout + "\n" + result.stderr, re.M)))
    if result.returncode != 0 and not faults:
        faults.append(f"{tool} failed (status {result.returncode}): {(result.stderr or result.stdout).strip()}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clang-format", default="clang-format")
    args = parser.parse_args()
    for program in (args.clang_format, "shellcheck", "pyflakes3"):
        if shutil.which(program) is None:
            print(f"style: {program} is missing (scripts/deps.bash test installs it)", file=sys.stderr)
            return 1
    names = tracked()
    languages = {name: language(name) for name in names}
    faults = [fault for name in names for fault in layout_faults(name)]
    faults += linter_faults([args.clang_format, "--dry-run", "--Werror"], [n for n in names if n.endswith(CODE)],
                            r"^(?P<file>.+?):(?P<line>\d+):\d+: error: (?P<what>.*)$", "clang-format")
    # (run from the top folder, as a contributor runs it; .shellcheckrc's
    # source-path=SCRIPTDIR makes a `# shellcheck source=` path relative to the script's folder)
    faults += linter_faults(["shellcheck", "-x", "--format=gcc"], [n for n in names if languages[n] == "bash"],
                            r"^(?P<file>.+?):(?P<line>\d+):\d+: \w+: (?P<what>.*)$", "shellcheck")
    faults += linter_faults(["pyflakes3"], [n for n in names if languages[n] == "python"],
                            r"^(?P<file>[^\s:]+):(?P<line>\d+):(?:\d+:?)? (?P<what>.*)$", "pyflakes3")
    for fault in faults:
        print(f"style: {fault}", file=sys.stderr)
    if faults:
        print(f"style: {len(faults)} places differ from .editorconfig and .clang-format or have shellcheck's or "
              "pyflakes3's findings; `clang-format -i FILE` mends the C and C++ ones", file=sys.stderr)
        return 1
    print(f"style: {len(names)} files follow .editorconfig, the C and C++ ones .clang-format; "
          "shellcheck and pyflakes3 find nothing")
    return 0


if __name__ == "__main__":
    sys.exit(main())
