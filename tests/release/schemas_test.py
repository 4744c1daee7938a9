"""schemas.py on planted manifests: a good set (as release/manifests.py
writes them, with a locale manifest more) passes; each fault in the table,
one a schema must catch, is refused with a line naming the file and the
field; a schema missing from the project's copy is a fault, not a skip; a
$ref outside the schemas is refused, not fetched. CTest runs it with the
label tooling."""
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
from tests.release import schemas
from tests.support import skips

HEAD = {"PackageIdentifier": "Varnel.VarnelSha512", "PackageVersion": "1.1.0"}
CODE = "{E6E1C47D-3C2E-5053-BBB7-2509BD10E79D}"
URL = "https://example.invalid/varnelhash/"
GOOD = {
    "Varnel.VarnelSha512.yaml": ("version", {**HEAD, "DefaultLocale": "en-US", "ManifestType": "version",
                                             "ManifestVersion": "1.10.0"}),
    "Varnel.VarnelSha512.installer.yaml": ("installer", {
        **HEAD, "InstallerType": "msi", "Scope": "machine", "UpgradeBehavior": "install", "Commands": ["VarnelSha512"],
        "ReleaseDate": "2026-12-21",
        "AppsAndFeaturesEntries": [{"DisplayName": "VarnelSha512", "Publisher": "the Varnel developers",
                                    "DisplayVersion": "1.1.0", "ProductCode": CODE,
                                    "UpgradeCode": "{8D6C0C2E-3A8F-4F5E-9B7A-5B0E7D1C2A41}"}],
        "Installers": [{"Architecture": "x64", "InstallerUrl": f"{URL}1.1.0/VarnelSha512-1.1.0-x64.msi",
                        "InstallerSha256": "30ED359E27182B4E0B54155A69D915B2134566D338378982E5503F7C75A6A301",
                        "ProductCode": CODE}],
        "ManifestType": "installer", "ManifestVersion": "1.10.0"}),
    "Varnel.VarnelSha512.locale.en-US.yaml": ("defaultLocale", {
        **HEAD, "PackageLocale": "en-US", "Publisher": "the Varnel developers",
        "PublisherUrl": "https://example.invalid/varnelhash.git", "PackageName": "VarnelSha512",
        "Author": "Pat Packager <pat@example.invalid>", "License": "MIT", "LicenseUrl": f"{URL}1.1.0/LICENSE",
        "ShortDescription": "Prints the SHA-512 digest of a file as one line of Base64",
        "Description": "VarnelSha512 reads a whole file and prints its SHA-512 digest.\n", "Moniker": "varnelsha512",
        "Tags": ["sha512", "base64"], "ReleaseNotes": "* A change.\n",
        "ManifestType": "defaultLocale", "ManifestVersion": "1.10.0"}),
    "Varnel.VarnelSha512.locale.de-DE.yaml": ("locale", {
        **HEAD, "PackageLocale": "de-DE", "ShortDescription": "Gibt den SHA-512-Hashwert einer Datei in Base64 aus",
        "ManifestType": "locale", "ManifestVersion": "1.10.0"}),
    "varnelsha512.json": ("scoop", {
        "##": "Maintainer: Pat Packager <pat@example.invalid>", "version": "1.1.0",
        "description": "Prints the SHA-512 digest of a file as one line of Base64",
        "homepage": "https://example.invalid/varnelhash.git",
        "license": {"identifier": "MIT", "url": f"{URL}1.1.0/LICENSE"},
        "architecture": {"64bit": {"url": f"{URL}1.1.0/VarnelSha512-1.1.0-x64.zip",
                                   "hash": "4e862b0799a8bdb76263dd1811e9fd8d33a091aa763ec071a1de0e9828e73d6c"}},
        "extract_dir": "VarnelSha512-1.1.0-x64", "bin": "VarnelSha512.exe",
        "checkver": {"url": f"{URL}apt/dists/stable/main/binary-amd64/Packages", "regex": r"Version: ([\d.]+)"},
        "autoupdate": {"architecture": {"64bit": {"url": f"{URL}$version/VarnelSha512-$version-x64.zip"}},
                       "hash": {"url": f"{URL}$version/SHA256SUMS"}, "extract_dir": "VarnelSha512-$version-x64"}}),
}
INSTALLER, LOCALE, SCOOP = "Varnel.VarnelSha512.installer.yaml", "Varnel.VarnelSha512.locale.en-US.yaml", "varnelsha512.json"


