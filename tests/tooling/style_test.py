#!/usr/bin/python3
"""tests/style/check.py on planted trees: each defect in the table is refused
with its file and line, and a tree laid out right passes; without shellcheck
or pyflakes3 the check fails and names the package.

    style_test.py [--clang-format=PROGRAM] [CASE...]
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PLANTED = ROOT / "tests" / "tooling" / "style"
from tests.support import skips

CLANG_FORMAT = "clang-format"  # or --clang-format=PROGRAM (CTest gives the one it found)
CLEAN_TEXT = b"first line\n    indented with blanks\nlast line\n"
# Clean scripts: one sources settings of its folder (not a bash file of its
# own, so not shellcheck's input too), by a `source=` path relative to its own
# folder, which shellcheck run from the top folder follows only with
# .shellcheckrc's source-path=SCRIPTDIR (else SC1091, and SC2154 for what they
# set).
CLEAN_SCRIPTS = {
    "tools/settings": b"greeting=hello\n",
    "tools/hello.bash": b'#!/usr/bin/env bash\nset -eu\n# shellcheck source=settings\n. "$(dirname "$0")/settings"\n'
                   b'printf \'%s\\n\' "$greeting" "$@"\n',
    "tools/tidy.py": b"#!/usr/bin/python3\nimport sys\n\nprint(sys.argv)\n",
}
UNQUOTED = b'#!/usr/bin/env bash\nname=$1\necho $name\n'
UNUSED_IMPORT = b"import os\nimport sys\n\nprint(sys.argv)\n"
# Python of four lines, and of three.
FOUR_LINES = b"import sys\nfor word in sys.argv[1:]:\n    print(word)\nprint(len(sys.argv))\n"
THREE_LINES = b"import sys\nfor word in sys.argv[1:]:\n    print(word)\n"
# What a bash file may hold: Python of one line and of three, heredocs of
# text, here-strings and shifts.
SHORT_PYTHON = (b'#!/usr/bin/env bash\nset -eu\n/usr/bin/python3 -c \'import sys; print(sys.argv)\' "$@"\n'
                b'py=/usr/bin/python3\n"$py" - "$@" <<\'PY\'\n' + THREE_LINES + b'PY\n'
                b'cat <<EOF\nimport this, as text\nline two\nline three\nline four\nEOF\n'
                b'grep -c x <<<"$((1 << 4))"\n')

# Each defect: the files planted beside the clean ones, and the fault the
# check must name.
DEFECTS = [
    ("C++ laid out badly", {"src/bad.cpp": (PLANTED / "badly-laid-out.cpp.in").read_bytes()},
     "src/bad.cpp:5: not as .clang-format lays it out"),
    ("a C header laid out badly", {"include/bad.h": b"int  twice( int x ) ;\n"},
     "include/bad.h:1: not as .clang-format lays it out"),
    ("trailing blanks", {"notes.txt": b"first line\nsecond line  \n"}, "notes.txt:2: trailing blanks"),
    ("a tab in the indentation", {"notes.txt": b"first line\n\tindented\n"}, "notes.txt:2: a tab in the indentation"),
    ("a CR LF line end", {"notes.txt": b"first line\r\nsecond line\n"}, "notes.txt:1: CR LF line end"),
    ("no line break at the end", {"notes.txt": b"first line\nlast line"}, "notes.txt: no line break at the end"),
    ("not UTF-8", {"notes.txt": b"caf\xe9\n"}, "notes.txt: not UTF-8"),
    # bash files: by extension, or by the first line of a script without one
    ("an unquoted expansion in a .sh file", {"tools/greet.sh": UNQUOTED}, "tools/greet.sh:3: shellcheck: SC2086"),
    ("an unquoted expansion in a .bash file", {"lib/greet.bash": UNQUOTED[20:]}, "lib/greet.bash:2: shellcheck: SC2086"),
    ("a script without extension, #!/usr/bin/env bash", {"tools/greet": UNQUOTED}, "tools/greet:3: shellcheck: SC2086"),
    ("a script without extension, #!/bin/bash", {"greet": b"#!/bin/bash -e\nrm -f $(ls)\n"},
     "greet:2: shellcheck: SC2046"),
    ("an empty setting with a blank after =", {"tools/set": b"#!/bin/bash\nempty= other=1\necho \"$empty$other\"\n"},
     "tools/set:2: shellcheck: SC1007"),
    # Python files likewise
    ("an unused import in a .py file", {"tools/neat.py": UNUSED_IMPORT}, "tools/neat.py:1: pyflakes3: 'os' imported"),
    ("an unused import, #!/usr/bin/env python3", {"tools/clean": b"#!/usr/bin/env python3\n" + UNUSED_IMPORT},
     "tools/clean:2: pyflakes3: 'os' imported"),
    ("an undefined name, #!/usr/bin/python3", {"tools/count": b"#!/usr/bin/python3\nprint(total)\n"},
     "tools/count:2: pyflakes3: undefined name 'total'"),
    # a script carries its language's extension
    ("a bash script without its extension", {"tools/run": b"#!/usr/bin/env bash\necho hi\n"},
     "tools/run:1: a bash script not named .bash or .sh"),
    ("a Python script named for bash", {"tools/run.bash": b"#!/usr/bin/python3\nprint(1)\n"},
     "tools/run.bash:1: a python script not named .py"),
    ("Python that does not parse", {"tools/broken.py": b"def f(:\n    pass\n"}, "tools/broken.py:1: pyflakes3: "),
    # Python inside a bash file, of more than three lines: a heredoc its
    # command names Python for, one known by its imports, `python3 -c`
    ("a Python heredoc in a bash file", {"tools/words.bash": b'#!/usr/bin/env bash\necho start\n'
                                          b'/usr/bin/python3 - "$@" <<\'PY\'\n' + FOUR_LINES + b"PY\n"},
     "tools/words.bash:3: a Python program of 4 lines inside bash"),
    ("a Python heredoc to a command of another name", {"tools/words.bash": b'#!/usr/bin/env bash\n'
                                                        b'run=/usr/bin/python3\n"$run" - \\\n    "$@" <<EOF\n'
                                                        + FOUR_LINES + b"EOF\n"},
     "tools/words.bash:4: a Python program of 4 lines inside bash"),
    ("a python3 -c program in a bash file", {"tools/words.bash": b'#!/usr/bin/env bash\npy=/usr/bin/python3\n'
                                              b'"$py" -c \'' + FOUR_LINES.rstrip(b"\n") + b'\' "$@"\n'},
     "tools/words.bash:3: a Python program of 4 lines inside bash"),
]


class StyleCheck(unittest.TestCase):
    def setUp(self):
        skips.need_programs(CLANG_FORMAT, "git", "shellcheck", "pyflakes3")
        self.tree = pathlib.Path(tempfile.mkdtemp(prefix="varnel-style-"))
        self.addCleanup(shutil.rmtree, self.tree)
        # the house style's own files, and a tree that follows it
        for name in (".clang-format", ".editorconfig", ".shellcheckrc", ".gitignore"):
            shutil.copy(ROOT / name, self.tree / name)
        self.plant({"src/clean.cpp": (PLANTED / "clean.cpp").read_bytes(), "README.txt": CLEAN_TEXT, **CLEAN_SCRIPTS})
        (self.tree / "tools" / "hello.bash").chmod(0o755)
        subprocess.run(["git", "init", "-q", str(self.tree)], check=True)

    def plant(self, files):
        for name, data in files.items():
            (self.tree / name).parent.mkdir(parents=True, exist_ok=True)
            (self.tree / name).write_bytes(data)

    def check(self, env=None):
        return subprocess.run([sys.executable, str(ROOT / "tests" / "style" / "check.py"),
                               f"--clang-format={shutil.which(CLANG_FORMAT)}", f"--root={self.tree}"],
                              capture_output=True, text=True, env=env)

    def test_a_tree_laid_out_right_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("9 files follow", result.stdout)

    def test_short_python_and_text_heredocs_in_bash_pass(self):
        self.plant({"tools/short.bash": SHORT_PYTHON})
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("10 files follow", result.stdout)

    def test_without_git_a_script_is_still_found(self):
        # a source tarball: the tree's files, no repository
        shutil.rmtree(self.tree / ".git")
        self.plant({"tools/greet": UNQUOTED})
        result = self.check()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("style: tools/greet:3: shellcheck: SC2086", result.stderr)

    def test_a_missing_linter_fails_naming_its_package(self):
        for program, package in (("shellcheck", "shellcheck"), ("pyflakes3", "pyflakes3")):
            with self.subTest(program):
                # a PATH with git and every linter but this one
                bin_dir = pathlib.Path(tempfile.mkdtemp(prefix="varnel-style-bin-"))
                self.addCleanup(shutil.rmtree, bin_dir)
                for other in {"git", "shellcheck", "pyflakes3"} - {program}:
                    (bin_dir / other).symlink_to(shutil.which(other))
                result = self.check(env={**os.environ, "PATH": str(bin_dir)})
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(f"style: {program} is missing (the Debian package {package};", result.stderr)

    def test_a_folder_editorconfig_leaves_as_it_is_is_not_held_to_it(self):
        # third-party data kept byte for byte, under a section that unsets
        # every property; one that unsets only some still holds the rest
        kept = b"[vendor/**]\ncharset = unset\nend_of_line = unset\ninsert_final_newline = unset\n"
        for section, passes in ((kept + b"trim_trailing_whitespace = unset\n", True),
                                (kept + b"trim_trailing_whitespace = true\n", False)):
            with self.subTest(passes=passes):
                (self.tree / ".editorconfig").write_bytes((ROOT / ".editorconfig").read_bytes() + b"\n" + section)
                self.plant({"vendor/schema.json": b'{"a": 1}  \r\n}'})
                result = self.check()
                if passes:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertIn("style: vendor/schema.json:1: CR LF line end", result.stderr)

    def test_a_source_path_that_is_not_the_scripts_folder_is_refused(self):
        # shellcheck runs from the top folder, as a contributor's does: without
        # source-path=SCRIPTDIR the script's `source=settings` is not found
        rc = self.tree / ".shellcheckrc"
        rc.write_text("".join(line for line in rc.read_text().splitlines(keepends=True)
                              if not line.startswith("source-path=")))
        result = self.check()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("style: tools/hello.bash:4: shellcheck: SC1091", result.stderr)
        self.assertIn("style: tools/hello.bash:5: shellcheck: SC2154", result.stderr)

    def test_each_defect_is_refused(self):
        for name, files, fault in DEFECTS:
            with self.subTest(name):
                self.plant(files)
                try:
                    result = self.check()
                finally:
                    for planted in files:
                        (self.tree / planted).unlink()
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                faults = result.stderr.splitlines()[:-1]  # the last line sums them up
                self.assertTrue(any(line.startswith(f"style: {fault}") for line in faults), result.stderr)
                # only the planted file is named, never the clean ones
                for line in faults:
                    self.assertTrue(any(line.startswith(f"style: {planted}") for planted in files), line)

if __name__ == "__main__":
    for argument in sys.argv[1:]:
        if argument.startswith("--clang-format="):
            CLANG_FORMAT = argument.split("=", 1)[1]
            sys.argv.remove(argument)
    skips.main()
