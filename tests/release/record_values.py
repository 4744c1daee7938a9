#!/usr/bin/python3
"""A release's shipped record (RELEASE.json) against the folder it describes,
for tests/release/sums.bash: it lists every file there, and no other, each
with the SHA-256 and SHA-512 hashlib finds, or none for the record itself
and the files that hold its own sums (SHA256SUMS, SHA512SUMS.sri) or sign
one that does; each .deb by the architecture dpkg-deb reads in it; each
address under DOWNLOAD_URL VERSION/ (none without one); the version,
commit, time and OpenSSL source those given. None of it is read from the
code that writes it (release/).

  record_values.py FOLDER VERSION COMMIT EPOCH OPENSSL_SOURCE [DOWNLOAD_URL]
"""
import base64
import hashlib
import json
import os
import subprocess
import sys

folder, version, commit, epoch, openssl_source, *url = sys.argv[1:]
url = url[0] if url else ""
problems = []


def check(ok, why):
    if not ok:
        problems.append(why)


def data(name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


record = json.loads(data("RELEASE.json"))
own = data("RELEASE.json")
own_sums = (hashlib.sha256(own).hexdigest(), hashlib.sha512(own).hexdigest(),
            base64.b64encode(hashlib.sha512(own).digest()).decode())


def holds_own_sums(name):
    return os.path.isfile(os.path.join(folder, name)) and any(s in data(name).decode("utf-8", "replace") for s in own_sums)


found = sorted(os.path.relpath(os.path.join(base, n), folder) for base, _, names in os.walk(folder) for n in names)
files = record.get("files", [])
check(sorted(f["path"] for f in files) == found, f"it lists {sorted(f['path'] for f in files)}, the folder holds {found}")
for f in files:
    name = f["path"]
    if not os.path.isfile(os.path.join(folder, name)):
        continue
    if f["sha256"] is None or f["sha512"] is None:
        check((f["sha256"], f["sha512"]) == (None, None) and
              (name == "RELEASE.json" or holds_own_sums(name) or name.endswith(".asc") and holds_own_sums(name[:-4])),
              f"{name}: no sums, though it neither is the record nor holds the record's sums")
    else:
        check(f["sha256"] == hashlib.sha256(data(name)).hexdigest(), f"{name}: the SHA-256 is not the file's")
        check(f["sha512"] == hashlib.sha512(data(name)).hexdigest(), f"{name}: the SHA-512 is not the file's")
    check(f["url"] == (f"{url}{version}/{name}" if url else None), f"{name}: the address {f['url']}")
    if name.endswith(".deb"):
        arch = subprocess.run(["dpkg-deb", "-f", os.path.join(folder, name), "Architecture"], check=True,
                              capture_output=True, text=True).stdout.strip()
        check(f["arch"] == arch, f"{name}: architecture {f['arch']}, dpkg-deb says {arch}")
given = {"version": version, "commit": commit, "epoch": int(epoch), "download_url": url}
check({k: record.get(k) for k in given} == given, f"the record says {[record.get(k) for k in given]}, not {given}")
check((record.get("openssl") or {}).get("source") == openssl_source,
      f"the record's OpenSSL source is {(record.get('openssl') or {}).get('source')}, not {openssl_source}")
for why in problems:
    print("record:", why, file=sys.stderr)
sys.exit(1 if problems else 0)
