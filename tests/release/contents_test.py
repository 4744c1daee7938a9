"""The release's declared files (release/contents.py's table) on planted
inputs: a table with a file twice, a folder with a file the table does not
declare or without one it does, and VarnelHash giving another digest are
refused; each row is made exactly when its settings are given; the sums it
writes are sha256sum's and hashlib's; the record lists every file with the
sums hashlib finds. CTest runs it with the label tooling (seconds), with the
project's root on PYTHONPATH."""
import base64
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from release import contents
from tests.release import verdicts

SETTINGS = [(signed, url) for signed in (False, True) for url in ("", "https://example.invalid/v/")]


def record(signed, url):
    return {"version": "1.2.3", "openpgp": {"fingerprint": "F" * 40, "passphrase": False} if signed else None,
            "download_url": url}


class Declared(unittest.TestCase):
    def test_each_file_once_with_its_address(self):
        for signed, url in SETTINGS:
            with self.subTest(signed=signed, url=url):
                files = contents.declared("1.2.3", signed, url)
                self.assertEqual(len({f.path for f in files}), len(files))
                for f in files:
                    self.assertEqual(f.url, f"{url}1.2.3/{f.path}" if url else None)
                kinds = {f.kind for f in files}
                # signed: the signature, the key and the repository; an
                # address: the manifests and the repository's .sources
                self.assertEqual({"signature", "openpgp key", "apt release"} <= kinds, signed)
                self.assertEqual({"winget manifest", "scoop manifest"} <= kinds, bool(url))
                self.assertEqual("apt sources" in kinds, signed and bool(url))
                for kind, arch in (("deb", "amd64"), ("deb", "arm64"), ("msi", "x64"), ("zip", "x64"),
                                   ("source tarball", None), ("sha256 sums", None), ("verify", None)):
                    self.assertIn(contents.one(files, kind, arch).path, {f.path for f in files})

    def test_a_row_is_made_exactly_when_its_settings_are(self):
        # (planted rows, one of each kind of when)
        table = [("a-{v}", "licence", None, ()), ("b", "signature", None, ("signed",)),
                 ("c", "scoop manifest", "x64", ("address",)), ("d", "apt sources", None, ("signed", "address"))]
        for signed, url, made in ((False, "", ["a-9"]), (True, "", ["a-9", "b"]),
                                  (False, "https://example.invalid/", ["a-9", "c"]),
                                  (True, "https://example.invalid/", ["a-9", "b", "c", "d"])):
            with self.subTest(signed=signed, url=url):
                self.assertEqual([f.path for f in contents.declared("9", signed, url, table)], made)

    def test_a_faulty_list_is_refused(self):
        good = contents.declared("1.2.3", True, "")
        cases = [
            ("a file declared twice", good + [good[0]], "declared twice"),
            ("a kind nobody knows", good + [contents.File("x.bin", "firmware", None, None)], "no known kind"),
            ("a path outside the folder", good + [contents.File("../x", "licence", None, None)], "no path within"),
            ("an absolute path", good + [contents.File("/etc/x", "licence", None, None)], "no path within"),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(contents.Refused, expected):
                    contents.checked(files)
        with self.assertRaisesRegex(contents.Refused, "declares 3 files of kind apt index for amd64"):
            contents.one(good, "apt index", "amd64")


class Folder(unittest.TestCase):
    def planted(self, files, leave_out=(), more=()):
        top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, top)
        for f in files:
            if f.path in leave_out:
                continue
            os.makedirs(os.path.dirname(os.path.join(top, f.path)), exist_ok=True)
            with open(os.path.join(top, f.path), "wb") as out:
                out.write(f"the bytes of {f.path}\n".encode())
        for name in more:
            os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
            open(os.path.join(top, name), "wb").close()
        return top

    def test_the_folder_must_be_the_list(self):
        files = contents.declared("1.2.3", True, "https://example.invalid/")
        contents.match(files, self.planted(files))
        cases = [
            ("a file not declared", (), ("apt/dists/stable/Contents-amd64",), "does not declare"),
            ("a file at the top not declared", (), ("notes.txt",), "does not declare"),
            ("a declared file missing", ("scoop/varnelsha512.json",), (), "lacks"),
        ]
        for what, leave_out, more, expected in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(contents.Refused, expected):
                    contents.match(files, self.planted(files, leave_out, more))
        linked = self.planted(files)
        os.symlink("LICENSE", os.path.join(linked, "COPYING"))
        with self.assertRaisesRegex(contents.Refused, "neither a file nor a folder"):
            contents.match(files, linked)

    def varnelhash(self, wrong=False):
        """A stand-in for the release's VarnelHash: the file's SHA-512 in
        Base64, by sha512sum; or, wrong, another's."""
        path = os.path.join(tempfile.mkdtemp(), "VarnelHash")
        self.addCleanup(shutil.rmtree, os.path.dirname(path))
        what = "printf x" if wrong else 'cat "$1"'
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\n{what} | sha512sum | cut -d' ' -f1 | tr a-f A-F | basenc --base16 -d | base64 -w0\n")
        os.chmod(path, 0o755)
        return path

    def run_sums(self, folder, rec, program):
        try:
            contents.sums(contents.of_record(rec), folder, program)
        except contents.Refused as error:
            return str(error)
        return None

    def test_the_sums_are_sha256sum_and_hashlib(self):
        for signed, url in SETTINGS:
            with self.subTest(signed=signed, url=url):
                files = contents.declared("1.2.3", signed, url)
                folder = self.planted(files, leave_out=("SHA256SUMS", "SHA512SUMS.sri", "SHA256SUMS.asc"))
                self.assertIsNone(self.run_sums(folder, record(signed, url), self.varnelhash()))
                sums = open(os.path.join(folder, "SHA256SUMS")).read()
                if signed:
                    open(os.path.join(folder, "SHA256SUMS.asc"), "w").close()
                self.assertEqual(verdicts.sums_names(sums, verdicts.folder_names(folder)), [])
                checked = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=folder,
                                         capture_output=True, text=True)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                sri = open(os.path.join(folder, "SHA512SUMS.sri")).read().splitlines()
                self.assertEqual([line.split("  ", 1)[1] for line in sri],
                                 [line.split("  ", 1)[1] for line in sums.splitlines() if not line.endswith("  SHA512SUMS.sri")])
                for line in sri:
                    digest, name = line.split("  ", 1)
                    with open(os.path.join(folder, name), "rb") as f:
                        self.assertEqual(digest, "sha512-" + base64.b64encode(hashlib.sha512(f.read()).digest()).decode())
                listing = contents.listing(files, folder).splitlines()
                self.assertEqual([line.split(None, 4)[4] for line in listing], sorted(f.path for f in files))

    def test_the_sums_are_refused(self):
        files = contents.declared("1.2.3", False, "")
        cases = [
            ("VarnelHash gives another digest", (), (), self.varnelhash(wrong=True), "hashlib says"),
            ("a file not declared", (), ("extra.txt",), self.varnelhash(), "does not declare"),
            ("a declared file missing", ("LICENSE",), (), self.varnelhash(), "lacks"),
        ]
        for what, leave_out, more, program, expected in cases:
            with self.subTest(what):
                folder = self.planted(files, leave_out=("SHA256SUMS", "SHA512SUMS.sri") + leave_out, more=more)
                self.assertIn(expected, self.run_sums(folder, record(False, ""), program) or "")
                self.assertFalse(os.path.exists(os.path.join(folder, "SHA256SUMS")))


    def test_the_record_lists_every_file_with_its_sums(self):
        for signed, url in SETTINGS:
            with self.subTest(signed=signed, url=url):
                files = contents.declared("1.2.3", signed, url)
                unmade = ("RELEASE.json", "SHA512SUMS.sri", "SHA256SUMS", "SHA256SUMS.asc")
                folder = self.planted(files, leave_out=unmade)
                listed = contents.with_sums(record(signed, url), folder)["files"]
                # every file of the folder, with its sums as sha256sum and sha512sum give them
                self.assertEqual(sorted(f["path"] for f in listed if f["sha256"]), verdicts.folder_names(folder))
                for f in listed:
                    if f["path"] in unmade:
                        self.assertEqual((f["sha256"], f["sha512"]), (None, None))
                        continue
                    for tool in ("sha256", "sha512"):
                        theirs = subprocess.run([f"{tool}sum", f["path"]], cwd=folder, capture_output=True,
                                                text=True, check=True).stdout.split()[0]
                        self.assertEqual(f[tool], theirs, f["path"])
                    self.assertEqual(f["url"], f"{url}1.2.3/{f['path']}" if url else None)
                self.assertEqual(sorted(f["path"] for f in listed),
                                 sorted(verdicts.folder_names(folder) + [n for n in unmade if n != "SHA256SUMS.asc"]
                                        + (["SHA256SUMS.asc"] if signed else [])))


if __name__ == "__main__":
    unittest.main()
