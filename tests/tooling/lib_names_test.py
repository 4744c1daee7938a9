#!/usr/bin/python3
"""No bash file that sources scripts/lib.bash, itself or through a file it
sources, defines a function of a name lib.bash defines: whichever is
sourced last would silently replace the other in that shell. Held on planted
trees (each clash in the table refused with its file, line and name; a tree
without one passes) and on this tree.

    lib_names_test.py            the tests
    lib_names_test.py --check    only this tree's check, its clashes listed
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
from tests.style import check as style
from tests.support import skips

LIB = "scripts/lib.bash"
# `name() {`, `name ()`, `function name {`, `function name() {`: a
# definition (what follows on the line, if anything, is its body).
DEFINITION = re.compile(r"^\s*(?:function\s+([\w:.-]+)\s*(?:\(\s*\))?|([\w:.-]+)\s*\(\s*\))\s*(?:[{(]|$)")
SOURCING = re.compile(r"^\s*(?:\.|source)\s+(.+?)\s*$")
# (not <<<, a here-string)
HEREDOC = re.compile(r"(?<!<)<<(?!<)(-?)\s*(['\"]?)([\w.-]+)\2")


def bash_files(root):
    """The bash files of the tree as the style check lists its files (what git
    tracks or would; in a source tarball, every file but the builds): .bash
    and .sh, and those whose first line names bash."""
    found = []
    for name in style.tracked(root):
        path = root / name
        if not path.is_file():
            continue
        if name.endswith((".bash", ".sh")):
            found.append(name)
            continue
        with open(path, "rb") as f:
            first = f.readline()
        if first.startswith(b"#!") and re.search(rb"\bbash\b", first):
            found.append(name)
    return sorted(found)


def code_lines(text):
    """Each line number and line of a bash text but here-documents' bodies
    (Python or data that other programs read); a here-document without its
    end, as its line's number and None (the rest would go unread)."""
    lines = text.split("\n")
    k = 0
    while k < len(lines):
        line = lines[k]
        yield k + 1, line
        k += 1
        start = k
        # (a comment's words are no here-document)
        for dash, _, word in HEREDOC.findall(re.split(r"(?:^|\s)#", line)[0]):
            while k < len(lines) and (lines[k].lstrip("\t") if dash else lines[k]) != word:
                k += 1
            if k == len(lines):
                yield start, None
                return
            k += 1


def sourced(root, name, text, faults):
    """The tree's files a bash file sources, as paths from the top. A path is
    read as the scripts write it: from the file's folder after
    $(dirname "$0"), $(dirname "${BASH_SOURCE[0]}") and $here; from the top
    of the checkout after another variable ($root, $src: the checkout or its
    clone) and for a plain relative path (the scripts that cd to the top).
    One read no other way is a fault: what it brings in would go unchecked."""
    found = []
    folder = os.path.dirname(name)
    for number, line in code_lines(text):
        if line is None:
            faults.append(f"{name}:{number}: a here-document without its end")
            continue
        match = SOURCING.match(line)
        if not match:
            continue
        written = match.group(1).strip("'\"")
        if written.startswith("/"):
            continue  # (a system file, such as /etc/os-release)
        beside = re.match(r'^\$\(dirname\s+"?\$(?:0|\{BASH_SOURCE\[0\]\})"?\)"?/(.*)$', written)
        if beside:
            path = os.path.join(folder, beside.group(1))
        elif written.startswith("$here/"):
            path = os.path.join(folder, written[len("$here/"):])
        elif re.match(r"^\$\{?\w+\}?/", written):
            path = written.split("/", 1)[1]
        elif "$" not in written:
            path = written
        else:
            path = None
        path = os.path.normpath(path.strip("'\"")) if path else None
        if not path or not (root / path).is_file():
            faults.append(f"{name}:{number}: sources {written}, which this check cannot find in the tree")
            continue
        found.append(path)
    return found


def definitions(text):
    """Each function a bash text defines: its name and line."""
    for number, line in code_lines(text):
        match = DEFINITION.match(line or "")
        if match:
            yield match.group(1) or match.group(2), number


def lib_names(root):
    """The functions lib.bash defines, as bash itself reads it (in a shell of
    nothing else)."""
    listed = subprocess.run(["env", "-i", "bash", "--norc", "--noprofile", "-c", '. "$1" && declare -F', "lib",
                             str(root / LIB)], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1] for line in listed.splitlines()}


def clashes(root):
    """Every definition in a file that a file sourcing lib.bash brings into its
    shell, of a name lib.bash defines: FILE:LINE: lines, and those for
    source lines the check cannot follow."""
    root = pathlib.Path(root)
    names = lib_names(root)
    faults = []
    texts, sources = {}, {}
    for name in bash_files(root):
        if name == LIB:
            continue
        texts[name] = (root / name).read_text(encoding="utf-8", errors="replace")
        sources[name] = sourced(root, name, texts[name], faults)
    for top in texts:
        # what this file's shell reads: itself and what it sources, at any depth
        shell, queue = [], [top]
        while queue:
            name = queue.pop()
            if name not in shell:
                shell.append(name)
                queue.extend(sources.get(name, []))
        if LIB not in shell:
            continue
        for name in shell:
            for defined, number in definitions(texts.get(name, "")):
                if defined in names:
                    via = "" if name == top else f" (sourced by {top})"
                    faults.append(f"{name}:{number}: defines {defined}(), which {LIB} defines too{via}")
    return sorted(set(faults))


