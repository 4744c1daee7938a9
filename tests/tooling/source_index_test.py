#!/usr/bin/python3
"""scripts/source_index.py on a planted source index: the versions of one
upstream series (each once, in Debian's order, not the text's) and those
newer than one."""

import pathlib
import subprocess
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "source_index.py"


def paragraph(version, tarball, sha):
    return f"""\
Package: openssl
Binary: openssl, libssl3t64
Version: {version}
Format: 3.0 (quilt)
Checksums-Sha256:
 {'1' * 64} 2000 openssl_{version}.dsc
 {sha} 9000 {tarball}
 {'2' * 64} 800 {tarball}.asc
 {'3' * 64} 100 openssl_{version}.debian.tar.xz
Directory: pool/main/o/openssl
"""


INDEX = "\n".join([
    paragraph("3.5.9-1~deb13u1", "openssl_3.5.9.orig.tar.gz", "a" * 64),
    paragraph("3.5.10-1~deb13u1", "openssl_3.5.10.orig.tar.gz", "b" * 64),
    # (the same version from another suite's index, as apt-cache showsrc prints it)
    paragraph("3.5.9-1~deb13u1", "openssl_3.5.9.orig.tar.gz", "a" * 64),
    paragraph("3.5.9-1", "openssl_3.5.9.orig.tar.xz", "c" * 64),
    paragraph("3.50.1-1", "openssl_3.50.1.orig.tar.gz", "d" * 64),
    paragraph("3.0.17-1~deb12u2", "openssl_3.0.17.orig.tar.gz", "e" * 64),
])


class SourceIndex(unittest.TestCase):
    def test_answers(self):
        cases = {
            # (a ~ sorts before the end: 3.5.9-1~deb13u1 is older than 3.5.9-1)
            ("versions", "3.5"): ["3.5.10-1~deb13u1", "3.5.9-1", "3.5.9-1~deb13u1"],
            ("newer", "3.5.9-1~deb13u1", "3.5"): ["3.5.9-1", "3.5.10-1~deb13u1"],
            ("newer", "3.5.10-1~deb13u1", "3.5"): [],
        }
        for args, expected in cases.items():
            with self.subTest(args=args):
                done = subprocess.run(["/usr/bin/python3", str(SCRIPT), *args], input=INDEX, capture_output=True,
                                      text=True)
                self.assertEqual(done.returncode != 0, expected is None, done.stderr)
                self.assertEqual(done.stdout.splitlines(), expected or [])


if __name__ == "__main__":
    unittest.main()
