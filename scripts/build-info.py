#!/usr/bin/python3
"""Prints one fact of a build, as the build recorded it: a field of a build
folder's build-info.json (CMake writes it at configure time), or of a JSON
record named by its path (the libcrypto cache's build.json).

  scripts/build-info.py BUILD_DIR FIELD     e.g. build/release version
  scripts/build-info.py FILE.json FIELD     e.g. CACHE/openssl-mingw64/build.json debian_source_version

FIELD is a key, or keys joined by dots for a nested one
(libcrypto.tarball_sha256, runtime.parts.libstdc++.package). A string is
printed as it is, a number as written, null (unknown) as an empty line, a
list or an object as one line of JSON. Exit status 1, with one line on
stderr, when the record or the field is missing or unreadable. It reads the
record with build_record.py, which the Python scripts import."""
import json
import sys

import build_record

PROGRAM = "build-info"


def fail(what, path, reason):
    print(f"{PROGRAM}: {what} '{path}': {reason}", file=sys.stderr)
    sys.exit(1)


def main():
    if len(sys.argv) != 3:
        print(f"usage: {PROGRAM} BUILD_DIR|FILE.json FIELD", file=sys.stderr)
        return 2
    where, field = sys.argv[1:]
    try:
        path, value = build_record.read(where)
    except build_record.Unreadable as error:
        fail("cannot read", error.path, error.reason)
    try:
        value = build_record.field(value, field)
    except KeyError as error:
        fail(f"no field {field} in", path, f"no key '{error.args[0]}'")
    if value is None:
        print()
    elif isinstance(value, str):
        print(value)
    else:
        print(json.dumps(value, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
