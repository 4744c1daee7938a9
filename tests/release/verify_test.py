"""VERIFY.txt's steps (release/verify.py) for every combination of the
settings a release is made with: numbered in order, each reference to a
step the step it means, the text's commands those of the steps as data
(`verify.py steps`), every release file a command names declared, and the
rebuild command naming every setting, as the shell reads it. CTest runs it
with the label tooling (seconds), with the project's root on PYTHONPATH."""
import hashlib
import itertools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

from release import contents, verify

DLL = "libcrypto-3-x64.dll"
INNER = {"VarnelSha512.exe": "A" * 64, DLL: "B" * 64}


def record(pgp, passphrase, authenticode, project, download, maintainer, newer, organisation=False):
    return {
        "version": "1.2.3", "commit": "c" * 40, "epoch": 1700000000,
        "project_url": "https://example.invalid/varnel/varnelhash.git" if project else "",
        "download_url": "https://example.invalid/releases/" if download else "",
        "maintainer": "Pat O Packager <pat@example.invalid>", "maintainer_given": maintainer,
        "maintainer_kind": "organization" if organisation else "person",
        "openpgp": {"fingerprint": "0123456789ABCDEF0123456789ABCDEF01234567", "passphrase": passphrase} if pgp else None,
        "authenticode": {"signing_time": 1700000100} if authenticode else None,
        "openssl": {"upstream": "3.5.7", "source": "3.5.7-1~deb13u2", "tarball": "openssl_3.5.7.orig.tar.gz",
                    "tarball_sha256": "d" * 64, "suite": "trixie", "series": "3.5",
                    "newer": ["3.5.9-1~deb13u1", "3.5.10-1~deb13u1"] if newer else []},
        "libcrypto_dll": DLL,
    }


def every_record():
    for pgp, passphrase, authenticode, project, download, maintainer, newer, organisation in \
            itertools.product((False, True), repeat=8):
        if passphrase and not pgp:
            continue
        yield record(pgp, passphrase, authenticode, project, download, maintainer, newer, organisation)


def text_commands(text):
    return re.findall(r"^   (?:\$|PS>) (.*)$", text, re.M)


