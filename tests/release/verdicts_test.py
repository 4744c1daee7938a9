"""The release's judgements (verdicts.py) on small planted inputs: each
defect in the table must be reported, the correct input must pass. CTest
runs it with the label tooling (seconds)."""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

from tests.release import verdicts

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


# A planted program's bytes: libstdc++'s own words linked in, or named to load.
STATIC_CXX = b"\x7fELF...libc.so.6\0...terminate called after throwing an instance of '\0..."
SHARED_CXX = b"\x7fELF...libstdc++.so.6\0libc.so.6\0...terminate called after throwing an instance of '\0..."
MINGW_SHARED_CXX = b"MZ...libstdc++-6.dll\0...terminate called after throwing an instance of '\0..."
LIBCRYPTO_DLL = b"MZ...OpenSSL 3.5.7 1 Jul 2026\0...OPENSSL_init_crypto\0..."
GCC = verdicts.GCC_RUNTIME
GCC_TERM = "GPL-3.0-or-later WITH GCC-exception-3.1"


class Spdx(unittest.TestCase):
    def test_what_a_package_holds(self):
        for what, data, holds in [
            ("libstdc++ linked in", STATIC_CXX, {GCC}),
            ("libstdc++ loaded as a shared library", SHARED_CXX, set()),
            ("libstdc++ loaded as a DLL", MINGW_SHARED_CXX, set()),
            ("OpenSSL's libcrypto", LIBCRYPTO_DLL, {verdicts.LIBCRYPTO}),
            ("a program naming OpenSSL only", b"MZ...OpenSSL 3.5.7\0", set()),
            ("a text", b"MIT License\n", set()),
        ]:
            with self.subTest(what):
                self.assertEqual(verdicts.linked_in(data), holds)

    def test_licences_follow_what_a_package_holds(self):
        mingw = "ZPL-2.1 AND LicenseRef-public-domain AND BSD-2-Clause"
        # (what, declared, the project's licence, what it holds, refused)
        cases = [
            ("a .deb with the runtime", f"MIT AND {GCC_TERM}", "MIT", {GCC}, False),
            ("a .deb with the runtime, GPL 3 only", "MIT AND GPL-3.0-only WITH GCC-exception-3.1", "MIT", {GCC}, False),
            ("a .deb with the runtime, in parentheses", f"(MIT AND {GCC_TERM})", "MIT", {GCC}, False),
            ("a .deb without it", "MIT", "MIT", set(), False),
            ("the zip", f"MIT AND Apache-2.0 AND {mingw} AND {GCC_TERM}", "MIT", {GCC, verdicts.LIBCRYPTO}, False),
            ("the DLL alone", "Apache-2.0", None, {verdicts.LIBCRYPTO}, False),
            ("a .deb without the exception", "MIT", "MIT", {GCC}, True),
            ("a .deb with GPL 3 but no exception", "MIT AND GPL-3.0-or-later", "MIT", {GCC}, True),
            ("a .deb with GPL 2 and the exception", "MIT AND GPL-2.0-or-later WITH GCC-exception-3.1", "MIT", {GCC}, True),
            ("a .deb with the older exception", "MIT AND GPL-3.0-or-later WITH GCC-exception-2.0", "MIT", {GCC}, True),
            ("a .deb with the runtime as a choice", f"MIT OR {GCC_TERM}", "MIT", {GCC}, True),
            ("a .deb without the project's", GCC_TERM, "MIT", {GCC}, True),
            ("a .deb under another", f"Apache-2.0 AND {GCC_TERM}", "MIT", {GCC}, True),
            ("the zip without Apache-2.0", f"MIT AND {mingw} AND {GCC_TERM}", "MIT", {GCC, verdicts.LIBCRYPTO}, True),
            ("the zip with Apache-2.0 as a choice", f"MIT AND (Apache-2.0 OR {mingw}) AND {GCC_TERM}", "MIT",
             {GCC, verdicts.LIBCRYPTO}, True),
            ("the zip with Apache-1.1", f"MIT AND Apache-1.1 AND {GCC_TERM}", "MIT", {GCC, verdicts.LIBCRYPTO}, True),
            ("the zip without the exception", f"MIT AND Apache-2.0 AND {mingw}", "MIT", {GCC, verdicts.LIBCRYPTO}, True),
            ("the DLL under MIT", "MIT", None, {verdicts.LIBCRYPTO}, True),
            ("no assertion", "NOASSERTION", "MIT", set(), True),
            ("no expression", "MIT AND", "MIT", set(), True),
            ("none given", None, "MIT", set(), True),
        ]
        for what, declared, own, holds, refused in cases:
            with self.subTest(what):
                self.assertEqual(verdicts.licence_problems(what, declared, own, holds) != [], refused)

    def test_checksums_are_the_files(self):
        data, other = b"the file", b"another file"

        def sums(**given):
            found = {"SHA256": hashlib.sha256(data).hexdigest(), "SHA512": hashlib.sha512(data).hexdigest()}
            found.update(given)
            return [{"algorithm": a, "checksumValue": v} for a, v in found.items() if v is not None]
        right = sums()
        cases = [
            ("a SHA-512 of zeros", sums(SHA512="0" * 128)),
            ("a SHA-256 of zeros", sums(SHA256="0" * 64)),
            ("another file's SHA-512", sums(SHA512=hashlib.sha512(other).hexdigest())),
            ("another file's SHA-256", sums(SHA256=hashlib.sha256(other).hexdigest())),
            ("the SHA-512 in upper case", sums(SHA512=hashlib.sha512(data).hexdigest().upper())),
            ("the SHA-512 cut short", sums(SHA512=hashlib.sha512(data).hexdigest()[:64])),
            ("the SHA-256 as the SHA-512", sums(SHA512=hashlib.sha256(data).hexdigest())),
            ("no SHA-512", sums(SHA512=None)),
            ("no SHA-256", sums(SHA256=None)),
            ("the SHA-512 twice, once of zeros", right + [{"algorithm": "SHA512", "checksumValue": "0" * 128}]),
            ("a wrong SHA-1 beside them", right + [{"algorithm": "SHA1", "checksumValue": "0" * 40}]),
            ("an algorithm SPDX has not", right + [{"algorithm": "CRC32", "checksumValue": "00000000"}]),
            ("no list", {"SHA512": hashlib.sha512(data).hexdigest()}),
            ("none", []),
        ]
        self.assertEqual(verdicts.checksum_problems("right", right, data), [])
        self.assertEqual(verdicts.checksum_problems("with a right SHA-1", right + [
            {"algorithm": "SHA1", "checksumValue": hashlib.sha1(data).hexdigest()}], data), [])
        for what, checksums in cases:
            with self.subTest(what):
                self.assertNotEqual(verdicts.checksum_problems(what, checksums, data), [])

    def test_what_is_generated_from_what(self):
        def rel(one, kind, other):
            return {"spdxElementId": one, "relationshipType": kind, "relatedSpdxElement": other}
        built = {"deb": "source", "zip": "source", "dll": "tarball"}
        right = [rel("DOCUMENT", "DESCRIBES", "deb"), rel("deb", "GENERATED_FROM", "source"),
                 rel("zip", "GENERATED_FROM", "source"), rel("dll", "GENERATED_FROM", "tarball"),
                 rel("zip", "CONTAINS", "dll")]
        self.assertEqual(verdicts.provenance_problems(right, built), [])
        self.assertEqual(verdicts.provenance_problems(
            right[:1] + [rel("source", "GENERATES", "deb")] + right[2:], built), [], "GENERATES, the other way")
        cases = [
            ("the source from the .deb", [rel("source", "GENERATED_FROM", "deb")] + right[2:]),
            ("the .deb's relationship left out", right[:1] + right[2:]),
            ("the .deb GENERATES its source", right[:1] + [rel("deb", "GENERATES", "source")] + right[2:]),
            ("the .deb from the zip", right + [rel("deb", "GENERATED_FROM", "zip")]),
            ("the DLL from the project's source", right[:3] + [rel("dll", "GENERATED_FROM", "source")] + right[4:]),
            ("the tarball from the DLL", right[:3] + [rel("tarball", "GENERATED_FROM", "dll")] + right[4:]),
            ("the source from the tarball", right + [rel("source", "GENERATED_FROM", "tarball")]),
        ]
        for what, relationships in cases:
            with self.subTest(what):
                self.assertNotEqual(verdicts.provenance_problems(relationships, built), [])

    def test_an_upstream_tarball_names_its_version(self):
        for tarball, version in [("openssl_3.5.7.orig.tar.gz", "3.5.7"), ("openssl_3.5.10.orig.tar.xz", "3.5.10"),
                                 ("openssl_3.5.7+dfsg.orig.tar.gz", "3.5.7+dfsg"), ("openssl_3.5.7-1.debian.tar.xz", None),
                                 ("openssl-3.5.7.tar.gz", None), ("openssl_3.5.7-1~deb13u2.dsc", None)]:
            with self.subTest(tarball):
                self.assertEqual(verdicts.upstream_version(tarball), version)
        self.assertNotEqual(verdicts.upstream_version("openssl_3.5.7.orig.tar.gz"), "3.5.7-1~deb13u2")

    def test_the_project_licence(self):
        mit = ("MIT License\n\nCopyright (c) 2026 the Varnel developers\n\nPermission is hereby granted, free of\n"
               "charge, to any person obtaining a copy\n")
        self.assertEqual(verdicts.project_licence(mit), "MIT")
        for what, text in [("another title", mit.replace("MIT License", "Apache License")),
                           ("no grant", mit.split("Permission")[0]), ("empty", "")]:
            with self.subTest(what):
                self.assertIsNone(verdicts.project_licence(text))


