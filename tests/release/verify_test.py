"""VERIFY.txt's steps (release/verify.py) for every combination of what a
release is made with, which the release check's few releases do not all
have; and its download commands against a planted served release whose
list names paths out of the folder."""
import itertools
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from release import contents, verify

DLL = "libcrypto-3-x64.dll"
INNER = {"VarnelSha512.exe", DLL}  # (the zip's programs)
PROJECT, DOWNLOAD = "https://example.invalid/varnel/varnelhash.git", "https://example.invalid/releases/"


def record(pgp=True, passphrase=False, authenticode=True, stamped=False, project=PROJECT, download=DOWNLOAD,
           newer=False):
    return {
        "version": "1.2.3", "commit": "c" * 40, "epoch": 1700000000, "project_url": project, "download_url": download,
        "maintainer": "Pat O Packager <pat@example.invalid>", "maintainer_given": True, "maintainer_kind": "person",
        "openpgp": {"fingerprint": "0123456789ABCDEF0123456789ABCDEF01234567", "passphrase": passphrase} if pgp else None,
        "authenticode": {"signing_time": 1700000100, "time_stamped": stamped} if authenticode else None,
        "openssl": {"upstream": "3.5.7", "source": "3.5.7-1~deb13u2", "tarball": "openssl_3.5.7.orig.tar.gz",
                    "tarball_sha256": "d" * 64, "suite": "trixie", "series": "3.5",
                    "newer": ["3.5.9-1~deb13u1"] if newer else []},
        "libcrypto_dll": DLL,
        "build_system": {"id": "debian", "version_id": "12", "version_codename": "bookworm",
                         "compilers": {"g++-12": "12.2.0-14"}},
    }


class Steps(unittest.TestCase):
    def test_every_combination(self):
        for pgp, passphrase, authenticode, stamped, project, download, newer in \
                itertools.product((False, True), repeat=7):
            r = record(pgp, passphrase, authenticode, stamped, PROJECT if project else "", DOWNLOAD if download else "",
                       newer)
            with self.subTest(**{k: v for k, v in locals().items() if isinstance(v, bool)}):
                self.check(r)

    def check(self, r):
        made = verify.steps(r)
        text, data = verify.render(r, made), verify.as_data(made)
        by_platform = {p: [c["command"] for s in data if s["platform"] == p for c in s["commands"]]
                       for p in ("download", "linux", "windows", "rebuild")}
        self.assertEqual(re.findall(r"^   (?:\$|PS>) (.*)$", text, re.M), [c["command"] for s in data for c in s["commands"]])
        flat = " ".join(text.split())
        self.assertEqual((bool(by_platform["download"]), "names no address it is published at" not in flat),
                         (bool(r["download_url"]),) * 2)
        self.assertEqual((bool(by_platform["rebuild"]), "cannot be rebuilt from this folder" not in flat),
                         (bool(r["project_url"]),) * 2)
        self.assertEqual("VARNEL_SIGNING_PASSPHRASE_FILE" in text,
                         bool(r["openpgp"] and r["openpgp"]["passphrase"] and r["project_url"]))
        self.assertEqual("time-stamped by a time-stamp server" in flat,
                         bool(r["authenticode"] and r["authenticode"]["time_stamped"]))
        msi = contents.one(contents.of_record(r), "msi", "x64").path
        verified = {os.path.basename(c.split(" -in ")[-1]) for c in by_platform["linux"] if c.startswith("osslsigncode verify")}
        self.assertEqual(verified, {msi, *INNER} if r["authenticode"] else set())
        # (the files the Windows step names, which no test runs, are the release's)
        named = re.findall(r"[\w.+~-]+\.(?:msi|zip|exe|dll)\b", " ".join(by_platform["windows"]))
        self.assertLessEqual({msi, contents.one(contents.of_record(r), "zip", "x64").path}, set(named))
        self.assertLessEqual(set(named), {f.path for f in contents.of_record(r)} | set(INNER))
        self.assertEqual(any(c.startswith("gpgv") for c in by_platform["linux"]), bool(r["openpgp"]))
        packages = re.search(r"^On Linux \(Debian 12 or 13\), with the packages\n(.*):$", text, re.M)[1].split(", ")
        self.assertEqual(packages, list(dict.fromkeys(p for s in data if s["platform"] in ("download", "linux")
                                                       for c in s["commands"] for p in c["needs"])))
        if r["project_url"]:
            # (the one setting release.again's rebuilds would not miss: their caches hold one libcrypto)
            release = next(c for c in by_platform["rebuild"] if "release/release.bash" in c)
            self.assertIn(f"VARNEL_OPENSSL_SOURCE={r['openssl']['source']} ", release)
        self.addresses(r, made)

    def addresses(self, r, made):
        """The manifests' step gives where they point, and the key is compared
        where the project lives (the clone's address release.again runs)."""
        words = {s.title: " ".join(" ".join(p if isinstance(p, str) else " ".join(c["command"] for c in p)
                                            for p in s.paragraphs).split()) for s in made}
        if r["download_url"]:
            self.assertIn(os.path.dirname(contents.one(contents.of_record(r), "msi", "x64").url) + "/",
                          words["The winget manifests"])
            if r["project_url"]:
                self.assertNotIn(r["project_url"], words["The winget manifests"])
        if r["openpgp"] and r["project_url"]:
            self.assertIn(r["project_url"], words["The OpenPGP signature"])

    def test_the_download_fetches_the_list_and_nothing_outside_the_folder(self):
        """Against a planted served release whose SHA256SUMS (not yet checked
        when they run) also names paths out of the folder, each of which is
        there to fetch: the files it lists are fetched, and nothing lands
        outside the download folder."""
        top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, top)
        served, outside = os.path.join(top, "served", "1.2.3"), os.path.join(top, "outside")
        listed = {"varnelhash-1.2.3.tar.gz": b"source", "apt/dists/Release": b"release"}
        hostile = ["../escaped", "../../escaped", "apt/../../escaped", f"{outside}/escaped", '".."/escaped',
                   "'..'/escaped", f"\\{outside}/escaped", ".\\./escaped"]
        for name, data in [*listed.items(), ("../escaped", b"out"), ("../../escaped", b"out"),
                           (f"{outside.lstrip('/')}/escaped", b"out")]:
            path = os.path.normpath(os.path.join(served, name))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        with open(os.path.join(served, "SHA256SUMS"), "w") as f:
            f.writelines(f"{'0' * 64}  {name}\n" for name in [*listed, *hostile])
        download = verify.as_data(verify.steps(record(pgp=False, download=f"file://{top}/served/")))[0]
        user = os.path.join(top, "user", "a", "here")
        os.makedirs(user)
        for c in download["commands"]:
            subprocess.run(["bash", "-c", c["command"]], cwd=user, capture_output=True)
        got = sorted(os.path.relpath(os.path.join(base, n), user) for base, _, names in os.walk(os.path.join(top, "user"))
                     for n in names)
        self.assertEqual(got, sorted(["SHA256SUMS", *listed]))
        self.assertFalse(os.path.exists(outside))


if __name__ == "__main__":
    unittest.main()
