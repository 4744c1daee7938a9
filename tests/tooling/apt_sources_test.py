#!/usr/bin/python3
"""scripts/apt-sources.py on a planted apt configuration: the entries apt
reads, as apt reads them, and none of those it ignores (a disabled stanza, a
file whose name apt skips, another release's or a vendor's suites); and a
key given inline, which a one-line source cannot carry, refused."""

import os
import pathlib
import platform
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "apt-sources.py"
OWN = platform.freedesktop_os_release()["VERSION_CODENAME"]

SOURCES = f"""\
# a paragraph of comments alone, which apt does not count as a stanza

Types: deb
URIs: http://disabled.example/debian
Suites: {OWN}
Components: main
Enabled: no

# the main archive and its updates, behind a mirror
Types: deb deb-src
URIs: http://mirror.example/debian
Suites: {OWN} {OWN}-updates
Components: main contrib
Signed-By: /planted/archive.gpg

Types: deb
URIs: https://vendor.example/apt
Suites: stable
Components: main
Signed-By: /planted/vendor.gpg
"""
LIST = f"""\
# deb [signed-by=/planted/commented.gpg] http://commented.example/debian {OWN} main
deb [ arch=amd64 signed-by=/planted/security.gpg ] http://security.example/debian-security {OWN}-security main
deb http://unsigned.example/debian {OWN}-backports main
deb http://other.example/debian not-{OWN} main
"""
IGNORED = f"deb http://ignored.example/debian {OWN} main\n"
INLINE = f"""\
Types: deb
URIs: http://inline.example/debian
Suites: {OWN}
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZ
 -----END PGP PUBLIC KEY BLOCK-----
"""


class AptSources(unittest.TestCase):
    def planted(self, parts):
        made = tempfile.TemporaryDirectory()
        self.addCleanup(made.cleanup)
        folder = pathlib.Path(made.name)
        (folder / "parts").mkdir()
        (folder / "lists" / "partial").mkdir(parents=True)
        (folder / "sources.list").write_text(LIST)
        for name, text in parts.items():
            (folder / "parts" / name).write_text(text)
        (folder / "apt.conf").write_text(
            f'Dir::Etc::SourceList "{folder}/sources.list";\nDir::Etc::SourceParts "{folder}/parts";\n'
            f'Dir::State::Lists "{folder}/lists";\n')
        return {**os.environ, "APT_CONFIG": str(folder / "apt.conf")}

    def run_script(self, env, *args):
        return subprocess.run(["/usr/bin/python3", str(SCRIPT), *args], env=env, capture_output=True, text=True)

    def test_lines_as_apt_reads_the_entries(self):
        env = self.planted({"main.sources": SOURCES, "farm.list.disabled-by-farm": IGNORED,
                            "farm.sources.disabled-by-farm": INLINE})
        cases = {
            ("deb", "trixie"): [
                "deb [signed-by=/planted/security.gpg] http://security.example/debian-security/ trixie-security main",
                "deb http://unsigned.example/debian/ trixie-backports main",
                "deb [signed-by=/planted/archive.gpg] http://mirror.example/debian/ trixie main contrib",
                "deb [signed-by=/planted/archive.gpg] http://mirror.example/debian/ trixie-updates main contrib",
            ],
            ("deb-src", "bookworm"): [
                "deb-src [signed-by=/planted/security.gpg] http://security.example/debian-security/ bookworm-security main",
                "deb-src http://unsigned.example/debian/ bookworm-backports main",
                "deb-src [signed-by=/planted/archive.gpg] http://mirror.example/debian/ bookworm main contrib",
                "deb-src [signed-by=/planted/archive.gpg] http://mirror.example/debian/ bookworm-updates main contrib",
            ],
            ("--mirror", "trixie"): ["http://mirror.example/debian/"],
        }
        for args, expected in cases.items():
            with self.subTest(args=args):
                done = self.run_script(env, *args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.splitlines(), expected)

    def test_refusals(self):
        cases = {
            "an inline key": ({"inline.sources": INLINE}, "gives its key inline"),
        }
        for what, (parts, said) in cases.items():
            with self.subTest(what):
                done = self.run_script(self.planted(parts), "deb", "trixie")
                self.assertNotEqual(done.returncode, 0, done.stdout)
                self.assertIn(said, done.stderr)
                self.assertEqual(done.stdout, "")

    def test_no_entry_of_this_release(self):
        env = self.planted({})
        env_list = pathlib.Path(env["APT_CONFIG"]).parent / "sources.list"
        env_list.write_text(f"deb http://other.example/debian not-{OWN} main\n")
        done = self.run_script(env, "deb", "trixie")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn(f"no Debian {OWN} entries", done.stderr)

    def test_a_mirror_needs_the_main_suite(self):
        env = self.planted({})
        env_list = pathlib.Path(env["APT_CONFIG"]).parent / "sources.list"
        env_list.write_text(f"deb http://security.example/debian-security {OWN}-security main\n")
        done = self.run_script(env, "--mirror")
        self.assertNotEqual(done.returncode, 0, done.stdout)
        self.assertIn(f"no entry of the main suite {OWN}", done.stderr)
        self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    unittest.main()
