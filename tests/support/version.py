#!/usr/bin/python3
"""The project's version in a tree of it, changed for the tests that need
another one (an upgrade, a refused version), written once:

  version.py next VERSION                  VERSION with its last number raised
  version.py set TREE VERSION [--entry]    TREE/CMakeLists.txt's project() at
                                           VERSION; --entry: TREE/CHANGELOG with
                                           a top entry naming it too
"""
import re
import sys
import time

PROGRAM = "version"
PROJECT = re.compile(r"^(project\(Varnel VERSION )([0-9]+(?:\.[0-9]+)*)", re.M)


def next_version(version):
    parts = version.split(".")
    if not all(p.isdigit() for p in parts):
        raise ValueError(f"no version: {version!r}")
    return ".".join(parts[:-1] + [str(int(parts[-1]) + 1)])


def set_version(tree, version, entry):
    path = f"{tree}/CMakeLists.txt"
    with open(path, encoding="utf-8") as f:
        text = f.read()
    changed, count = PROJECT.subn(lambda m: m[1] + version, text)
    if count != 1:
        raise ValueError(f"{path} holds {count} project(Varnel VERSION ...) lines, not one")
    with open(path, "w", encoding="utf-8") as f:
        f.write(changed)
    if entry:
        path = f"{tree}/CHANGELOG"
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(f"varnelhash ({version}) unstable; urgency=medium\n\n  * A version for the tests.\n\n"
                    f" -- Tester <tester@example.invalid>  {time.strftime('%a, %d %b %Y %H:%M:%S +0000', time.gmtime())}\n\n" + text)


def main(argv):
    if len(argv) == 2 and argv[0] == "next":
        print(next_version(argv[1]))
    elif len(argv) in (3, 4) and argv[0] == "set" and argv[3:] in ([], ["--entry"]):
        set_version(argv[1], argv[2], argv[3:] == ["--entry"])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (OSError, ValueError) as error:
        sys.exit(f"{PROGRAM}: {error}")
