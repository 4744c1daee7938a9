#!/usr/bin/python3
"""Prints apt source lines for a Debian release from the archives this
machine's apt uses: the URIs, components and keys of the entries apt reads
(`apt-get indextargets`; files it ignores are left out as it leaves them),
with its own release's suites (bookworm, bookworm-updates,
bookworm-security) standing for the same suites of the wanted one. So a
machine behind a mirror uses that mirror, and no script names a host.

    scripts/apt-sources.py deb|deb-src SUITE   one line per archive and suite
    scripts/apt-sources.py --mirror [SUITE]    the main archive's URI alone

APT_CONFIG, as apt reads it, names another configuration (the tests' planted one).
"""

import platform
import re
import subprocess
import sys

from debian import deb822


def fail(message):
    sys.exit(f"apt-sources: {message}")


def targets():
    """apt's binary index targets: (repository URI, suite, component, where
    its entry is written), one per component, in apt's order."""
    # (--no-release-info: a machine that never ran apt-get update has no
    # Release files, and nothing here needs them)
    out = subprocess.run(["apt-get", "indextargets", "--no-release-info",
                          "--format", "$(TARGET_OF)\t$(REPO_URI)\t$(RELEASE)\t$(COMPONENT)\t$(SOURCESENTRY)"],
                         check=True, capture_output=True, text=True).stdout
    seen = {}
    for line in out.splitlines():
        kind, uri, suite, component, entry = line.split("\t")
        if kind == "deb":
            seen.setdefault((uri, suite, component, entry), None)
    return list(seen)


def signed_by(entry):
    """The Signed-By of the entry apt names as FILE:N: the Nth stanza of a
    .sources file, the Nth line of a one-line .list file."""
    path, _, number = entry.rpartition(":")
    number = int(number)
    with open(path, encoding="utf-8") as f:
        if path.endswith(".sources"):
            # (apt counts the stanzas that hold fields, as these are)
            stanzas = list(deb822.Deb822.iter_paragraphs(f, use_apt_pkg=False))
            value = stanzas[number - 1].get("Signed-By", "").strip()
            if "\n" in value:
                fail(f"{entry} gives its key inline, which a one-line source cannot carry")
            return value
        line = f.read().splitlines()[number - 1]
    options = re.match(r"\s*deb(?:-src)?\s+\[([^\]]*)\]", line)
    fields = dict(o.split("=", 1) for o in (options[1].split() if options else []) if "=" in o)
    return fields.get("signed-by", "")


def main(argv):
    if not argv or argv[0] not in ("deb", "deb-src", "--mirror"):
        fail("deb, deb-src or --mirror, then a suite")
    codename = platform.freedesktop_os_release().get("VERSION_CODENAME") or fail("no VERSION_CODENAME in /etc/os-release")
    kind, wanted = argv[0], argv[1] if len(argv) > 1 else codename
    # Only the machine's own release's suites: other entries (a vendor's) are left out.
    entries = {}  # (uri, suite, signed_by): components
    for uri, suite, component, entry in targets():
        if suite == codename or suite.startswith(codename + "-"):
            key = (uri, wanted + suite[len(codename):], signed_by(entry))
            entries.setdefault(key, []).append(component)
    if not entries:
        fail(f"no Debian {codename} entries in this machine's apt sources")
    if kind == "--mirror":
        mirror = next((uri for uri, suite, _ in entries if suite == wanted), None)
        print(mirror or fail(f"no entry of the main suite {codename} in this machine's apt sources"))
        return
    for (uri, suite, key), components in entries.items():
        options = f" [signed-by={key}]" if key else ""
        print(f"{kind}{options} {uri} {suite} {' '.join(dict.fromkeys(components))}")


if __name__ == "__main__":
    main(sys.argv[1:])
