#!/usr/bin/python3
"""Reads a machine-readable Debian copyright file (DEP-5) with Debian's
python3-debian, for the checks; it fails on a file that is not one.

    dep5.py FILE licence PATH    the licence of the Files paragraph that covers PATH
"""

import sys

from debian import copyright


def read(name):
    with open(name, encoding="utf-8") as stream:
        try:
            parsed = copyright.Copyright(stream, strict=True)
        except (copyright.NotMachineReadableError, copyright.MachineReadableFormatError, ValueError) as error:
            sys.exit(f"dep5: {name} is not a machine-readable copyright file: {error}")
    if not parsed.header.known_format():
        sys.exit(f"dep5: {name} is of format {parsed.header.format}, not the machine-readable 1.0")
    return parsed


def main(argv):
    match argv:
        case [name, "licence", path]:
            paragraph = read(name).find_files_paragraph(path)
            if paragraph is None:
                sys.exit(f"dep5: no Files paragraph of {name} covers {path}")
            print(paragraph.license.synopsis)
        case _:
            sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
