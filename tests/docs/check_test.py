#!/usr/bin/python3
"""The documents' check refuses a reason written out in the programs' code:
each line of the table below, planted alone in a copy of the code, must be
refused (the code as it is passes the `docs` test)."""
import os
import shutil
import tempfile
import unittest

from tests.docs import check

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# (file, its text, the planted text, the reason the check must name)
PLANTS = [
    ("src/digest_line.cpp", "lastFailureReason(reasons::write_error)", 'lastFailureReason("write failed")',
     "write failed"),
    ("linux/main.cpp", "argv[1], reason);", 'argv[1], "unreadable");', "unreadable"),
    ("windows/main.cpp", "cannotRead(reasons::size_0_not_empty)",
     'cannotRead(std::string("file reports a size of 0 but is not empty"))', "file reports a size of 0 but is not empty"),
]


class WrittenOutReasons(unittest.TestCase):
    def test_each_planted_reason_is_refused(self):
        for name, text, planted, reason in PLANTS:
            with self.subTest(name=name, planted=planted), tempfile.TemporaryDirectory(prefix="varnel-docs-") as root:
                for folder in ("src", "linux", "windows"):
                    shutil.copytree(os.path.join(ROOT, folder), os.path.join(root, folder))
                with open(os.path.join(root, name), encoding="utf-8") as f:
                    code = f.read()
                self.assertEqual(code.count(text), 1, f"{name} no longer holds {text!r} once")
                with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                    f.write(code.replace(text, planted))
                check.FAULTS.clear()
                check.check_code(root)
                self.assertIn(f"{name}: the reason `{reason}` is written out", " ".join(check.FAULTS))


if __name__ == "__main__":
    unittest.main()