LIB_TEXT = (ROOT / LIB).read_bytes()
GOOD = {
    # lib.bash's own names used, others defined, one name only in text
    "tools/build.bash": b'#!/usr/bin/env bash\nset -eu\nroot=$(cd "$(dirname "$0")/.." && pwd)\n'
                        b'. "$root/scripts/lib.bash"\nmessage_prefix build\n'
                        b'logged() { say "running $*"; step "$@"; }\n'
                        b'# (not step() of its own: lib.bash has one)\n'
                        b'echo "step() is lib.bash\'s"\nlogged true\n',
    # a here-document of Python, with a call of a name lib.bash also defines
    "tools/report.bash": b'#!/usr/bin/env bash\n. "$(dirname "$0")/../scripts/lib.bash"\n'
                         b"/usr/bin/python3 - <<'PY'\ndef fail():\n    pass\nfail()\nPY\nsay done\n",
    # a script of its own shell: its names are its own
    "tools/alone.bash": b'#!/usr/bin/env bash\nstep() { "$@"; }\ndie() { exit 1; }\nstep true\n',
    # a helper that sources lib.bash, sourced by a script beside it
    "tools/common.bash": b'. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.bash"\nshared() { :; }\n',
    "tools/user.bash": b'#!/usr/bin/env bash\n. "$(dirname "$0")/common.bash"\nshared\n',
    # a system file sourced
    "tools/system.bash": b'#!/usr/bin/env bash\n. /etc/os-release\n. "$(dirname "$0")/../scripts/lib.bash"\n',
}

# Each clash: the files planted beside the good ones, and what the check must say.
CLASHES = [
    ("a step() of its own, after sourcing",
     {"tools/bad.bash": b'#!/usr/bin/env bash\n. "$(dirname "$0")/../scripts/lib.bash"\nstep() { "$@"; }\n'},
     "tools/bad.bash:3: defines step(), which scripts/lib.bash defines too"),
    ("a die() of its own, before sourcing (lib.bash replaces it)",
     {"tools/bad.bash": b'#!/usr/bin/env bash\ndie() { exit 1; }\nroot=$(pwd)\n. "$root/scripts/lib.bash"\n'},
     "tools/bad.bash:2: defines die(), which scripts/lib.bash defines too"),
    ("the function keyword",
     {"tools/bad.bash": b'#!/usr/bin/env bash\n. scripts/lib.bash\nfunction fact {\n    :\n}\n'},
     "tools/bad.bash:3: defines fact(), which scripts/lib.bash defines too"),
    ("a script named without extension, its body on the next line",
     {"ci/run": b'#!/bin/bash\nsource "$here/../scripts/lib.bash"\nstop_owned ()\n{\n    :\n}\n'},
     "ci/run:3: defines stop_owned(), which scripts/lib.bash defines too"),
    ("a script that sources a helper that sources lib.bash",
     {"tools/bad.bash": b'#!/usr/bin/env bash\n. "$(dirname "$0")/common.bash"\n  pass() { :; }\n'},
     "tools/bad.bash:3: defines pass(), which scripts/lib.bash defines too"),
    ("a helper, sourced beside lib.bash, that defines one of its names",
     {"tools/helper.bash": b'fail() { exit 1; }\n',
      "tools/bad.bash": b'#!/usr/bin/env bash\n. "$(dirname "$0")/helper.bash"\n. "$(dirname "$0")/../scripts/lib.bash"\n'},
     "tools/helper.bash:1: defines fail(), which scripts/lib.bash defines too (sourced by tools/bad.bash)"),
    ("a here-document without its end",
     {"tools/bad.bash": b'#!/usr/bin/env bash\n. scripts/lib.bash\ncat <<TEXT\nstep() { :; }\n'},
     "tools/bad.bash:3: a here-document without its end"),
    ("a comment's << before a clash, a here-string",
     {"tools/bad.bash": b'#!/usr/bin/env bash\n. scripts/lib.bash\n# <<< its own part\nread -r x <<<"$1"\n'
                        b'step() { :; }\n'},
     "tools/bad.bash:5: defines step(), which scripts/lib.bash defines too"),
    ("a source line the check cannot follow",
     {"tools/bad.bash": b'#!/usr/bin/env bash\n. "$(lib_path)"\n'},
     "tools/bad.bash:2: sources $(lib_path), which this check cannot find in the tree"),
]


class LibNames(unittest.TestCase):
    def setUp(self):
        skips.need_programs("git", "bash")

    def plant(self, files):
        tree = pathlib.Path(tempfile.mkdtemp(prefix="varnel-lib-names-"))
        self.addCleanup(shutil.rmtree, tree)
        subprocess.run(["git", "init", "-q", str(tree)], check=True)
        self.plant_into(tree, {LIB: LIB_TEXT, **GOOD, **files})
        return tree

    def plant_into(self, tree, files):
        for name, text in files.items():
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            (tree / name).write_bytes(text)

    def test_good_tree_passes(self):
        self.assertEqual(clashes(self.plant({})), [])

    def test_clashes_refused(self):
        for what, files, said in CLASHES:
            with self.subTest(what):
                self.assertEqual(clashes(self.plant(files)), [said])

    def test_a_tree_without_git_is_read_too(self):
        # a source tarball, unpacked: every file but the builds
        what, files, said = CLASHES[0]
        tree = self.plant(files)
        shutil.rmtree(tree / ".git")
        (tree / ".gitignore").write_text("/build/\n")
        self.plant_into(tree, {"build/generated.bash": b'. "$(dirname "$0")/../scripts/lib.bash"\ndie() { :; }\n'})
        self.assertEqual(clashes(tree), [said])

    def test_this_tree(self):
        self.assertEqual(clashes(ROOT), [], "bash files here define functions of scripts/lib.bash's names")


if __name__ == "__main__":
    if sys.argv[1:] == ["--check"]:
        found = clashes(ROOT)
        print("\n".join(found) or f"no bash file that sources {LIB} defines one of its names")
        sys.exit(1 if found else 0)
    skips.main()
