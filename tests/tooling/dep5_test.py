#!/usr/bin/python3
"""tests/support/dep5.py, which the package and release checks read the
.deb's copyright with, on planted copyright files: the fields of one in the
machine-readable format, and those it must refuse."""

import pathlib
import subprocess
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "tests" / "support" / "dep5.py"
FORMAT = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
GOOD = FORMAT + """\
Upstream-Name: varnelhash
Upstream-Contact: A Maintainer <a@example.invalid>
Source: https://example.invalid/varnelhash

Files: *
Copyright: 2026 the Varnel developers
License: Expat
 Permission is hereby granted.
 .
 The second paragraph.

Files: tests/*
Copyright: 2026 someone else
License: ISC
 Permission to use.
"""


def run(text, *args):
    return subprocess.run(["/usr/bin/python3", str(SCRIPT), "-", *args], input=text, capture_output=True, text=True)


class Dep5(unittest.TestCase):
    def test_fields_of_a_good_file(self):
        cases = {
            ("header", "Source"): "https://example.invalid/varnelhash",
            ("header", "Upstream-Contact"): "A Maintainer <a@example.invalid>",
            ("licence", "usr/bin/VarnelHash"): "Expat",
            ("licence", "tests/a.py"): "ISC",
        }
        for args, expected in cases.items():
            with self.subTest(args=args):
                done = run(GOOD, *args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, expected + "\n")
        without_source = GOOD.replace("Source: https://example.invalid/varnelhash\n", "")
        self.assertEqual(run(without_source, "header", "Source").stdout, "")

    def test_refused(self):
        cases = {
            "plain text": "This package is under the MIT licence.\n",
            "another format": GOOD.replace(FORMAT, "Format: https://example.invalid/another/1.0/\n"),
            "a Files paragraph without Copyright": GOOD.replace("Copyright: 2026 the Varnel developers\n", ""),
        }
        for what, text in cases.items():
            with self.subTest(what):
                done = run(text, "licence", "usr/bin/VarnelHash")
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertEqual(done.stdout, "")
                self.assertIn("dep5:", done.stderr)


if __name__ == "__main__":
    unittest.main()