def drop(*path):
    def change(document):
        for step in path[:-1]:
            document = document[step]
        del document[path[-1]]
    return change


def put(value, *path):
    def change(document):
        for step in path[:-1]:
            document = document[step]
        document[path[-1]] = value
    return change


# What is planted in which file, and what the line about it must say after
# "FILE: " (the field, then what is wrong with it).
FAULTS = [
    ("a missing required field", INSTALLER, drop("Installers", 0, "InstallerUrl"),
     "Installers[0]: 'InstallerUrl' is a required property"),
    ("a missing required field", LOCALE, drop("License"), "(the manifest): 'License' is a required property"),
    ("a missing required field", SCOOP, drop("version"), "(the manifest): 'version' is a required property"),
    ("a wrong type", INSTALLER, put("VarnelSha512", "Commands"), "Commands: 'VarnelSha512' is not of type 'array'"),
    ("a wrong type", "Varnel.VarnelSha512.yaml", put(1.1, "PackageVersion"), "PackageVersion: 1.1 is not of type 'string'"),
    ("a wrong type", SCOOP, put(["VarnelSha512.exe", 7], "bin"), "bin"),
    ("an unknown field", SCOOP, put("https://example.invalid/", "homepag"), "(the manifest): Additional properties"),
    ("an unknown field", SCOOP, put("00" * 32, "architecture", "64bit", "sha256"),
     "architecture.64bit: Additional properties are not allowed ('sha256' was unexpected)"),
    ("an unknown field (winget's schema leaves it open)", INSTALLER, put("x", "Installers", 0, "InstallerSha512"),
     "Installers[0]: Additional properties are not allowed ('InstallerSha512' was unexpected)"),
    ("an unknown field (winget's schema leaves it open)", LOCALE, put("MIT", "Licence"),
     "(the manifest): Additional properties are not allowed ('Licence' was unexpected)"),
    ("a bad enum value", INSTALLER, put("system", "Scope"), "Scope: 'system' is not one of ['user', 'machine']"),
    ("a bad enum value", INSTALLER, put("x65", "Installers", 0, "Architecture"), "Installers[0].Architecture: 'x65'"),
    ("a bad enum value", INSTALLER, put("replace", "UpgradeBehavior"), "UpgradeBehavior: 'replace' is not one of"),
    ("a bad constant", LOCALE, put("locale", "ManifestType"), "ManifestType: 'defaultLocale' was expected"),
    ("a bad pattern", INSTALLER, put("30ED", "Installers", 0, "InstallerSha256"), "Installers[0].InstallerSha256: '30ED'"),
    ("a bad pattern", "Varnel.VarnelSha512.yaml", put("Varnel", "PackageIdentifier"), "PackageIdentifier: 'Varnel'"),
    ("a bad pattern", SCOOP, put("sha256:xyz", "architecture", "64bit", "hash"), "architecture.64bit.hash"),
    ("too short", LOCALE, put("M", "License"), "License: 'M' is too short"),
    ("no date", INSTALLER, put("2026-13-40", "ReleaseDate"), "ReleaseDate: '2026-13-40' is not a 'date'"),
    ("both of two exclusive fields", INSTALLER, put({"AllowedMarkets": ["DE"], "ExcludedMarkets": ["FR"]}, "Markets"),
     "Markets: "),
]


