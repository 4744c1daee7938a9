#!/usr/bin/python3
"""Holds the tree to its house style: every text file git tracks or would
add (new files too, before `git add`; not what .gitignore leaves out), or in
a source tarball without git every file but the builds, to what
.editorconfig says (LF line ends, a final line break, no trailing blanks, no
tabs in indentation), every C and C++ file to .clang-format, every bash file
to shellcheck (at its default severity, with .shellcheckrc) and every Python
file to pyflakes3. Bash and Python files are known by their extension or
by their first line, and a script carries its language's extension. A bash
file holds no Python program (a heredoc or `python3 -c`) of more than a few
lines: pyflakes3 would not see it; a one-liner may stay.

    tests/style/check.py [--clang-format=PROGRAM] [--root=FOLDER]

--root checks another tree than this one (its own tests plant faulty ones).

Exit status 0 when everything follows it; otherwise 1, with one line per
fault naming the file and the line."""
import argparse
import ast
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
CODE = (".c", ".cpp", ".h", ".hpp")
# The linters, each with the Debian package that has it.
PACKAGES = {"shellcheck": "shellcheck", "pyflakes3": "pyflakes3"}
# Scripts whose name others call them by.
FIXED_NAMES = (".ci/run",)
# What a file is, by its extension or by the interpreter its first line names.
EXTENSIONS = {".sh": "bash", ".bash": "bash", ".py": "python"}
INTERPRETERS = {"#!/usr/bin/env bash": "bash", "#!/bin/bash": "bash",
                "#!/usr/bin/python3": "python", "#!/usr/bin/env python3": "python"}
# The most lines a Python program inside a bash file may have; a longer one
# goes in a .py file of its own, where pyflakes3 reads it.
EMBEDDED_PYTHON_LINES = 3
# A command word that runs Python: python3 by any path, or a variable named
# for it ($py, ${python3}, "$python").
PYTHON_WORD = r"(?:(?<![\w$-])(?:[\w./-]*/)?python3?(?:\.\d+)?|\$\{?py(?:thon3?)?\}?)(?![\w-])\"?"
# A heredoc's start (not a here-string <<<): its delimiter, quoted or not.
HEREDOC = re.compile(r"(?<!<)<<(?!<)-?\s*\\?(?P<quote>['\"]?)(?P<word>[A-Za-z_]\w*)(?P=quote)")
# `python3 -c` and its quoted program.
PYTHON_C = re.compile(PYTHON_WORD + r"\s+(?:-[A-Za-z]+\s+)*-c\s*(?P<quote>['\"])")


