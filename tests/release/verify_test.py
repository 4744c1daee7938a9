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
import shlex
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
        self.assertEqual([s["platform"] for s in data], ["download"] + ["linux"] * len(numbers) + ["windows", "rebuild"])
        for s in data:
            if s["number"] is not None:
                self.assertIn(f"\n{s['number']}. {s['title']}", text)
        titles = {s["title"]: s["number"] for s in data}
        self.assertEqual("The OpenPGP signature" in titles, bool(r["openpgp"]))
        self.assertEqual("The APT repository" in titles, bool(r["openpgp"]))
        self.assertEqual("The winget manifests" in titles, bool(r["download_url"]))
        # each step named by number is the one meant: the checksums', the
        # signature's, or (for the rebuild's signed Windows files) the one
        # that unpacked the zip
        flat = " ".join(text.split())
        for ref in re.findall(r"steps? ([0-9]+)(?: and ([0-9]+))?", flat):
            for n in filter(None, ref):
                self.assertIn(int(n), (titles["The checksums"], titles.get("The OpenPGP signature"),
                                       titles["The Windows files"] if "unpacked this folder's zip" in flat else None))
        self.assertEqual(f"(step {titles['The Windows files']} unpacked this folder's zip)" in flat,
                         bool(r["project_url"] and (r["openpgp"] or r["authenticode"])))
        # the text's commands are the data's, in order
        self.assertEqual(text_commands(text), [c["command"] for s in data for c in s["commands"]])
        # every release file a Linux command names is declared
        declared = {f.path for f in files}
        for s in data:
            for c in s["commands"]:
                for name in re.findall(r"[A-Za-z0-9_./+~-]+\.(?:tar\.gz|deb|zip|msi|spdx\.json|asc|sri)\b|SHA256SUMS\b|"
                                       r"apt/[A-Za-z0-9_./-]+", c["command"]):
                    # (an address, or what the steps make beside the folder, is not one)
                    if "//" not in name and not name.startswith(("../", "URL/")):
                        self.assertIn(name, declared, c["command"])
        self.assertEqual("UNSIGNED" in text, not r["openpgp"] and not r["authenticode"])
        linux = [c["command"] for s in data if s["platform"] == "linux" for c in s["commands"]]
        self.assertEqual(any(c.startswith("osslsigncode verify") for c in linux), bool(r["authenticode"]))
        self.assertEqual(any(c.startswith("gpgv") for c in linux), bool(r["openpgp"]))
        self.assertEqual("VARNEL_SIGNING_PASSPHRASE_FILE" in text,
                         bool(r["openpgp"] and r["openpgp"]["passphrase"] and r["project_url"]))
        self.assertEqual(any(c["command"].startswith("git ") for c in data[-1]["commands"]), bool(r["project_url"]))
        self.assertEqual("newer OpenSSL" in text, bool(r["openssl"]["newer"]))
        # (why those were not bundled)
        self.assertEqual("does not serve" in " ".join(text.split()), bool(r["openssl"]["newer"]))
        self.folder_stays_the_release(r, data)
        self.tools(r, text, data)
        self.assertTrue(text.endswith("\n") and "\n\n\n" not in text)
        self.rebuild(r, data)

    def rebuild(self, r, data):
        """The rebuild command gives release.bash every setting the release
        was made with, and no other, as bash reads the line."""
        rebuild = [c["command"] for c in data[-1]["commands"]]
        # the source's own list of what a build needs, before anything needs git
        self.assertEqual(rebuild[:2], ["tar -xzf varnelhash-1.2.3.tar.gz -C ../varnelhash-1.2.3-check",
                                       "bash ../varnelhash-1.2.3-check/varnelhash-1.2.3/scripts/deps.bash test "
                                       "--packages-only"])
        if not r["project_url"]:
            # nothing to clone, so nothing to check out or rebuild from
            self.assertEqual(len(rebuild), 2)
            return
        self.assertEqual(rebuild[2:4], [f"git clone -q {r['project_url']} ../varnelhash-1.2.3-source",
                                        "git -C ../varnelhash-1.2.3-source -c advice.detachedHead=false "
                                        f"checkout -q {r['commit']}"])
        signed = r["openpgp"] or r["authenticode"]
        if signed:
            # without the keys: the files without a signature, and the
            # Windows files with theirs taken off, are the rebuild's
            self.assertEqual([c.split(" -in ")[1].split()[0] for c in rebuild if "remove-signature" in c],
                             ["../varnelhash-1.2.3-check/VarnelSha512-1.2.3-x64/VarnelSha512.exe",
                              f"../varnelhash-1.2.3-check/VarnelSha512-1.2.3-x64/{DLL}"])
            self.assertEqual(rebuild[-1].split(" && ")[-2:], [
                f"cmp ../varnelhash-1.2.3-check/{DLL} ../varnelhash-1.2.3-check/rebuilt/VarnelSha512-1.2.3-x64/{DLL}",
                "echo same"])
        else:
            self.assertEqual(rebuild[-1], "diff -r ../varnelhash-1.2.3-rebuilt .")
        line = [c for c in rebuild if "release/release.bash" in c]
        self.assertEqual(len(line), 1)
        settings = line[0].removesuffix(" bash ../varnelhash-1.2.3-source/release/release.bash ../varnelhash-1.2.3-rebuilt")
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

    def folder_stays_the_release(self, r, data):
        """Only the download writes into the folder: every other command
        writes beside it (../varnelhash-VERSION-*), so the rebuild's diff
        meets the release alone."""
        address = f"{r['download_url']}1.2.3/" if r["download_url"] else "URL/"
        download = [c["command"] for c in data[0]["commands"]]
        self.assertEqual(download, [
            f"curl -fsS -O {address}SHA256SUMS" + (f" -O {address}SHA256SUMS.asc" if r["openpgp"] else ""),
            f"cut -d' ' -f3- SHA256SUMS | grep -Ev '^/|(^|/)[.][.](/|$)' | "
            f"xargs -d '\\n' -I{{}} curl -fsSg --create-dirs -o {{}} {address}{{}}"])
        for s in data[1:]:
            if s["platform"] == "windows":
                continue
            for c in s["commands"]:
                words = shlex.split(c["command"])
                made = [after for option, after in zip(words, words[1:]) if option in ("-d", "-C", "-out", "-o", ">")]
                made += [w[1:] for w in words if w.startswith(">") and len(w) > 1]
                made += words[-1:] if "release.bash" in c["command"] else []
                for target in made:
                    if target != "/dev/null":
                        self.assertTrue(target.startswith("../varnelhash-1.2.3-"), c["command"])

    def tools(self, r, text, data):
        """The packages the text lists are those its Linux commands run."""
        listed = re.search(r"^On Linux \(Debian 12 or 13\), with the packages\n(.*):$", text, re.M)
        self.assertIsNotNone(listed)
        packages = listed[1].split(", ")
        self.assertEqual(set(packages), {p for s in data if s["platform"] in ("download", "linux")
                                         for c in s["commands"] for p in c["needs"]})
        self.assertEqual("gpgv" in packages, bool(r["openpgp"]))
        self.assertEqual({"osslsigncode", "openssl"} <= set(packages), bool(r["authenticode"]))
        self.assertNotIn("ca-certificates", packages)
        # each command's first program is of a package it names
        programs = {"sha256sum": "coreutils", "while": "coreutils", "cut": "coreutils", "curl": "curl",
                    "gpg": "gpg", "mkdir": "coreutils", "rm": "coreutils", "gpgv": "gpgv", "unzip": "unzip", "msiextract": "msitools",
                    "diff": "diffutils", "osslsigncode": "osslsigncode", "openssl": "openssl"}
        for s in data:
            if s["platform"] in ("download", "linux"):
                for c in s["commands"]:
                    self.assertIn(programs[c["command"].split()[0]], c["needs"], c["command"])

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
        self.assertEqual(sums["commands"][0], {"command": "sha256sum -c SHA256SUMS", "prints": {"every_line_ends": ": OK"},
                                               "needs": ["coreutils"]})

    def test_the_download_fetches_the_list_and_nothing_outside_the_folder(self):
        """The download commands, run as written against a planted served
        release whose SHA256SUMS (not yet checked when they run) also names
        paths out of the folder: the files it lists are fetched, subfolders
        too, and nothing lands outside the download folder."""
        top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, top)
        served = os.path.join(top, "served", "1.2.3")
        os.makedirs(os.path.join(served, "apt", "dists"))
        listed = {"varnelhash-1.2.3.tar.gz": b"source", "apt/dists/Release": b"release"}
        for name, data in listed.items():
            with open(os.path.join(served, name), "wb") as f:
                f.write(data)
        hostile = ["../escaped", "../../escaped", "apt/../../escaped", "/tmp/varnel-verify-test-escaped",
                   '".."/escaped', "'..'/escaped", "\\/tmp/varnel-verify-test-escaped", ".\\./escaped"]
        with open(os.path.join(served, "SHA256SUMS"), "w") as f:
            for name in [*listed, *hostile]:
                f.write(f"{'0' * 64}  {name}\n")
        # (each hostile name's source is there, so only the command's own care keeps it out)
        for path in (os.path.join(top, "served", "escaped"), os.path.join(top, "escaped"),
                     os.path.join(served, "tmp", "varnel-verify-test-escaped")):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"out of the folder")
        r = record(False, False, False, False, False, False, False)
        download = next(s for s in verify.as_data(verify.steps(r, INNER)) if s["platform"] == "download")
        user = os.path.join(top, "user", "here")
        os.makedirs(user)
        for c in download["commands"]:
            subprocess.run(["bash", "-c", c["command"].replace("URL/", f"file://{os.path.dirname(served)}/1.2.3/")],
                           cwd=user)
        got = sorted(os.path.relpath(os.path.join(base, n), user) for base, _, names in os.walk(user) for n in names)
        self.assertEqual(got, sorted(["SHA256SUMS", *listed]))
        self.assertEqual(os.listdir(os.path.dirname(user)), ["here"])
        self.assertFalse(os.path.exists("/tmp/varnel-verify-test-escaped"))


if __name__ == "__main__":
    unittest.main()
