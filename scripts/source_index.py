"""Reads a Debian source index (Sources paragraphs, as `apt-cache showsrc`
prints them), for one package's versions; as a program,
from standard input:

    scripts/source_index.py versions SERIES        the versions of upstream
                                                   SERIES (3.5), newest first
    scripts/source_index.py newer VERSION SERIES   those newer than VERSION,
                                                   oldest first
"""

import sys

from debian import deb822
from debian.debian_support import Version


def paragraphs(stream):
    return list(deb822.Sources.iter_paragraphs(stream, use_apt_pkg=False))


def versions(sources, series):
    """The distinct versions whose upstream part is of SERIES, newest first."""
    found = {Version(p["Version"]) for p in sources if "Version" in p}
    return sorted((v for v in found if v.upstream_version.startswith(series + ".")), reverse=True)



def newer(sources, version, series):
    """The versions of SERIES newer than VERSION, oldest first."""
    return [v for v in reversed(versions(sources, series)) if v > Version(version)]


def main(argv):
    sources = paragraphs(sys.stdin)
    match argv:
        case ["versions", series]:
            for v in versions(sources, series):
                print(v)
        case ["newer", version, series]:
            for v in newer(sources, version, series):
                print(v)
        case _:
            sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