def in_git(root):
    """Whether the tree is a git checkout of its own (not a source tarball,
    unpacked alone or inside some other repository)."""
    if shutil.which("git") is None:
        return False
    top = subprocess.run(["git", "-C", str(root), "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    return top.returncode == 0 and pathlib.Path(top.stdout.strip()).resolve() == root


def kept_as_they_are(root):
    """The folders .editorconfig leaves as they are, by a section
    `[FOLDER/**]` that unsets each property it names: bytes (the fuzzers'
    seed inputs), or third-party data kept byte for byte."""
    folders, section, values = [], None, []
    path = root / ".editorconfig"
    lines = path.read_text().splitlines() if path.is_file() else []
    for line in lines + ["[end]"]:
        line = line.strip()
        if line.startswith("["):
            if section and section.endswith("/**") and values and set(values) == {"unset"}:
                folders.append(section[:-2])
            section, values = line[1:-1], []
        elif "=" in line and not line.startswith(("#", ";")):
            values.append(line.split("=", 1)[1].strip())
    return tuple(folders)


def tracked(root=None):
    """What git tracks or would add (a new file is held to the style before
    it is added, not after); in a tree without git (a source tarball), every
    file but what .gitignore's top-level folders hold (the builds). root:
    another tree than the one checked (the tooling tests read this one)."""
    root = pathlib.Path(root).resolve() if root else ROOT
    if in_git(root):
        listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                check=True, capture_output=True).stdout
        names = sorted({n for n in listed.decode().split("\0") if n})
    else:
        ignore = root / ".gitignore"
        ignored = [line.strip().strip("/") for line in (ignore.read_text().splitlines() if ignore.is_file() else [])
                   if line.startswith("/") and line.strip().endswith("/")]
        # (what .gitignore leaves out is not walked: build/ changes while tests run)
        names = sorted(str(path.relative_to(root)) for top in root.iterdir() if top.name not in ignored
                       for path in ([top] if top.is_file() else top.rglob("*"))
                       if path.is_file() and "__pycache__" not in path.parts)
    return [n for n in names if not n.startswith(kept_as_they_are(root)) and (root / n).is_file()]


def layout_faults(name):
    data = (ROOT / name).read_bytes()
    if b"\0" in data:
        return []  # a binary file has no lines
    faults = []
    if data and not data.endswith(b"\n"):
        faults.append(f"{name}: no line break at the end")
    for number, line in enumerate(data.split(b"\n"), 1):
        if line.endswith(b"\r"):
            faults.append(f"{name}:{number}: CR LF line end")
            line = line[:-1]
        if line != line.rstrip(b" \t"):
            faults.append(f"{name}:{number}: trailing blanks")
        indent = line[: len(line) - len(line.lstrip(b" \t"))]
        if b"\t" in indent:
            faults.append(f"{name}:{number}: a tab in the indentation")
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as error:
        faults.append(f"{name}: not UTF-8 ({error})")
    return faults


def format_faults(program, names):
    code = [n for n in names if n.endswith(CODE)]
    if not code:
        return []
    result = subprocess.run([program, "--dry-run", "--Werror", *code], cwd=ROOT, capture_output=True, text=True)
    if result.returncode == 0:
        return []
    # clang-format names each place it would change; one fault a line is enough.
    places = []
    for line in result.stderr.splitlines():
        found = re.match(r"(.+?):(\d+):\d+: error:", line)
        if found and f"{found[1]}:{found[2]}" not in places:
            places.append(f"{found[1]}:{found[2]}")
    return [f"{place}: not as .clang-format lays it out" for place in places] or [result.stderr.strip()]


def interpreter(name):
    """bash, python or None: what the file's first line runs it with."""
    with open(ROOT / name, "rb") as file:
        first = file.readline(200).decode(errors="replace").split()
    # (the interpreter's options, if any, do not change what it is)
    for words in (first[:2], first[:1]):
        if " ".join(words) in INTERPRETERS:
            return INTERPRETERS[" ".join(words)]
    return None


def language(name):
    """bash, python or None: by the extension, else by the first line."""
    return EXTENSIONS.get(pathlib.PurePath(name).suffix) or interpreter(name)


def naming_faults(name):
    """A script carries its language's extension, so that a reader, the
    linters and duplicate finders know it for what it is; CI's entry keeps
    the name CI runs it by."""
    if name in FIXED_NAMES:
        return []
    runs_with = interpreter(name)
    named = EXTENSIONS.get(pathlib.PurePath(name).suffix)
    if runs_with and named != runs_with:
        wanted = " or ".join(sorted(ext for ext, lang in EXTENSIONS.items() if lang == runs_with))
        return [f"{name}:1: a {runs_with} script not named {wanted}"]
    return []


def is_python(command, body):
    """Whether a heredoc feeds Python: its command names Python, or its text
    parses as a Python program that imports something."""
    if re.search(PYTHON_WORD, command):
        return True
    try:
        tree = ast.parse(body)
    except (SyntaxError, ValueError):
        return False
    return any(isinstance(node, (ast.Import, ast.ImportFrom)) for node in ast.walk(tree))


def quoted_end(text, start, quote):
    """Where the quoted word that starts after `start` ends (its closing
    quote), or -1: a single quote ends at the next one, a double quote at
    the next one no backslash escapes."""
    if quote == "'":
        return text.find("'", start)
    at = start
    while at < len(text):
        if text[at] == "\\":
            at += 2
        elif text[at] == '"':
            return at
        else:
            at += 1
    return -1


def embedded_python_faults(name):
    """A Python program inside a bash file, as a heredoc or `python3 -c`,
    of more lines than EMBEDDED_PYTHON_LINES (blank ones not counted)."""
    text = (ROOT / name).read_text(errors="replace")
    lines = text.split("\n")
    programs = []  # (the line it starts on, its text)
    number = 0
    while number < len(lines):
        line = lines[number]
        body_start = number + 1
        if not line.lstrip().startswith("#"):
            for found in HEREDOC.finditer(line):
                # (its text: the lines up to the delimiter's own line)
                strip = line[found.start():].startswith("<<-")
                end = next((i for i in range(body_start, len(lines))
                            if (lines[i].lstrip("\t") if strip else lines[i]) == found["word"]), None)
                if end is None:
                    continue
                body = "\n".join(lines[body_start:end])
                # (its command, with the lines it continues)
                command, before = line[:found.start()], number - 1
                while before >= 0 and lines[before].endswith("\\"):
                    command, before = lines[before] + command, before - 1
                if is_python(command, body):
                    programs.append((number + 1, body))
                body_start = end + 1
        number = max(number + 1, body_start)
    for found in PYTHON_C.finditer(text):
        line_start = text.rfind("\n", 0, found.start()) + 1
        if text[line_start:found.start()].lstrip().startswith("#"):
            continue
        end = quoted_end(text, found.end(), found["quote"])
        if end != -1:
            programs.append((text.count("\n", 0, found.start()) + 1, text[found.end():end]))
    faults = []
    for number, program in sorted(programs):
        count = sum(1 for line in program.split("\n") if line.strip())
        if count > EMBEDDED_PYTHON_LINES:
            faults.append(f"{name}:{number}: a Python program of {count} lines inside bash, which pyflakes3 "
                          f"does not read (more than {EMBEDDED_PYTHON_LINES}): put it in a .py file of its own")
    return faults


def findings(result, name_of, pattern, tool):
    """One fault a finding, from a linter's lines `FILE:LINE:...`; its whole
    output when it failed without naming a place (it could not run)."""
    faults = []
    for line in result.stdout.splitlines():
        found = re.match(pattern, line)
        if found:
            what = f"{found['code']} {found['what']}" if "code" in found.groupdict() else found["what"]
            faults.append(f"{name_of(found['file'])}:{found['line']}: {tool}: {what}")
    if result.returncode != 0 and not faults:
        faults.append(f"{tool} failed (status {result.returncode}): {(result.stderr or result.stdout).strip()}")
    return faults


def shell_faults(names):
    """shellcheck on every bash file, run from the top folder with -x as a
    contributor runs it; .shellcheckrc's source-path=SCRIPTDIR makes a
    `# shellcheck source=` path relative to the script's own folder."""
    if not names:
        return []
    result = subprocess.run(["shellcheck", "-x", "--format=gcc", "--", *names], cwd=ROOT, capture_output=True, text=True)
    return findings(result, str, r"(?P<file>.+?):(?P<line>\d+):\d+: \w+: (?P<what>.*) \[(?P<code>SC\d+)\]$",
                    "shellcheck")


def python_faults(names):
    if not names:
        return []
    result = subprocess.run(["pyflakes3", "--", *names], cwd=ROOT, capture_output=True, text=True)
    # (a syntax error comes on stderr, with the line quoted after it)
    result.stdout += "\n" + result.stderr
    return findings(result, str, r"(?P<file>.+?):(?P<line>\d+):(?:\d+:?)? (?P<what>.*)", "pyflakes3")


def main():
    global ROOT
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clang-format", default="clang-format")
    parser.add_argument("--root", type=pathlib.Path, default=ROOT, help="the tree to check (default: this one)")
    args = parser.parse_args()
    ROOT = args.root.resolve()
    if shutil.which(args.clang_format) is None:
        print(f"style: {args.clang_format} is missing (scripts/deps.bash test installs clang-format)", file=sys.stderr)
        return 1
    for program, package in PACKAGES.items():
        if shutil.which(program) is None:
            print(f"style: {program} is missing (the Debian package {package}; scripts/deps.bash test installs it)",
                  file=sys.stderr)
            return 1
    names = tracked()
    faults = [fault for name in names for fault in layout_faults(name) + naming_faults(name)]
    faults += format_faults(args.clang_format, names)
    languages = {name: language(name) for name in names}
    faults += shell_faults([name for name in names if languages[name] == "bash"])
    faults += [fault for name in names if languages[name] == "bash" for fault in embedded_python_faults(name)]
    faults += python_faults([name for name in names if languages[name] == "python"])
    for fault in faults:
        print(f"style: {fault}", file=sys.stderr)
    if faults:
        print(f"style: {len(faults)} places differ from .editorconfig and .clang-format or have "
              "shellcheck's or pyflakes3's findings, or scripts named for another language, or Python programs inside bash; "
              "`clang-format -i FILE` mends the C and C++ ones",
              file=sys.stderr)
        return 1
    print(f"style: {len(names)} files follow .editorconfig, the C and C++ ones .clang-format; "
          "shellcheck and pyflakes3 find nothing; no bash file holds a Python program of more than "
          f"{EMBEDDED_PYTHON_LINES} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
