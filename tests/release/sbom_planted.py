#!/usr/bin/python3
"""Planted faults in a release's SPDX document, for tests/release/sbom.bash,
which holds sbom_values.py to refusing each: one wrong value of a kind the
check recomputes (a checksum, a licence that leaves out what a package
holds, a relationship the wrong way round, a version). Each is written as
FOLDER/NAME.spdx.json, its name saying what is wrong.

  sbom_planted.py SBOM FOLDER
"""
import json
import os
import re
import sys


def by_file(doc, pattern):
    return [p for p in doc["packages"] if re.fullmatch(pattern, p.get("packageFileName", ""))]


def set_checksum(packages, algorithm, value):
    for p in packages:
        for c in p["checksums"]:
            if c["algorithm"] == algorithm:
                c["checksumValue"] = value


def set_licence(packages, change, fields=("licenseDeclared", "licenseConcluded")):
    for p in packages:
        for field in fields:
            p[field] = change(p[field])


def without(term):
    return lambda expression: " AND ".join(t for t in expression.split(" AND ") if t != term)


def reverse_generated_from(doc, pattern):
    ids = {p["SPDXID"] for p in by_file(doc, pattern)}
    for r in doc["relationships"]:
        if r["relationshipType"] == "GENERATED_FROM" and r["spdxElementId"] in ids:
            r["spdxElementId"], r["relatedSpdxElement"] = r["relatedSpdxElement"], r["spdxElementId"]


def drop_relationship(doc, name, kind):
    ids = {p["SPDXID"] for p in doc["packages"] if p["name"] == name}
    doc["relationships"] = [r for r in doc["relationships"]
                            if not (r["relationshipType"] == kind and r["spdxElementId"] in ids)]


def debian_version_for_tarball(doc):
    for p in by_file(doc, r"openssl_.*\.orig\.tar\..*"):
        p["versionInfo"] = re.search(r"Debian source package openssl (\S+)", p["comment"]).group(1)


DEB, ZIP, MSI = r"varnelhash_[^/]*_amd64\.deb", r"VarnelSha512-[^/]*\.zip", r"VarnelSha512-[^/]*\.msi"
PLANTED = {
    "deb-sha512-zeros": lambda d: set_checksum(by_file(d, DEB), "SHA512", "0" * 128),
    "zip-sha256-of-the-msi": lambda d: set_checksum(by_file(d, ZIP), "SHA256",
                                                     by_file(d, MSI)[0]["checksums"][0]["checksumValue"]),
    "exe-sha512-zeros": lambda d: set_checksum(by_file(d, r"VarnelSha512\.exe"), "SHA512", "0" * 128),
    "deb-without-gcc-exception": lambda d: set_licence(by_file(d, r"varnelhash_.*\.deb"),
                                                       lambda e: re.sub(r" AND GPL-3\.0[^ ]* WITH GCC-exception-3\.1", "", e)),
    "zip-without-apache": lambda d: set_licence(by_file(d, ZIP), without("Apache-2.0")),
    "msi-without-apache": lambda d: set_licence(by_file(d, MSI), without("Apache-2.0")),
    "msi-concluded-without-apache": lambda d: set_licence(by_file(d, MSI), without("Apache-2.0"), ["licenseConcluded"]),
    "deb-generated-from-reversed": lambda d: reverse_generated_from(d, r"varnelhash_.*\.deb"),
    "exe-generated-from-nothing": lambda d: drop_relationship(d, "VarnelSha512.exe", "GENERATED_FROM"),
    "openssl-tarball-debian-version": debian_version_for_tarball,
}


def main(sbom, folder):
    for name, plant in PLANTED.items():
        with open(sbom, encoding="utf-8") as f:
            doc = json.load(f)
        before = json.dumps(doc)
        plant(doc)
        if json.dumps(doc) == before:
            sys.exit(f"sbom_planted: the fault {name} changes nothing in '{sbom}': the document is no longer of that form")
        with open(os.path.join(folder, f"{name}.spdx.json"), "w", encoding="utf-8") as f:
            json.dump(doc, f, indent=2)


if __name__ == "__main__":
    main(*sys.argv[1:])
