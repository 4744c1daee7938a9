"""The release's Windows package-manager manifests (release make writes
them): winget's multi-file manifests for the MSI, laid out as a winget-pkgs
submission, and a Scoop manifest for the zip. Every value is read from what
was built: the MSI's codes and name from the record windows-build/msi.py
wrote beside it, the sums from the files, the descriptions from the windows
build's build-info.json, the release notes from the CHANGELOG; the licence
address is the release's own LICENSE, the author its maintainer.
"""
import datetime
import json
import os

import yaml
from debian.changelog import Changelog  # python3-debian

from release import contents
from scripts import build_record

IDENTIFIER = "Varnel.VarnelSha512"
MANIFEST_VERSION = "1.10.0"


def release_notes(changelog, version):
    """The CHANGELOG entry's text for the version, its items as written
    (python3-debian reads the Debian changelog format)."""
    with open(changelog, encoding="utf-8") as f:
        for entry in Changelog(f, strict=True):
            if str(entry.version) == version:
                return "\n".join(line[2:] if line.startswith("  ") else line
                                 for line in entry.changes()).strip("\n") + "\n"
    raise contents.Refused(f"the manifests: no CHANGELOG entry for {version}")


class Literal(str):
    pass


# Text of several lines as YAML's literal block, as a reviewer reads it.
yaml.SafeDumper.add_representer(Literal, lambda d, s: d.represent_scalar("tag:yaml.org,2002:str", s, style="|"))


def write_yaml(path, document):
    contents.write(path, yaml.safe_dump(document, sort_keys=False, allow_unicode=True, width=1000))


def write(record, folder, windows, changelog, built_msi):
    """windows: the windows build's build-info.json, as build_record reads it;
    built_msi: the installer as that build made it, its record beside it."""
    files = contents.of_record(record)
    v, url, project_url, maintainer = record["version"], record["download_url"], record["project_url"], record["maintainer"]
    msi_file, zip_file, licence = (contents.one(files, *kind) for kind in (("msi", "x64"), ("zip", "x64"), ("licence",)))
    msi, archive = os.path.join(folder, msi_file.path), os.path.join(folder, zip_file.path)
    with open(built_msi + ".json", encoding="utf-8") as f:
        props = json.load(f)
    short = build_record.field(windows[1], "project.description")
    # (the .deb's text in lines; one paragraph here)
    long = " ".join(build_record.field(windows[1], "project.long_descriptions.VarnelSha512").split())
    released = datetime.datetime.fromtimestamp(record["epoch"], datetime.timezone.utc).strftime("%Y-%m-%d")

    # winget: the version, the installer and the default locale manifests.
    winget = {os.path.basename(f.path): os.path.join(folder, f.path) for f in files if f.kind == "winget manifest"}
    head = {"PackageIdentifier": IDENTIFIER, "PackageVersion": v}
    tail = {"ManifestVersion": MANIFEST_VERSION}
    write_yaml(winget[f"{IDENTIFIER}.yaml"],
               {**head, "DefaultLocale": "en-US", "ManifestType": "version", **tail})
    write_yaml(winget[f"{IDENTIFIER}.installer.yaml"], {
        **head,
        "InstallerType": "msi",
        "Scope": "machine",
        # The MSI puts its folder on the system PATH; a new version upgrades
        # the installed one in place.
        "UpgradeBehavior": "install",
        "Commands": ["VarnelSha512"],
        "ReleaseDate": released,
        "AppsAndFeaturesEntries": [{
            "DisplayName": props["ProductName"],
            "Publisher": props["Manufacturer"],
            "DisplayVersion": v,
            "ProductCode": props["ProductCode"],
            "UpgradeCode": props["UpgradeCode"],
        }],
        "Installers": [{
            "Architecture": "x64",
            "InstallerUrl": msi_file.url,
            "InstallerSha256": contents.file_digest(msi, "sha256").hexdigest().upper(),
            "ProductCode": props["ProductCode"],
        }],
        "ManifestType": "installer", **tail})
    # (without a project page, no PublisherUrl or PackageUrl)
    locale = {**head, "PackageLocale": "en-US", "Publisher": props["Manufacturer"], "PublisherUrl": project_url,
              "PackageName": props["ProductName"], "PackageUrl": project_url, "Author": maintainer,
              "License": record["license"], "LicenseUrl": licence.url}
    locale = {key: value for key, value in locale.items() if value}
    locale.update({
        "ShortDescription": short,
        "Description": Literal(long + "\n"),
        "Moniker": "varnelsha512",
        "Tags": ["sha512", "base64", "hash", "checksum", "integrity"],
        "ReleaseNotes": Literal(release_notes(changelog, v)),
        "ManifestType": "defaultLocale", **tail})
    write_yaml(winget[f"{IDENTIFIER}.locale.en-US.yaml"], locale)

    # Scoop: the zip, its folder, the program; with an APT repository (a
    # signed release), checkver reads the newest version from it, as it stays
    # at one address; without one there is nothing that names the newest, so
    # neither checkver nor autoupdate.
    scoop = {
        "##": f"Maintainer: {maintainer}", "version": v, "description": short,
        # (without a project page, the address the releases are published at)
        "homepage": project_url or url,
        "license": {"identifier": record["license"], "url": licence.url},
        "architecture": {"64bit": {"url": zip_file.url, "hash": contents.file_digest(archive, "sha256").hexdigest()}},
        # (the zip's one folder is named as the zip: CPack's)
        "extract_dir": zip_file.path.removesuffix(".zip"),
        "bin": "VarnelSha512.exe",
    }
    if any(f.kind == "apt release" for f in files):
        # (Scoop's own $version stands for the version in the files' names)
        later = contents.declared("$version", True, url)
        later_zip = contents.one(later, "zip", "x64")
        scoop.update({
            # (the repository is published at the address's apt/, as in the folder)
            "checkver": {"url": url + next(f.path for f in files if f.kind == "apt index" and f.arch == "amd64"
                                           and f.path.endswith("/Packages")),
                         "regex": r"Version: ([\d.]+)"},
            "autoupdate": {
                "architecture": {"64bit": {"url": later_zip.url}},
                "hash": {"url": contents.one(later, "sha256 sums").url},
                "extract_dir": later_zip.path.removesuffix(".zip"),
            },
        })
    contents.write(os.path.join(folder, contents.one(files, "scoop manifest", "x64").path),
                   json.dumps(scoop, indent=4) + "\n")
