#!/usr/bin/python3
"""scripts/apt-sources.py on a planted apt configuration: the entries apt
reads, as apt reads them, with their keys, and none of those it ignores (a
disabled stanza, a file whose name apt skips, another release's or a
vendor's suites); and what it refuses."""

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
# What it prints, for each kind of line and the suite asked for.
LINES = ["{kind} [signed-by=/planted/security.gpg] http://security.example/debian-security/ {suite}-security main",
         "{kind} http://unsigned.example/debian/ {suite}-backports main",
         "{kind} [signed-by=/planted/archive.gpg] http://mirror.example/debian/ {suite} main contrib",
         "{kind} [signed-by=/planted/archive.gpg] http://mirror.example/debian/ {suite}-updates main contrib"]
INLINE = (f"Types: deb\nURIs: http://inline.example/debian\nSuites: {OWN}\nComponents: main\nSigned-By:\n"
          " -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n mDMEZ\n -----END PGP PUBLIC KEY BLOCK-----\n")
PLANTED = (LIST, {"main.sources": SOURCES, "farm.list.disabled-by-farm": IGNORED})
# (the sources.list, the parts, the arguments, the lines it prints; or, for
# what it refuses, a str: what it says)
CASES = [
    (*PLANTED, ("deb", "trixie"), LINES),
    (*PLANTED, ("deb-src", "bookworm"), LINES),
    (*PLANTED, ("--mirror", "trixie"), ["http://mirror.example/debian/"]),
    ("", {"inline.sources": INLINE}, ("deb", "trixie"), "gives its key inline"),
    (f"deb http://other.example/debian not-{OWN} main\n", {}, ("deb", "trixie"), f"no Debian {OWN} entries"),
    (f"deb http://security.example/debian-security {OWN}-security main\n", {}, ("--mirror",),
     f"no entry of the main suite {OWN}"),
]


class AptSources(unittest.TestCase):
    def run_planted(self, listed, parts, *args):
        with tempfile.TemporaryDirectory() as made:
            folder = pathlib.Path(made)
            (folder / "parts").mkdir()
            (folder / "lists" / "partial").mkdir(parents=True)
            (folder / "sources.list").write_text(listed)
            for name, text in parts.items():
                (folder / "parts" / name).write_text(text)
            (folder / "apt.conf").write_text(f'Dir::Etc::SourceList "{folder}/sources.list";\n'
                                             f'Dir::Etc::SourceParts "{folder}/parts";\nDir::State::Lists "{folder}/lists";\n')
            return subprocess.run(["/usr/bin/python3", str(SCRIPT), *args], capture_output=True, text=True,
                                  env={**os.environ, "APT_CONFIG": str(folder / "apt.conf")})

    def test_entries_as_apt_reads_them(self):
        for listed, parts, args, expected in CASES:
            with self.subTest(args=args, listed=listed, parts=list(parts)):
                done = self.run_planted(listed, parts, *args)
                self.assertEqual(done.returncode != 0, isinstance(expected, str), done.stderr)
                if isinstance(expected, str):
                    self.assertIn(expected, done.stderr)
                    expected = []
                self.assertEqual(done.stdout.splitlines(), [line.format(kind=args[0], suite=args[-1]) for line in expected])


if __name__ == "__main__":
    unittest.main()