class Steps(unittest.TestCase):
    def test_every_combination(self):
        for r in every_record():
            with self.subTest(pgp=bool(r["openpgp"]), authenticode=bool(r["authenticode"]),
                              project=r["project_url"], download=r["download_url"],
                              maintainer=r["maintainer_given"], kind=r["maintainer_kind"],
                              newer=bool(r["openssl"]["newer"])):
                self.check(r)

    def check(self, r):
        made = verify.steps(r, INNER)
        text = verify.render(r, made)
        data = verify.as_data(made)
        files = contents.of_record(r)
        # numbered 1, 2, ... in the text and in the data, the unnumbered parts last
        numbers = [int(n) for n in re.findall(r"^([0-9]+)\. ", text, re.M)]
        self.assertEqual(numbers, list(range(1, len(numbers) + 1)))
        self.assertEqual([s["number"] for s in data if s["number"] is not None], numbers)
        self.assertEqual([s["platform"] for s in data], ["linux"] * len(numbers) + ["windows", "rebuild"])
        for s in data:
            if s["number"] is not None:
                self.assertIn(f"\n{s['number']}. {s['title']}", text)
        titles = {s["title"]: s["number"] for s in data}
        self.assertEqual("The OpenPGP signature" in titles, bool(r["openpgp"]))
        self.assertEqual("The APT repository" in titles, bool(r["openpgp"]))
        self.assertEqual("The winget manifests" in titles, bool(r["download_url"]))
        # each step named by number is the checksums' or the signature's
        for ref in re.findall(r"steps? ([0-9]+)(?: and ([0-9]+))?", " ".join(text.split())):
            for n in filter(None, ref):
                self.assertIn(int(n), (titles["The checksums"], titles.get("The OpenPGP signature")))
        # the text's commands are the data's, in order
        self.assertEqual(text_commands(text), [c["command"] for s in data for c in s["commands"]])
        # every release file a Linux command names is declared
        declared = {f.path for f in files}
        for s in data:
            for c in s["commands"]:
                for name in re.findall(r"[A-Za-z0-9_./+~-]+\.(?:tar\.gz|deb|zip|msi|spdx\.json|asc|sri)\b|SHA256SUMS\b|"
                                       r"apt/[A-Za-z0-9_./-]+", c["command"]):
                    self.assertIn(name, declared, c["command"])
        self.assertEqual("UNSIGNED" in text, not r["openpgp"] and not r["authenticode"])
        linux = [c["command"] for s in data if s["platform"] == "linux" for c in s["commands"]]
        self.assertEqual(any(c.startswith("osslsigncode verify") for c in linux), bool(r["authenticode"]))
        self.assertEqual(any(c.startswith("gpgv") for c in linux), bool(r["openpgp"]))
        self.assertEqual("VARNEL_SIGNING_PASSPHRASE_FILE" in text, bool(r["openpgp"] and r["openpgp"]["passphrase"]))
        self.assertEqual("git clone" in text, bool(r["project_url"]))
        self.assertEqual("newer OpenSSL" in text, bool(r["openssl"]["newer"]))
        self.assertTrue(text.endswith("\n") and "\n\n\n" not in text)
        self.rebuild(r, data)

    def rebuild(self, r, data):
        """The rebuild command gives release.bash every setting the release
        was made with, and no other, as bash reads the line."""
        line = [c["command"] for c in data[-1]["commands"] if "release/release.bash" in c["command"]]
        self.assertEqual(len(line), 1)
        settings = line[0].removesuffix(" bash release/release.bash /tmp/rebuilt")
        env = subprocess.run(["env", "-i", "bash", "-c", f"{settings} env"], capture_output=True, text=True,
                             check=True).stdout
        given = {"VARNEL_OPENSSL_SOURCE": r["openssl"]["source"]}
        if r["maintainer_given"]:
            given["VARNEL_MAINTAINER"] = r["maintainer"]
        # (unset, a maintainer given is a person and the default one an organisation)
        if r["maintainer_kind"] != ("person" if r["maintainer_given"] else "organization"):
            given["VARNEL_MAINTAINER_KIND"] = r["maintainer_kind"]
        if r["project_url"]:
            given["VARNEL_PROJECT_URL"] = r["project_url"]
        if r["download_url"]:
            given["VARNEL_DOWNLOAD_URL"] = r["download_url"]
        self.assertEqual(dict(kv.split("=", 1) for kv in env.splitlines() if kv.startswith("VARNEL_")), given)

    def test_steps_as_data_from_a_planted_release(self):
        """`verify.py steps` and `render` read the record and the zip: the
        SHA-256 of the files inside is hashlib's of the zip's members."""
        top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, top)
        r = record(True, False, True, True, True, True, False)
        with open(os.path.join(top, "record.json"), "w") as f:
            json.dump(r, f)
        folder = os.path.join(top, "release")
        os.mkdir(folder)
        inner = {"VarnelSha512.exe": b"the program", DLL: b"the library"}
        with zipfile.ZipFile(os.path.join(folder, contents.one(contents.of_record(r), "zip", "x64").path), "w") as z:
            for name, data in inner.items():
                z.writestr(f"VarnelSha512-1.2.3-x64/{name}", data)
        run = [sys.executable, "-m", "release.verify"]
        where = ["--record", os.path.join(top, "record.json"), "--folder", folder]
        steps = json.loads(subprocess.run(run + ["steps"] + where, capture_output=True, text=True, check=True).stdout)
        subprocess.run(run + ["render", os.path.join(top, "VERIFY.txt")] + where, check=True)
        with open(os.path.join(top, "VERIFY.txt"), encoding="utf-8") as f:
            text = f.read()
        self.assertEqual(text_commands(text), [c["command"] for s in steps for c in s["commands"]])
        for name, data in inner.items():
            self.assertIn(f"     {hashlib.sha256(data).hexdigest().upper()}  {name}\n", text)
        sums = next(s for s in steps if s["title"] == "The checksums")
        self.assertEqual((sums["number"], sums["platform"]), (1, "linux"))
        self.assertEqual(sums["commands"][0], {"command": "sha256sum -c SHA256SUMS", "prints": {"every_line_ends": ": OK"}})


if __name__ == "__main__":
    unittest.main()
