"""The release's judgements (verdicts.py) on small planted inputs: each
defect in the table must be reported, the correct input must pass. CTest
runs it with the label tooling (seconds)."""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import verdicts  # noqa: E402

FILES = {"LICENSE": b"MIT\n", "SHA512SUMS.sri": b"sha512-x  LICENSE\n", "apt/varnelhash.gpg": b"key",
         "VarnelSha512-1.1.0-x64.msi": b"the installer", "VarnelSha512-1.1.0-x64.zip": b"the zip"}
MSI, ZIP = FILES["VarnelSha512-1.1.0-x64.msi"], FILES["VarnelSha512-1.1.0-x64.zip"]


def sums_of(names):
    return "".join(f"{hashlib.sha256(FILES[n]).hexdigest()}  {n}\n" for n in names)


RIGHT_SUMS = sums_of(sorted(FILES))


class SumsNames(unittest.TestCase):
    def folder(self, sums):
        """A planted release folder: the files, and SHA256SUMS as given."""
        top = tempfile.mkdtemp()
        self.addCleanup(subprocess.run, ["rm", "-rf", top], check=True)
        for name, data in {**FILES, "SHA256SUMS": sums.encode(), "SHA256SUMS.asc": b"sig"}.items():
            os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
            with open(os.path.join(top, name), "wb") as f:
                f.write(data)
        return top

    def run_check(self, folder):
        return subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "verdicts.py"), "sums", folder],
                              capture_output=True, text=True)

    def test_the_right_sums_pass(self):
        done = self.run_check(self.folder(RIGHT_SUMS))
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_defects_are_reported(self):
        cases = [
            ("SHA512SUMS.sri left out", sums_of(sorted(set(FILES) - {"SHA512SUMS.sri"})), "does not list ['SHA512SUMS.sri']"),
            ("a file in a folder left out", sums_of(sorted(set(FILES) - {"apt/varnelhash.gpg"})), "does not list"),
            ("a name the folder lacks", RIGHT_SUMS + f"{'0' * 64}  gone.txt\n", "which the folder does not hold"),
            ("a name twice", RIGHT_SUMS + sums_of(["LICENSE"]), "more than once"),
            ("itself listed", RIGHT_SUMS + f"{'0' * 64}  SHA256SUMS\n", "which the folder does not hold"),
            ("a line without its name", RIGHT_SUMS + f"{'0' * 64}\n", "no 'SHA-256  NAME' line"),
            ("empty", "", "does not list"),
        ]
        # Lines sha256sum would not write, each with a name the folder holds:
        # refused as lines, not only for the names they leave out.
        digest = hashlib.sha256(FILES["LICENSE"]).hexdigest()
        rest = sums_of(sorted(set(FILES) - {"LICENSE"}))
        for what, line in [
            ("a digest of 63 hex digits", f"{digest[:-1]}  LICENSE"),
            ("a digest of 65 hex digits", f"{digest}0  LICENSE"),
            ("a digest of 128 hex digits (SHA-512's)", f"{hashlib.sha512(FILES['LICENSE']).hexdigest()}  LICENSE"),
            ("a digest with a letter past f", f"{digest[:-1]}g  LICENSE"),
            ("a digest in upper case", f"{digest.upper()}  LICENSE"),
            ("a digest with a space in it", f"{digest[:32]} {digest[33:]}  LICENSE"),
            ("a digest led by a space", f" {digest[1:]}  LICENSE"),
            ("an empty digest", "  LICENSE"),
            ("one space before the name", f"{digest} LICENSE"),
            ("a tab before the name", f"{digest}\tLICENSE"),
            ("an escaped line", f"\\{digest[1:]}  LICENSE"),
            ("a blank line among them", f"\n{digest}  LICENSE"),
        ]:
            cases.append((what, rest + line + "\n", "no 'SHA-256  NAME' line"))
        for what, sums, expected in cases:
            with self.subTest(what):
                done = self.run_check(self.folder(sums))
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(expected, done.stderr)


