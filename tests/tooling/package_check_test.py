#!/usr/bin/python3
"""scripts/test.bash's package_check (in scripts/lib.bash) on planted
outcomes of tests/packaging/check.bash: a stand-in check that prints a line and
exits with a chosen status, in a folder of its own. A failure stays a
failure, a skip (77) is listed as one, and in CI (CI=true) a skip fails."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
from tests.support import skips

SKIP_LINE = "packaging: SKIPPED installing and removing the .deb: that needs root"
# the check's status and line; CI; the status package_check returns; what it lists as skipped
OUTCOMES = [
    ("passed", 0, "packaging: ok: everything", "", 0, []),
    ("failed", 1, "packaging: FAILED: the .deb is not amd64", "", 1, []),
    ("failed in CI", 1, "packaging: FAILED: the .deb is not amd64", "true", 1, []),
    ("stopped by an error of its own", 2, "tests/packaging/check.bash: line 9: no such file", "", 2, []),
    ("interrupted", 130, "", "", 130, []),
    ("skipped", 77, SKIP_LINE, "", 0, ["packaging linux: installing and removing the .deb: that needs root"]),
    ("skipped in CI", 77, SKIP_LINE, "true", 1, []),
]
# Calls package_check as scripts/test.bash does, from the stand-in's top folder,
# then prints its status and the skips it listed.
DRIVER = r'''
cd "$1"
. "$2/scripts/lib.bash"
skipped=()
status=0
package_check linux "build/release with a space" || status=$?
echo "status: $status"
for line in "${skipped[@]}"; do echo "skipped: $line"; done
'''


class PackageCheck(unittest.TestCase):
    def setUp(self):
        self.top = pathlib.Path(tempfile.mkdtemp(prefix="varnel-package-check-"))
        self.addCleanup(shutil.rmtree, self.top)
        (self.top / "tests" / "packaging").mkdir(parents=True)

    def plant(self, status, line):
        """A check that records its arguments, prints line and exits with status."""
        (self.top / "tests" / "packaging" / "check.bash").write_text(
            f'printf "%s\\n" "$@" >"{self.top}/arguments"\n'
            f'[ -z "{line}" ] || echo "{line}"\nexit {status}\n')

    def package_check(self, ci):
        env = {k: v for k, v in os.environ.items() if k != "CI"}
        if ci:
            env["CI"] = ci
        result = subprocess.run(["bash", "-c", DRIVER, "driver", str(self.top), str(ROOT)],
                                capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines(), result.stderr

    def test_each_outcome(self):
        for name, status, line, ci, returned, skipped in OUTCOMES:
            with self.subTest(name):
                self.plant(status, line)
                out, err = self.package_check(ci)
                self.assertIn(f"status: {returned}", out, err)
                self.assertEqual([s.split(": ", 1)[1] for s in out if s.startswith("skipped: ")], skipped)
                # the check's own line still shows, and it got scripts/test.bash's arguments whole
                if line:
                    self.assertIn(line, out)
                self.assertEqual((self.top / "arguments").read_text(), "linux\nbuild/release with a space\n")
                if ci and status == 77:
                    self.assertIn("CI=true", err)


if __name__ == "__main__":
    skips.main()
