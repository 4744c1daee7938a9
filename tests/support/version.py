#!/usr/bin/python3
"""The project's version in a tree of it, changed for the tests that need
another one (an upgrade, a refused version), written once:

  version.py next VERSION        VERSION with its last number raised
  version.py set TREE VERSION    TREE/CMakeLists.txt's project() at VERSION
"""
import re
import sys

PROJECT = re.compile(r"^(project\(Varnel VERSION )([0-9]+(?:\.[0-9]+)*)", re.M)


def next_version(version):
    parts = version.split(".")
    if not all(p.isdigit() for p in parts):
        raise ValueError(f"no version: {version!r}")
    return ".".join(parts[:-1] + [str(int(parts[-1]) + 1)])


def set_version(tree, version):
    path = f"{tree}/CMakeLists.txt"
    with open(path, encoding="utf-8") as f:
        text = f.read()
    changed, count = PROJECT.subn(lambda m: m[1] + version, text)
    if count != 1:
        raise ValueError(f"{path} holds {count} project(Varnel VERSION ...) lines, not one")
    with open(path, "w", encoding="utf-8") as f:
        f.write(changed)


def main(argv):
    match argv:
        case ["next", version]:
            print(next_version(version))
        case ["set", tree, version]:
            set_version(tree, version)
        case _:
            print(__doc__, file=sys.stderr)
            return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (OSError, ValueError) as error:
        sys.exit(f"version: {error}")
