#!/usr/bin/python3
"""Planted faults in a release's SPDX document, for tests/release/sbom.bash,
which holds sbom_values.py to refusing each: one wrong value of a kind the
check recomputes (a checksum, a licence that leaves out what a package
holds, a relationship the wrong way round, a version). Each is written as
FOLDER/NAME.spdx.json, its name saying what is wrong, with NAME.expect, the
words its refusal must hold. `resum` puts a
planted document's sums, in a copy of the release, where the files that
list the document (the record, the sums) held the real one's, so the check
meets the planted value and not a stale sum.

  sbom_planted.py SBOM FOLDER
  sbom_planted.py resum REAL PLANTED RELEASE
"""
import base64
import hashlib
import json
import os
import re
import sys


def by_file(doc, pattern):
    return [p for p in doc["packages"] if re.fullmatch(pattern, p.get("packageFileName", ""))]


def by_kind(doc, *kinds):
    """The packages of the release's files of those kinds ("deb amd64"; "deb"
    for every architecture), by the names the release's record beside the
    document gives them."""
    wanted = {tuple(k.split()) for k in kinds}
    names = {f["path"] for f in RECORD["files"] if (f["kind"],) in wanted or (f["kind"], f["arch"]) in wanted}
    return [p for p in doc["packages"] if p.get("packageFileName") in names]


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


def reverse_generated_from(doc, kind):
    ids = {p["SPDXID"] for p in by_kind(doc, kind)}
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


PLANTED = {
    "deb-sha512-zeros": lambda d: set_checksum(by_kind(d, "deb amd64"), "SHA512", "0" * 128),
    "zip-sha256-of-the-msi": lambda d: set_checksum(by_kind(d, "zip"), "SHA256",
                                                     by_kind(d, "msi")[0]["checksums"][0]["checksumValue"]),
    "exe-sha512-zeros": lambda d: set_checksum(by_file(d, r"VarnelSha512\.exe"), "SHA512", "0" * 128),
    "deb-without-gcc-exception": lambda d: set_licence(by_kind(d, "deb", "apt deb"),
                                                       lambda e: re.sub(r" AND GPL-3\.0[^ ]* WITH GCC-exception-3\.1", "", e)),
    "zip-without-apache": lambda d: set_licence(by_kind(d, "zip"), without("Apache-2.0")),
    "msi-without-apache": lambda d: set_licence(by_kind(d, "msi"), without("Apache-2.0")),
    "msi-concluded-without-apache": lambda d: set_licence(by_kind(d, "msi"), without("Apache-2.0"), ["licenseConcluded"]),
    "deb-generated-from-reversed": lambda d: reverse_generated_from(d, "deb"),
    "exe-generated-from-nothing": lambda d: drop_relationship(d, "VarnelSha512.exe", "GENERATED_FROM"),
    "openssl-tarball-debian-version": debian_version_for_tarball,
}


def sums(path):
    with open(path, "rb") as f:
        data = f.read()
    return (hashlib.sha256(data).hexdigest(), hashlib.sha512(data).hexdigest(),
            base64.b64encode(hashlib.sha512(data).digest()).decode())


def resum(real, planted, release):
    pairs = list(zip(sums(real), sums(planted)))
    for name in os.listdir(release):
        path = os.path.join(release, name)
        if name.endswith(".asc") or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        changed = data
        for old, new in pairs:
            changed = changed.replace(old.encode(), new.encode())
        if changed != data:
            with open(path, "wb") as f:
                f.write(changed)

EXPECTED = {
    "deb-sha512-zeros": "SHA512",
    "zip-sha256-of-the-msi": "SHA256",
    "exe-sha512-zeros": "VarnelSha512.exe",
    "deb-without-gcc-exception": "GCC-exception",
    "zip-without-apache": "Apache-2.0",
    "msi-without-apache": "Apache-2.0",
    "msi-concluded-without-apache": "licenseConcluded",
    "deb-generated-from-reversed": "GENERATED_FROM",
    "exe-generated-from-nothing": "GENERATED_FROM",
    "openssl-tarball-debian-version": "named version",
}


RECORD = None


def main(sbom, folder):
    global RECORD
    with open(os.path.join(os.path.dirname(sbom), "RELEASE.json"), encoding="utf-8") as f:
        RECORD = json.load(f)
    for name, plant in PLANTED.items():
        with open(sbom, encoding="utf-8") as f:
            doc = json.load(f)
        before = json.dumps(doc)
        plant(doc)
        if json.dumps(doc) == before:
            sys.exit(f"sbom_planted: the fault {name} changes nothing in '{sbom}': the document is no longer of that form")
        with open(os.path.join(folder, f"{name}.spdx.json"), "w", encoding="utf-8") as f:
            json.dump(doc, f, indent=2)
        # (the words the refusal must hold, so it is refused for this fault)
        with open(os.path.join(folder, f"{name}.expect"), "w", encoding="utf-8") as f:
            f.write(EXPECTED[name] + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "resum":
        resum(*sys.argv[2:])
    else:
        main(*sys.argv[1:])