class Schemas(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.top)

    def planted_copy(self):
        """schemas.py beside a copy of its schemas, which a test may change;
        the copy's schemas.py, which reads them."""
        where = os.path.join(self.top, "elsewhere")
        os.makedirs(where)
        shutil.copy(os.path.join(HERE, "schemas.py"), where)
        shutil.copytree(schemas.FOLDER, os.path.join(where, "schemas"))
        return os.path.join(where, "schemas.py")

    def plant(self, documents, raw=None):
        """The documents written as their manifests are (RAW: a file's
        text instead); the arguments that name them to schemas.py."""
        arguments = []
        for name, (kind, document) in documents.items():
            with open(os.path.join(self.top, name), "w", encoding="utf-8") as f:
                if raw and name in raw:
                    f.write(raw[name])
                elif kind == "scoop":
                    json.dump(document, f, indent=4)
                else:
                    f.write(yaml.safe_dump(document, sort_keys=False, allow_unicode=True))
            arguments.append(f"{kind}={os.path.join(self.top, name)}")
        return arguments

    def run_check(self, arguments, program=os.path.join(HERE, "schemas.py"), **settings):
        env = {**os.environ, "CI": "", **settings}
        return subprocess.run([sys.executable, program, *arguments], env=env, capture_output=True, text=True)

    def test_the_project_carries_every_schema(self):
        self.assertEqual(schemas.absent(), [])
        self.assertEqual(os.path.dirname(schemas.FOLDER), HERE)

    def test_the_good_set_passes(self):
        done = self.run_check(self.plant(GOOD))
        self.assertEqual((done.returncode, done.stderr, done.stdout), (0, "", ""))

    def test_faults_are_refused_naming_file_and_field(self):
        for what, name, change, expected in FAULTS:
            with self.subTest(f"{what}: {name}: {expected}"):
                documents = copy.deepcopy(GOOD)
                change(documents[name][1])
                done = self.run_check(self.plant(documents))
                self.assertEqual(done.returncode, 1, done.stderr)
                lines = done.stderr.splitlines()
                self.assertTrue(lines, "no fault reported")
                # (the planted file's alone: the others are still good)
                self.assertEqual([line for line in lines if not line.startswith(f"schemas: {name}: ")], [])
                self.assertIn(f"schemas: {name}: {expected}", done.stderr)

    def test_a_file_that_does_not_parse_is_refused(self):
        for name, text, expected in [(INSTALLER, "Installers: [\n", "is not YAML"), (SCOOP, "{\"version\": }", "is not JSON")]:
            with self.subTest(name):
                done = self.run_check(self.plant(GOOD, raw={name: text}))
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(f"schemas: {name}: {expected}", done.stderr)

    def test_a_missing_schema_is_a_fault_not_a_skip(self):
        arguments = self.plant(GOOD)
        program = self.planted_copy()
        os.unlink(os.path.join(os.path.dirname(program), "schemas", schemas.FILES["scoop"]))
        for ci in ("", "true"):
            with self.subTest(CI=ci):
                done = self.run_check(arguments, program, CI=ci)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(f"no {schemas.FILES['scoop']}", done.stderr)
                self.assertNotIn("SKIPPED", done.stdout)

    def test_schemas_are_read_from_beside_the_check_and_fetch_nothing(self):
        # A copy elsewhere, whose Scoop schema refers to an address outside
        # it: refused, not fetched.
        program = self.planted_copy()
        path = os.path.join(os.path.dirname(program), "schemas", schemas.FILES["scoop"])
        with open(path, encoding="utf-8") as f:
            schema = json.load(f)
        schema["properties"]["bin"] = {"$ref": "http://127.0.0.1:9/elsewhere.json"}
        with open(path, "w", encoding="utf-8") as f:
            json.dump(schema, f)
        done = self.run_check(self.plant(GOOD), program)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn(f"schemas: {SCOOP}: its schema cannot be applied", done.stderr)
        self.assertIn("127.0.0.1:9/elsewhere.json", done.stderr)


if __name__ == "__main__":
    skips.main()
