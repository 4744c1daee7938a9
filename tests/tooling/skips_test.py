#!/usr/bin/python3
"""No silent skips in CI: a case that lacks a tool skips on a developer's
machine (status 77, which CTest shows as skipped) and fails with CI=true;
a case that lacks memory skips in both. Checked on tests/support/skips.py
and on the process tests' own skips (tests/e2e/cli_test.py), whose planted
runs lack the read-fault library or ask for more memory than any machine
has; neither runs a program. A bash test that cannot do what it exists for
ends with scripts/lib.bash's skip: 77, and with CI=true a failure (a planted
script, tests/release/apt.bash run by a user other than root, and the
release tests of a source tarball, which need a git checkout)."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
from tests.support import skips

CLI_TEST = [sys.executable, str(ROOT / "tests" / "e2e" / "cli_test.py"), "--program=/bin/true", "--name=VarnelHash",
            "--loader=stream"]
# What a run lacks; its status and the word it prints, without CI and with CI=true.
CLI_RUNS = [
    ("a tool: the read-fault library", ["ReadFaults.test_read_error_part_way"], (77, "SKIPPED"), (1, "CI=true")),
    ("memory: a file of a petabyte",
     ["--large", f"--large-sizes={1 << 50}", "LargeFile.test_sparse_files_beyond_two_and_four_gibibytes"],
     (77, "SKIPPED"), (77, "SKIPPED")),
]

# A bash test that skips: its command (as a user other than root), its
# status and what it prints, without CI and with CI=true.
AS_USER = [] if os.getuid() != 0 else ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
BASH_RUNS = [
    ("lib.bash's skip", ["bash", "-c", f'. "{ROOT}/scripts/lib.bash"; message_prefix planted; skip "no German locale"'],
     (77, "planted: SKIPPED: no German locale"), (1, "planted: FAILED: CI=true, where nothing skips: no German")),
    ("release.apt without root", [*AS_USER, "bash", "{tarball}/tests/release/apt.bash", *["/nonexistent"] * 5],
     (77, "release apt: SKIPPED: installing from the APT repository: that needs root"), (1, "CI=true")),
    # a source tarball: the files, no git checkout
    ("release.refusals from a tarball", ["bash", "{tarball}/tests/release/refusals.bash"],
     (77, "release: SKIPPED: a release of the tree as git would commit it needs a git checkout"), (1, "CI=true")),
    ("a promise from a tarball, no fixture made", ["bash", "{tarball}/tests/release/sums.bash", "{tarball}/no-fixture"],
     (77, "release: SKIPPED: the releases' fixture (release.make) needs a git checkout"), (1, "CI=true")),
]
# What those runs read, copied where every user may read them (a checkout
# may be in root's home, as scripts/chroot-test.bash's is): a tarball's files.
TARBALL = ["scripts/lib.bash", "tests/release/common.bash", "tests/release/refusals.bash", "tests/release/sums.bash",
           "tests/release/apt.bash"]


def environment(ci):
    env = {k: v for k, v in os.environ.items() if k != "CI"}
    if ci:
        env["CI"] = "true"
    return env


class Lacking(unittest.TestCase):
    def test_need_programs(self):
        planted = unittest.FunctionTestCase(lambda: skips.need_programs("sh", "varnel-no-such-program"))
        for ci, skipped, failed in ((False, 1, 0), (True, 0, 1)):
            with self.subTest(ci=ci):
                saved = dict(os.environ)
                try:
                    os.environ.clear()
                    os.environ.update(environment(ci))
                    result = unittest.TestResult()
                    planted.run(result)
                finally:
                    os.environ.clear()
                    os.environ.update(saved)
                self.assertEqual((len(result.skipped), len(result.failures)), (skipped, failed))
                reasons = [reason for _, reason in result.skipped + result.failures]
                self.assertIn("varnel-no-such-program missing", reasons[0])
                self.assertNotIn("sh,", reasons[0])

    def test_a_whole_run_for_want_of_a_tool(self):
        code = "from tests.support import skips; skips.exit_for_want('the run', 'no German locale')"
        for ci, status, word in ((False, 77, "SKIPPED: the run: no German locale"), (True, 1, "FAILED: the run")):
            with self.subTest(ci=ci):
                result = subprocess.run([sys.executable, "-c", code], env=environment(ci), capture_output=True,
                                        text=True)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(word, result.stdout)

    def test_a_tooling_test_that_skipped_is_shown_skipped(self):
        planted = ("import unittest\nfrom tests.support import skips\n"
                   "class T(unittest.TestCase):\n"
                   "    def test_a(self): pass\n"
                   "    def test_b(self): {}\n"
                   "skips.main()\n")
        outcomes = [("passed", "pass", 0), ("skipped", "self.skipTest('no tool')", 77), ("failed", "self.fail()", 1)]
        with tempfile.TemporaryDirectory() as folder:
            for name, body, status in outcomes:
                with self.subTest(name):
                    script = pathlib.Path(folder) / f"{name}.py"
                    script.write_text(planted.format(body))
                    result = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                                            env=environment(False))
                    self.assertEqual(result.returncode, status, result.stderr)

    def test_a_bash_test_that_skips(self):
        if AS_USER:
            skips.need_programs("setpriv")
        tarball = tempfile.mkdtemp(prefix="varnel-tarball-")
        self.addCleanup(shutil.rmtree, tarball)
        os.chmod(tarball, 0o755)
        for name in TARBALL:
            pathlib.Path(tarball, name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(ROOT / name, pathlib.Path(tarball, name))
        for name, command, plain, in_ci in BASH_RUNS:
            for ci, (status, word) in ((False, plain), (True, in_ci)):
                with self.subTest(name, ci=ci):
                    result = subprocess.run([word.format(tarball=tarball) for word in command], env=environment(ci),
                                            capture_output=True, text=True, cwd="/", timeout=60)
                    self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                    self.assertIn(word, result.stdout + result.stderr)

    def test_the_process_tests_skips(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, arguments, plain, in_ci in CLI_RUNS:
                for ci, (status, word) in ((False, plain), (True, in_ci)):
                    with self.subTest(name, ci=ci):
                        result = subprocess.run([*CLI_TEST, f"--large-files={folder}", *arguments],
                                                env=environment(ci), capture_output=True, text=True, timeout=60)
                        self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                        self.assertIn(word, result.stdout + result.stderr)
                # (nothing of a petabyte was made)
                self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    skips.main()
