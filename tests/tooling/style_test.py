#!/usr/bin/python3
"""tests/style/check on planted trees: each defect in the table is refused
with its file and line, and a tree laid out right passes.

    style_test.py [--clang-format=PROGRAM] [CASE...]
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PLANTED = ROOT / "tests" / "tooling" / "style"
sys.path.insert(0, str(ROOT / "tests" / "support"))
import skips  # noqa: E402

CLANG_FORMAT = "clang-format"  # or --clang-format=PROGRAM (CTest gives the one it found)
CLEAN_TEXT = b"first line\n    indented with blanks\nlast line\n"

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
]


class StyleCheck(unittest.TestCase):
    def setUp(self):
        skips.need_programs(CLANG_FORMAT, "git")
        self.tree = pathlib.Path(tempfile.mkdtemp(prefix="varnel-style-"))
        self.addCleanup(shutil.rmtree, self.tree)
        # the house style's own files, and a tree that follows it
        for name in (".clang-format", ".editorconfig"):
            shutil.copy(ROOT / name, self.tree / name)
        self.plant({"src/clean.cpp": (PLANTED / "clean.cpp").read_bytes(), "README.txt": CLEAN_TEXT})
        subprocess.run(["git", "init", "-q", str(self.tree)], check=True)

    def plant(self, files):
        for name, data in files.items():
            (self.tree / name).parent.mkdir(parents=True, exist_ok=True)
            (self.tree / name).write_bytes(data)

    def check(self):
        return subprocess.run([sys.executable, str(ROOT / "tests" / "style" / "check"),
                               f"--clang-format={CLANG_FORMAT}", f"--root={self.tree}"],
                              capture_output=True, text=True)

    def test_a_tree_laid_out_right_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("4 files follow", result.stdout)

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
