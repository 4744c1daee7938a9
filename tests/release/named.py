#!/usr/bin/python3
"""The path of the one file of a kind (and architecture) that a release's
shipped record lists, for the release check's scripts (common.bash's named):

  named.py RELEASE.json KIND [ARCH]      (or "KIND ARCH" as one argument, the
                                          architecture its last word: "deb amd64")
"""
import json
import sys

ARCHITECTURES = ("amd64", "arm64", "x64")

record_path, kind, *arch = sys.argv[1:]
if not arch and kind.rsplit(" ", 1)[-1] in ARCHITECTURES:
    kind, arch = kind.rsplit(" ", 1)[0], [kind.rsplit(" ", 1)[1]]
with open(record_path, encoding="utf-8") as f:
    found = [file["path"] for file in json.load(f)["files"]
             if file["kind"] == kind and file["arch"] == (arch[0] if arch else None)]
if len(found) != 1:
    sys.exit(f"named: {record_path} lists {len(found)} files of kind {kind} {' '.join(arch)}, not one")
print(found[0])
