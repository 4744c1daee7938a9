#!/usr/bin/env bash
# Prints apt source lines for a Debian release from the archives this
# machine's apt already uses: the URIs and keys of its Debian entries, with
# its own release's suites (bookworm, bookworm-updates, bookworm-security)
# standing for the same suites of the wanted one. So a machine behind a
# mirror uses that mirror, and no script names a host.
#
#   scripts/apt-sources.bash deb|deb-src SUITE   one line per archive and suite
#   scripts/apt-sources.bash --mirror            the main archive's URI alone
set -euo pipefail
. /etc/os-release
codename=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
exec /usr/bin/python3 - "$codename" "${1:?deb, deb-src or --mirror}" "${2:-$codename}" <<'PY'
import glob, re, sys

codename, kind, wanted = sys.argv[1:4]
entries = []  # (uri, suite, signed_by)
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    with open(path) as f:
        for stanza in re.split(r"\n\s*\n", f.read()):
            fields, key = {}, None
            for line in stanza.splitlines():
                if line.startswith("#") or not line.strip():
                    continue
                if line[0].isspace() and key:
                    fields[key] += " " + line.strip()
                    continue
                key, _, value = line.partition(":")
                key = key.strip().lower()
                fields[key] = value.strip()
            if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes").lower() == "no":
                continue
            for uri in fields.get("uris", "").split():
                for suite in fields.get("suites", "").split():
                    entries.append((uri, suite, fields.get("signed-by", "")))
for path in ["/etc/apt/sources.list", *sorted(glob.glob("/etc/apt/sources.list.d/*.list"))]:
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        match = re.match(r"\s*deb\s+(\[(?P<opts>[^\]]*)\]\s+)?(?P<uri>\S+)\s+(?P<suite>\S+)", line)
        if match:
            opts = dict(o.split("=", 1) for o in (match["opts"] or "").split() if "=" in o)
            entries.append((match["uri"], match["suite"], opts.get("signed-by", "")))
# Only the machine's own release's suites: other entries (a vendor's) are left out.
entries = [(uri, wanted + suite[len(codename):], signed_by) for uri, suite, signed_by in entries
           if suite == codename or suite.startswith(codename + "-")]
if not entries:
    sys.exit(f"apt-sources: no Debian {codename} entries in this machine's apt sources")
if kind == "--mirror":
    print(next(uri for uri, suite, _ in entries if suite == wanted))
    sys.exit()
seen = set()
for entry in entries:
    if entry not in seen:
        seen.add(entry)
        uri, suite, signed_by = entry
        options = f" [signed-by={signed_by}]" if signed_by else ""
        print(f"{kind}{options} {uri} {suite} main")
PY