PROJECT, DOWNLOAD = "https://example.invalid/varnel/varnelhash.git", "http://127.0.0.1:8000/"
LOCALE = {"PackageIdentifier": "Varnel.VarnelSha512", "Publisher": "the Varnel developers", "PublisherUrl": PROJECT,
          "PackageName": "VarnelSha512", "PackageUrl": PROJECT, "Author": "Pat Packager <pat@example.invalid>",
          "License": "MIT", "LicenseUrl": f"{DOWNLOAD}1.1.0/LICENSE",
          "ShortDescription": "Prints the SHA-512 digest of a file as one line of Base64",
          "Description": "VarnelSha512 reads a whole file and prints its SHA-512 digest as one line of Base64.\n",
          "Moniker": "varnelsha512", "Tags": ["sha512", "base64"], "ReleaseNotes": "VarnelHash and VarnelSha512: fixes.\n"}
SCOOP = {"##": "Maintainer: Pat Packager <pat@example.invalid>", "version": "1.1.0",
         "description": LOCALE["ShortDescription"], "homepage": PROJECT,
         "license": {"identifier": "MIT", "url": f"{DOWNLOAD}1.1.0/LICENSE"},
         "architecture": {"64bit": {"url": f"{DOWNLOAD}1.1.0/VarnelSha512-1.1.0-x64.zip", "hash": "a" * 64}},
         "checkver": {"url": f"{DOWNLOAD}apt/dists/stable/main/binary-amd64/Packages", "regex": "Version: ([\\d.]+)"},
         "autoupdate": {"architecture": {"64bit": {"url": f"{DOWNLOAD}$version/VarnelSha512-$version-x64.zip"}}}}


