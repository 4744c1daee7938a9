#!/usr/bin/python3
"""follow.py, how the release check follows VERIFY.txt's steps as data, on
planted steps and logs: a log that prints what each step says passes, and
each planted fault in the log or the steps is refused, naming it."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

FOLLOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "follow.py")

STEPS = [
    {"number": None, "title": "Downloading", "platform": "download", "commands": [
        {"command": "curl -fsS -O http://127.0.0.1:8000/1.0.0/SHA256SUMS", "prints": None}]},
    {"number": 1, "title": "The checksums", "platform": "linux", "commands": [
        {"command": "sha256sum -c SHA256SUMS", "prints": {"every_line_ends": ": OK"}},
        {"command": "check-sri && echo OK", "prints": {"line": "OK"}}]},
    {"number": 2, "title": "The OpenPGP signature", "platform": "linux", "commands": [
        {"command": "gpg --dearmor <key.asc >key.gpg", "prints": None},
        {"command": "gpgv --keyring ./key.gpg SHA256SUMS.asc SHA256SUMS", "prints": {"contains": "Good signature"}}]},
    {"number": None, "title": "On Windows", "platform": "windows", "commands": [
        {"command": "Get-FileHash -Algorithm SHA256 VarnelSha512-1.0.0-x64.msi", "prints": None},
        {"command": "Get-ChildItem msi | Get-FileHash", "prints": {"sha256": {"VarnelSha512.exe": "A" * 64,
                                                                             "libcrypto-3-x64.dll": "B" * 64}}}]},
    {"number": None, "title": "Rebuilding", "platform": "rebuild", "commands": [
        {"command": "git clone -q http://127.0.0.1:8000/varnelhash.git ../source", "prints": None},
        {"command": "VARNEL_OPENSSL_SOURCE=3.5.7-1 bash ../source/windows-build/libcrypto.bash", "prints": None},
        {"command": "VARNEL_OPENSSL_SOURCE=3.5.7-1 VARNEL_MAINTAINER='Pat <p@example.invalid>' "
                    "bash ../source/release/release.bash ../rebuilt", "prints": None},
        {"command": "diff -r ../rebuilt .", "prints": None}]},
]
GOOD_LOG = """$ sha256sum -c SHA256SUMS
a.deb: OK
b.zip: OK
$ check-sri && echo OK
OK
$ gpg --dearmor <key.asc >key.gpg
$ gpgv --keyring ./key.gpg SHA256SUMS.asc SHA256SUMS
gpgv: Good signature from "Tester"
"""

# Each fault: the log (or steps) planted, and what the refusal names.
LOG_FAULTS = [
    ("a checksum line that is not OK", GOOD_LOG.replace("b.zip: OK", "b.zip: FAILED"), "b.zip: FAILED"),
    ("no checksum line at all", GOOD_LOG.replace("a.deb: OK\nb.zip: OK\n", ""), "prints nothing"),
    ("a command that does not print its line", GOOD_LOG.replace("OK\n$ gpg", "$ gpg"), "prints no line `OK`"),
    ("a signature that is not good", GOOD_LOG.replace("Good signature", "BAD signature"),
     "prints nothing with `Good signature`"),
    ("a command run out of order", GOOD_LOG.replace("$ check-sri && echo OK", "$ gpg --dearmor <key.asc >key.gpg", 1),
     "the log runs `gpg --dearmor"),
    ("a command left out", GOOD_LOG.split("$ gpgv")[0], "ran 3 of the 4 commands"),
]


class Follow(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="varnel-follow-")
        self.addCleanup(self.folder.cleanup)

    def planted(self, name, data):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(data if isinstance(data, str) else json.dumps(data))
        return path

    def follow(self, *args):
        return subprocess.run([sys.executable, FOLLOW, *args], capture_output=True, text=True)

    def test_the_linux_commands_in_order(self):
        result = self.follow("commands", self.planted("steps.json", STEPS))
        self.assertEqual(result.returncode, 0, result.stderr)
        linux = ["sha256sum -c SHA256SUMS", "check-sri && echo OK", "gpg --dearmor <key.asc >key.gpg",
                 "gpgv --keyring ./key.gpg SHA256SUMS.asc SHA256SUMS"]
        self.assertEqual(result.stdout.splitlines(), linux)
        # a user's whole way: the download, the checks, the rebuild, in order
        result = self.follow("commands", self.planted("steps.json", STEPS), "download", "linux", "rebuild")
        self.assertEqual(result.stdout.splitlines(),
                         [STEPS[0]["commands"][0]["command"]] + linux + [c["command"] for c in STEPS[4]["commands"]])

    def test_the_sums_the_windows_step_gives_inside(self):
        result = self.follow("inside", self.planted("steps.json", STEPS))
        self.assertEqual((result.returncode, result.stdout),
                         (0, f"{'A' * 64}  VarnelSha512.exe\n{'B' * 64}  libcrypto-3-x64.dll\n"), result.stderr)

    def test_a_log_that_prints_what_the_steps_say_passes(self):
        result = self.follow("judge", self.planted("steps.json", STEPS), self.planted("run.log", GOOD_LOG))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_fault_of_the_log_is_refused(self):
        steps = self.planted("steps.json", STEPS)
        for name, log, named in LOG_FAULTS:
            with self.subTest(name):
                result = self.follow("judge", steps, self.planted("run.log", log))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(named, result.stderr)

    def test_steps_numbered_out_of_order_are_refused(self):
        for numbers in ([1, 3], [2, 1], [1, 1]):
            with self.subTest(numbers):
                steps = STEPS[:1] + [dict(step, number=n) for step, n in zip(STEPS[1:], numbers)] + STEPS[3:]
                result = self.follow("numbers", self.planted("steps.json", steps))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"numbered {numbers}", result.stderr)
        self.assertEqual(self.follow("numbers", self.planted("steps.json", STEPS)).returncode, 0)

    def test_the_names_and_the_windows_commands(self):
        steps = self.planted("steps.json", STEPS)
        self.assertEqual(self.follow("names", steps).stdout.split(),
                         ["SHA256SUMS", "SHA256SUMS.asc", "VarnelSha512-1.0.0-x64.msi", "key.asc"])
        self.assertEqual(self.follow("windows", steps).stdout.splitlines(),
                         ["Get-FileHash -Algorithm SHA256 VarnelSha512-1.0.0-x64.msi", "Get-ChildItem msi | Get-FileHash"])

    def test_the_settings_each_rebuild_command_gives(self):
        steps = self.planted("steps.json", STEPS)
        for script, settings in (("windows-build/libcrypto.bash", "VARNEL_OPENSSL_SOURCE=3.5.7-1"),
                                 ("release/release.bash",
                                  "VARNEL_OPENSSL_SOURCE=3.5.7-1 VARNEL_MAINTAINER='Pat <p@example.invalid>'")):
            with self.subTest(script):
                result = self.follow("rebuild", steps, script)
                self.assertEqual((result.returncode, result.stdout), (0, settings + "\n"), result.stderr)
        # a script no command runs, or one that two do
        twice = STEPS[:4] + [dict(STEPS[4], commands=STEPS[4]["commands"] * 2)]
        for planted, script in ((STEPS, "release/apt.bash"), (twice, "release/release.bash")):
            with self.subTest(f"{script}, refused"):
                result = self.follow("rebuild", self.planted("steps.json", planted), script)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("rebuild commands run `bash " + script, result.stderr)


if __name__ == "__main__":
    unittest.main()
