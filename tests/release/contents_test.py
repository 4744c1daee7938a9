"""RELEASE.json's facts as release make reads them from what was made, on
planted inputs: the Authenticode fields from the signature a PE file
carries (signed by osslsigncode with a throwaway key, with a
time-stamp from a local time-stamp authority), and the newer OpenSSL
sources the archive serves, each asked after (apt-get and apt-cache are
stand-ins). CTest runs it with the label tooling (seconds)."""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from release import make
from tests.support import skips

# A PE file MinGW-w64 ships, under its compiler's version (12 on Debian 12, 14 on 13).
DLL = (sorted(glob.glob("/usr/lib/gcc/x86_64-w64-mingw32/*-win32/libssp-0.dll")) or ["libssp-0.dll"])[0]
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class Facts(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)

    def run_in(self, *command):
        subprocess.run(command, cwd=self.top, check=True, capture_output=True)

    def test_a_time_stamped_signature(self):
        skips.need_programs("osslsigncode", "openssl", "gpg")
        if not os.path.isfile(DLL):
            skips.want_tool(f"no PE file to sign, {DLL} (scripts/deps.bash windows installs it)")
        self.run_in("bash", os.path.join(ROOT, "release", "test-keys.bash"), "keys")
        self.run_in("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa.key", "-out", "tsa.pem",
                    "-subj", "/CN=TSA", "-days", "2", "-addext", "extendedKeyUsage=critical,timeStamping")
        # (the release check's releases hold the unsigned and the unstamped cases)
        done = subprocess.run(["osslsigncode", "sign", "-pkcs12", "keys/signer.p12", "-readpass", "keys/password",
                               "-h", "sha256", "-time", "1700000000", "-in", DLL, "-TSA-certs", "tsa.pem",
                               "-TSA-key", "tsa.key", "-TSA-time", "1700000100", "-out", "stamped.dll"],
                              cwd=self.top, capture_output=True, text=True)
        if done.returncode != 0 and "Unknown option: -TSA-certs" in done.stderr:
            # (Debian 12's osslsigncode 2.5 has no local time-stamp authority; its backport has)
            skips.want_tool("osslsigncode cannot time-stamp with a local authority (-TSA-certs)")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(self.top, "stamped.dll"), "rb") as f:
            self.assertEqual(make.authenticode_of(f.read()), {"signing_time": 1700000000, "time_stamped": True})

    def test_each_newer_source_the_archive_serves(self):
        index = "".join(f"Package: openssl\nVersion: {v}\n\n" for v in ("3.5.1-1", "3.5.2-1", "3.5.3-1", "3.5.4-1"))
        pool = os.path.join(self.top, "pool")
        os.makedirs(pool)
        for v in ("3.5.3-1", "3.5.4-1"):  # (not 3.5.2-1: listed, not served)
            open(os.path.join(pool, f"openssl_{v}.dsc"), "w").close()
        bin_folder = os.path.join(self.top, "bin")
        os.makedirs(bin_folder)
        for name, body in (("apt-cache", f'case "$*" in *showsrc*) printf "{index}";; *) exec /usr/bin/apt-cache "$@";; esac'),
                           ("apt-get", f'case "$*" in *print-uris*) v=${{!#}}; v=${{v#*=}}; '
                                       f"echo \"'file:{pool}/openssl_$v.dsc' openssl_$v.dsc 0 SHA256:0\";; "
                                       '*update*) ;; *) exec /usr/bin/apt-get "$@";; esac')):
            with open(os.path.join(bin_folder, name), "w") as f:
                f.write(f"#!/bin/bash\n{body}\n")
            os.chmod(os.path.join(bin_folder, name), 0o755)
        windows = ("build-info.json", {"libcrypto": {
            "debian_source_version": "3.5.1-1", "series": "3.5", "source_suite": "trixie", "upstream_version": "3.5.1",
            "tarball": "openssl_3.5.1.orig.tar.gz", "tarball_sha256": "0" * 64, "folder": self.top}})
        path = os.environ["PATH"]
        os.environ["PATH"] = f"{bin_folder}:{path}"
        self.addCleanup(os.environ.__setitem__, "PATH", path)
        facts, served = make.openssl_facts(windows, ROOT, self.top)
        self.assertEqual((facts["newer"], served), (["3.5.2-1", "3.5.3-1", "3.5.4-1"], ["3.5.3-1", "3.5.4-1"]))


if __name__ == "__main__":
    skips.main()