class ManifestValues(unittest.TestCase):
    def test_the_right_manifests_pass(self):
        self.assertEqual(verdicts.address_problems("locale", LOCALE, PROJECT, DOWNLOAD), [])
        self.assertEqual(verdicts.address_problems("scoop", SCOOP, PROJECT, DOWNLOAD), [])
        self.assertEqual(verdicts.address_problems("scoop", {**SCOOP, "homepage": DOWNLOAD}, "", DOWNLOAD), [])
        self.assertEqual(verdicts.project_address_problems(LOCALE, PROJECT), [])
        no_project = {k: v for k, v in LOCALE.items() if k not in ("PublisherUrl", "PackageUrl")}
        self.assertEqual(verdicts.project_address_problems(no_project, ""), [])
        self.assertEqual(verdicts.licence_id_problems("License", "MIT", "MIT"), [])
        self.assertEqual(verdicts.text_problems({k: LOCALE[k] for k in ("ShortDescription", "Description")},
                                                "VarnelSha512", {"VarnelHash"}), [])

    def test_placeholders_and_addresses_elsewhere_refused(self):
        cases = [
            ("an example's PackageUrl", {"PackageUrl": "https://example.com/varnelhash"}),
            ("an example.org PackageUrl", {"PackageUrl": "https://www.example.org/"}),
            ("a PackageUrl of a host of its own", {"PackageUrl": "https://varnel.dev/"}),
            ("a PackageUrl with its owner left to fill in", {"PackageUrl": "https://github.com/OWNER/REPO"}),
            ("a PackageUrl in angle brackets", {"PackageUrl": "<url>"}),
            ("a PackageUrl of CMake's", {"PackageUrl": "@VARNEL_PROJECT_URL@"}),
            ("a PackageUrl of a shell's", {"PackageUrl": "${VARNEL_PROJECT_URL}"}),
            ("an empty PackageUrl", {"PackageUrl": ""}),
            ("a PackageUrl without a host", {"PackageUrl": "https://"}),
            ("a PackageUrl by ftp", {"PackageUrl": "ftp://example.invalid/varnel/varnelhash.git"}),
            ("a PackageUrl of the project's with more", {"PackageUrl": PROJECT + "/TODO"}),
            ("a LicenseUrl on another host", {"LicenseUrl": "https://opensource.org/licenses/MIT"}),
            ("a LicenseUrl beside the download address", {"LicenseUrl": "http://127.0.0.1:8001/1.1.0/LICENSE"}),
            ("a Description to write", {"Description": "TODO: describe VarnelSha512\n"}),
            ("a Publisher to fill in", {"Publisher": "Your Name"}),
            ("a tag left to change", {"Tags": ["sha512", "FIXME"]}),
            ("a privacy address elsewhere", {"PrivacyUrl": "https://example.net/privacy"}),
        ]
        for what, change in cases:
            with self.subTest(what):
                self.assertNotEqual(verdicts.address_problems(what, {**LOCALE, **change}, PROJECT, DOWNLOAD), [])
        for what, change in [
            ("an example's homepage", {"homepage": "https://example.com/"}),
            ("a zip elsewhere", {"architecture": {"64bit": {**SCOOP["architecture"]["64bit"],
                                                            "url": "https://example.com/VarnelSha512.zip"}}}),
            ("checkver elsewhere", {"checkver": {"url": "https://example.com/Packages", "regex": "(.*)"}}),
            ("the licence's address to fill in", {"license": {"identifier": "MIT", "url": "<url>"}}),
        ]:
            with self.subTest(what):
                self.assertNotEqual(verdicts.address_problems(what, {**SCOOP, **change}, PROJECT, DOWNLOAD), [])

    def test_project_addresses(self):
        for what, locale, project in [
            ("a placeholder PackageUrl", {**LOCALE, "PackageUrl": "https://example.com/varnelhash"}, PROJECT),
            ("no PackageUrl", {k: v for k, v in LOCALE.items() if k != "PackageUrl"}, PROJECT),
            ("the download address as PackageUrl", {**LOCALE, "PackageUrl": DOWNLOAD}, PROJECT),
            ("a PublisherUrl elsewhere", {**LOCALE, "PublisherUrl": "https://example.com/"}, PROJECT),
            ("a PackageUrl without a project", LOCALE, ""),
        ]:
            with self.subTest(what):
                self.assertNotEqual(verdicts.project_address_problems(locale, project), [])

    def test_a_licence_other_than_the_project_s_refused(self):
        for given in ["GPL-3.0-only", "Apache-2.0", "MIT OR Apache-2.0", "MIT AND Apache-2.0", "mit", "MIT License",
                      "Expat", "Freeware", "", None, {"identifier": "MIT"}]:
            with self.subTest(given):
                self.assertNotEqual(verdicts.licence_id_problems("license", given, "MIT"), [])

    def test_texts_about_another_program_refused(self):
        linux = "VarnelHash reads a whole file and prints its SHA-512 digest as one line of Base64.\n"
        for what, texts in [
            ("the Linux program's Description", {"Description": linux}),
            ("a Description naming both", {"Description": "VarnelSha512, the Windows VarnelHash.\n"}),
            ("a ShortDescription naming the other", {"ShortDescription": "VarnelHash for Windows"}),
            ("the other in lower case", {"ShortDescription": "varnelhash for Windows"}),
            ("another program's Description", {"Description": "7-Zip is a file archiver with a high compression ratio.\n"}),
            ("an empty Description", {"Description": ""}),
            ("no ShortDescription", {"ShortDescription": None}),
        ]:
            with self.subTest(what):
                self.assertNotEqual(verdicts.text_problems(texts, "VarnelSha512", {"VarnelHash"}), [])


if __name__ == "__main__":
    unittest.main()
