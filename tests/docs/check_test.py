#!/usr/bin/python3
"""The documents' check refuses a reason written out in the programs' code:
each line of the table below, planted alone in a copy of the code, must be
refused, and the copy as it is must pass.

    tests/docs/check_test.py"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(ROOT, "tests", "docs", "check.py")

# (file, its line, the planted line, the reason the check must name)
PLANTS = [
    ("src/digest_line.cpp", "lastFailureReason(reasons::write_error)", 'lastFailureReason("write failed")',
     "write failed"),
    ("src/system_posix.cpp", ": otherwise;", ': "no reason";', "no reason"),
    ("linux/main.cpp", "argv[1], reason);", 'argv[1], "unreadable");', "unreadable"),
    ("linux/sample_file.cpp", "reason = reasonFor(Problem::out_of_memory);", 'reason = "out of memory";',
     "out of memory"),
    ("windows/main.cpp", "cannotRead(reasons::size_0_not_empty)",
     'cannotRead(std::string("file reports a size of 0 but is not empty"))', "file reports a size of 0 but is not empty"),
]


def check(root):
    return subprocess.run([sys.executable, CHECK, "--code", root], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)


class WrittenOutReasons(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.mkdtemp(prefix="varnel-docs-code-")
        self.addCleanup(shutil.rmtree, scratch)
        self.root = os.path.join(scratch, "tree")
        for folder in ("src", "linux", "windows"):
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(self.root, folder))

    def test_the_code_as_it_is_passes(self):
        result = check(self.root)
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))

    def test_each_planted_reason_is_refused(self):
        for name, line, planted, reason in PLANTS:
            with self.subTest(name=name, planted=planted):
                path = os.path.join(self.root, name)
                with open(path, encoding="utf-8") as f:
                    code = f.read()
                self.assertEqual(code.count(line), 1, f"{name} no longer holds {line!r} once")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(code.replace(line, planted))
                result = check(self.root)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(code)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"{name}: the reason `{reason}` is written out", result.stderr.decode())


if __name__ == "__main__":
    unittest.main()
