#!/usr/bin/python3
"""tests/packaging/hardening.bash, the judgement tests/packaging/check.bash passes on
the .deb's program, on tiny programs built here with the host's compiler:
one built as the release build is passes, and each one that lacks a
promise is refused, naming what it lacks."""

import pathlib
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
from tests.support import skips

SOURCE = ROOT / "tests" / "tooling" / "packaging" / "program.c"
# What the release build asks for; each defect adds flags that undo one part.
RIGHT = ["-O2", "-fPIE", "-pie", "-fstack-protector-strong", "-Wl,-z,relro", "-Wl,-z,now"]
DEFECTS = [
    ("linked without -z now", ["-Wl,-z,lazy"], "Immediate binding"),
    ("linked without read-only relocations", ["-Wl,-z,norelro"], "Read-only relocations"),
    ("not position-independent", ["-no-pie", "-fno-PIE"], "Position Independent Executable"),
    ("without the stack protector", ["-fno-stack-protector"], "Stack protected"),
]
FEATURES = {feature for _, _, feature in DEFECTS}


class Hardening(unittest.TestCase):
    def setUp(self):
        skips.need_programs("cc", "hardening-check")
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="varnel-hardening-"))
        self.addCleanup(shutil.rmtree, self.dir)

    def build(self, name, flags):
        program = self.dir / name.replace(" ", "-")
        subprocess.run(["cc", *flags, "-o", str(program), str(SOURCE)], check=True)
        return program

    def judge(self, program):
        return subprocess.run(["bash", str(ROOT / "tests" / "packaging" / "hardening.bash"), str(program)],
                              capture_output=True, text=True)

    def test_a_program_built_right_passes(self):
        result = self.judge(self.build("right", RIGHT))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_missing_promise_is_refused(self):
        for name, flags, feature in DEFECTS:
            with self.subTest(name):
                result = self.judge(self.build(name, RIGHT + flags))
                self.assertEqual(result.returncode, 1, result.stderr)
                lacking = {line.split(" is not yes")[0].split(": ", 1)[1] for line in result.stderr.splitlines()
                           if line.endswith(" is not yes")}
                self.assertEqual(lacking, {feature}, result.stderr)

    def test_a_file_that_is_no_program_is_refused(self):
        text = self.dir / "notes.txt"
        text.write_text("not a program\n")
        result = self.judge(text)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(all(f"{feature} is not yes" in result.stderr for feature in FEATURES), result.stderr)


if __name__ == "__main__":
    skips.main()