def installer(**fields):
    item = {"Architecture": "x64", "InstallerUrl": "https://example.invalid/1.1.0/x.msi",
            "InstallerSha256": hashlib.sha256(MSI).hexdigest().upper()}
    item.update(fields.pop("item", {}))
    return {"Scope": "machine", "UpgradeBehavior": "install", "Installers": [item], **fields}


PROPERTIES = {"ALLUSERS": "1", "UpgradeCode": "{8D6C0C2E-3A8F-4F5E-9B7A-5B0E7D1C2A41}"}
UPGRADE = [{"UpgradeCode": PROPERTIES["UpgradeCode"], "VersionMin": "", "VersionMax": "1.1.0", "Attributes": "513",
            "ActionProperty": "WIX_UPGRADE_DETECTED"},
           {"UpgradeCode": PROPERTIES["UpgradeCode"], "VersionMin": "1.1.0", "VersionMax": "", "Attributes": "2",
            "ActionProperty": "WIX_DOWNGRADE_DETECTED"}]
ACTIONS = {"RemoveExistingProducts", "InstallFiles"}


class Manifests(unittest.TestCase):
    def test_the_right_manifest_passes(self):
        self.assertEqual(verdicts.installer_sha256(installer(), MSI), [])
        self.assertEqual(verdicts.install_scope(installer(), PROPERTIES), [])
        self.assertEqual(verdicts.upgrade_behavior(installer(), PROPERTIES, UPGRADE, ACTIONS), [])
        self.assertEqual(verdicts.install_scope(installer(Scope="user"), {"ALLUSERS": "2", "MSIINSTALLPERUSER": "1"}), [])
        self.assertEqual(verdicts.upgrade_behavior(installer(UpgradeBehavior="uninstallPrevious"), PROPERTIES,
                                                   UPGRADE[1:], ACTIONS), [])

    def test_defects_are_reported(self):
        zip_hash = hashlib.sha256(ZIP).hexdigest().upper()
        cases = [
            ("the zip's hash", lambda: verdicts.installer_sha256(installer(item={"InstallerSha256": zip_hash}), MSI)),
            ("no hash", lambda: verdicts.installer_sha256(installer(item={"InstallerSha256": ""}), MSI)),
            ("two installers", lambda: verdicts.installer_sha256({"Installers": installer()["Installers"] * 2}, MSI)),
            ("machine scope of a per-user MSI", lambda: verdicts.install_scope(installer(), {"ALLUSERS": ""})),
            ("machine scope of an MSIINSTALLPERUSER MSI",
             lambda: verdicts.install_scope(installer(), {"ALLUSERS": "2", "MSIINSTALLPERUSER": "1"})),
            ("user scope of a per-machine MSI", lambda: verdicts.install_scope(installer(Scope="user"), PROPERTIES)),
            ("uninstallPrevious of an MSI that upgrades itself",
             lambda: verdicts.upgrade_behavior(installer(UpgradeBehavior="uninstallPrevious"), PROPERTIES, UPGRADE,
                                               ACTIONS)),
            ("install of an MSI with only a detecting row",
             lambda: verdicts.upgrade_behavior(installer(), PROPERTIES, UPGRADE[1:], ACTIONS)),
            ("install of an MSI that never removes",
             lambda: verdicts.upgrade_behavior(installer(), PROPERTIES, UPGRADE, ACTIONS - {"RemoveExistingProducts"})),
            ("install of an MSI whose row is another product's",
             lambda: verdicts.upgrade_behavior(installer(), {**PROPERTIES, "UpgradeCode": "{OTHER}"}, UPGRADE,
                                               ACTIONS)),
        ]
        for what, judge in cases:
            with self.subTest(what):
                self.assertNotEqual(judge(), [])


if __name__ == "__main__":
    unittest.main()
