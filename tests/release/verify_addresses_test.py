"""The addresses VERIFY.txt gives (release/verify.py), each the one its step
means, for releases whose project and download addresses differ: the step
on the winget and Scoop manifests gives the address they point at, where
the release's MSI and zip are downloaded from as release/contents.py
declares them, and not the project's; the rebuild clones the project's
repository, and the key's fingerprint is compared where the project lives,
neither at the download address. CTest runs it with the label tooling (a
second)."""
import os
import unittest

from release import contents, verify

INNER = {"VarnelSha512.exe": "A" * 64, "libcrypto-3-x64.dll": "B" * 64}


def record(project, download, pgp):
    return {
        "version": "1.2.3", "commit": "c" * 40, "epoch": 1700000000, "project_url": project, "download_url": download,
        "maintainer": "Pat O Packager <pat@example.invalid>", "maintainer_given": True,
        "maintainer_kind": "person",
        "openpgp": {"fingerprint": "0123456789ABCDEF0123456789ABCDEF01234567", "passphrase": False} if pgp else None,
        "authenticode": None,
        "openssl": {"upstream": "3.5.7", "source": "3.5.7-1~deb13u2", "tarball": "openssl_3.5.7.orig.tar.gz",
                    "tarball_sha256": "d" * 64, "suite": "trixie", "series": "3.5", "newer": []},
        "libcrypto_dll": "libcrypto-3-x64.dll",
    }


def step_text(made, title):
    """The words of the step whose title holds that word, its own text and
    commands as the steps hold them (not the rendered VERIFY.txt), or None."""
    for step in made:
        if title in step.title:
            parts = [step.rest] + [b if isinstance(b, str) else " ".join(c["command"] for c in b) for b in step.blocks]
            return " ".join(" ".join(parts).split())
    return None


class ManifestsStep(unittest.TestCase):
    def test_the_step_gives_where_the_manifests_point(self):
        for project, download in [("https://example.invalid/varnel/varnelhash.git", "https://example.invalid/releases/"),
                                  ("https://git.example.invalid/varnelhash", "http://127.0.0.1:8080/varnel/"),
                                  ("", "https://downloads.example.invalid/")]:
            for pgp in (False, True):
                with self.subTest(project=project, download=download, pgp=pgp):
                    r = record(project, download, pgp)
                    files = contents.of_record(r)
                    # where the manifests point: the folder of the MSI's and the zip's addresses
                    where = {os.path.dirname(contents.one(files, kind, "x64").url) + "/" for kind in ("msi", "zip")}
                    self.assertEqual(len(where), 1)
                    where = where.pop()
                    self.assertTrue(where.startswith(download) and where != download)
                    words = step_text(verify.steps(r, INNER), "manifests")
                    self.assertIsNotNone(words, "no step on the manifests")
                    self.assertIn(where, words)
                    if project:
                        self.assertNotIn(project, words)

    def test_the_project_s_address_where_the_project_is_meant(self):
        for project, download in [("https://example.invalid/varnel/varnelhash.git", "https://example.invalid/releases/"),
                                  ("https://git.example.invalid/varnelhash", "http://127.0.0.1:8080/varnel/")]:
            with self.subTest(project=project, download=download):
                r = record(project, download, True)
                made = verify.steps(r, INNER)
                data = verify.as_data(made)
                clones = [c["command"] for s in data for c in s["commands"] if c["command"].startswith("git clone")]
                self.assertEqual(len(clones), 1)
                self.assertIn(project, clones[0].split())
                self.assertNotIn(download, clones[0])
                # (the step that shows the key's fingerprint says where to compare it)
                key_step = next(s["title"] for s in data if any(c["command"].startswith("gpg --show-keys")
                                                                   for c in s["commands"]))
                signature = step_text(made, key_step)
                self.assertIn(project, signature)
                self.assertNotIn(download, signature)

    def test_no_step_without_manifests(self):
        r = record("https://example.invalid/varnel/varnelhash.git", "", True)
        self.assertIsNone(step_text(verify.steps(r, INNER), "manifests"))


if __name__ == "__main__":
    unittest.main()
