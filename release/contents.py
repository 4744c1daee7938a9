#!/usr/bin/python3
"""What a release holds, declared once: each file's path in the release
folder, its kind, its architecture and where it is downloaded from; and the
record of the facts a release was made from (release/release.bash writes it
with `record`), from which the SPDX document (sbom.py), the manifests
(manifests.py) and VERIFY.txt (verify.py) are made. The sums and the listing
of the folder are made here, from the same list, which the folder must
match: a file missing, or one the list does not declare, stops the release.

  contents.py path --version V [--signed] [--download-url URL] KIND [ARCH]
  contents.py record OUTPUT --version V --commit C --epoch E ... (see record_main)
  contents.py sums --record FILE --folder DIR --varnelhash PROGRAM
  contents.py check --record FILE --folder DIR     the folder holds the files declared, and no other
  contents.py listing --record FILE --folder DIR   each one's mode, size, time and path
  contents.py paths --record FILE [FOLDER]         the paths declared (in FOLDER)
"""
import argparse
import base64
import collections
import datetime
import hashlib
import json
import os
import stat
import subprocess
import sys

# The kinds of file, and what each is: what the SPDX document says it is for
# (None: the document does not describe it), and which sums list it.
Kind = collections.namedtuple("Kind", "purpose in_sri in_sha256")
KINDS = {
    "source tarball": Kind("SOURCE", True, True),
    "licence": Kind("FILE", True, True),
    "deb": Kind("INSTALL", True, True),
    "zip": Kind("ARCHIVE", True, True),
    "msi": Kind("INSTALL", True, True),
    "openpgp key": Kind(None, True, True),
    "apt deb": Kind("INSTALL", True, True),
    "apt index": Kind("OTHER", True, True),
    "apt release": Kind("OTHER", True, True),
    "apt signature": Kind("OTHER", True, True),
    "apt keyring": Kind("OTHER", True, True),
    "apt sources": Kind("OTHER", True, True),
    "winget manifest": Kind("OTHER", True, True),
    "scoop manifest": Kind("OTHER", True, True),
    "spdx": Kind(None, True, True),
    "verify": Kind(None, True, True),
    "sri sums": Kind(None, False, True),
    "sha256 sums": Kind(None, False, False),
    "signature": Kind(None, False, False),
}
DEB_ARCHITECTURES = ("amd64", "arm64")
WINGET_IDENTIFIER = "Varnel.VarnelSha512"

File = collections.namedtuple("File", "path kind arch url")


class Refused(Exception):
    pass


def declared(version, signed, download_url):
    """The release's files, in the order they are made. signed: with an
    OpenPGP key (the signature, the key, the APT repository); download_url:
    where the files are published ('' for nowhere: no manifests)."""
    v = version
    rows = [(f"varnelhash-{v}.tar.gz", "source tarball", None),
            ("LICENSE", "licence", None)]
    if signed:
        rows.append(("varnelhash-signing-key.asc", "openpgp key", None))
    rows += [(f"varnelhash_{v}_{arch}.deb", "deb", arch) for arch in DEB_ARCHITECTURES]
    rows += [(f"VarnelSha512-{v}-x64.msi", "msi", "x64"), (f"VarnelSha512-{v}-x64.zip", "zip", "x64")]
    # The APT repository (release/apt.bash): signed, so only with a key.
    if signed:
        rows += [(f"apt/pool/main/v/varnelhash/varnelhash_{v}_{arch}.deb", "apt deb", arch)
                 for arch in DEB_ARCHITECTURES]
        for arch in DEB_ARCHITECTURES:
            rows += [(f"apt/dists/stable/main/binary-{arch}/Packages{end}", "apt index", arch)
                     for end in ("", ".gz", ".xz")]
        rows += [("apt/dists/stable/Release", "apt release", None),
                 ("apt/dists/stable/InRelease", "apt signature", None),
                 ("apt/dists/stable/Release.gpg", "apt signature", None),
                 ("apt/varnelhash.gpg", "apt keyring", None)]
        if download_url:
            rows.append(("apt/varnelhash.sources", "apt sources", None))
    # The winget and Scoop manifests (release/manifests.py) name the
    # address, so only with one.
    if download_url:
        winget = f"winget/manifests/v/Varnel/VarnelSha512/{v}"
        rows += [(f"{winget}/{WINGET_IDENTIFIER}{end}.yaml", "winget manifest", "x64")
                 for end in ("", ".installer", ".locale.en-US")]
        rows.append(("scoop/varnelsha512.json", "scoop manifest", "x64"))
    rows += [(f"varnelhash-{v}.spdx.json", "spdx", None), ("VERIFY.txt", "verify", None),
             ("SHA512SUMS.sri", "sri sums", None), ("SHA256SUMS", "sha256 sums", None)]
    if signed:
        rows.append(("SHA256SUMS.asc", "signature", None))
    return checked([File(path, kind, arch, f"{download_url}{v}/{path}" if download_url else None)
                    for path, kind, arch in rows])


def checked(files):
    """A list whose every file is declared once, by a path within the
    folder, of a known kind."""
    seen = set()
    for f in files:
        if f.kind not in KINDS:
            raise Refused(f"{f.path} is of no known kind: {f.kind}")
        parts = f.path.split("/")
        if f.path.startswith("/") or any(p in ("", ".", "..") for p in parts):
            raise Refused(f"{f.path} is no path within the release folder")
        if f.path in seen:
            raise Refused(f"{f.path} is declared twice")
        seen.add(f.path)
    return files


def of_record(record):
    return declared(record["version"], bool(record["openpgp"]), record["download_url"])


def one(files, kind, arch=None):
    """The one file of a kind (and architecture)."""
    found = [f for f in files if f.kind == kind and f.arch == arch]
    if len(found) != 1:
        raise Refused(f"the release declares {len(found)} files of kind {kind}{f' for {arch}' if arch else ''}, not one")
    return found[0]


def in_folder(folder):
    """Every file under the folder (anything else there is refused), by its
    path relative to it."""
    found = []
    for base, dirs, names in os.walk(folder):
        for name in dirs + names:
            path = os.path.join(base, name)
            if os.path.islink(path) or not (os.path.isdir(path) or os.path.isfile(path)):
                raise Refused(f"{os.path.relpath(path, folder)} is neither a file nor a folder")
        found += [os.path.relpath(os.path.join(base, n), folder) for n in names]
    return sorted(found)


def match(files, folder, unmade=()):
    """The folder holds every declared file (but those of the kinds not made
    yet) and nothing else."""
    expected = {f.path for f in files if f.kind not in unmade}
    found = set(in_folder(folder))
    problems = []
    if expected - found:
        problems.append(f"{folder} lacks {sorted(expected - found)}")
    if found - expected:
        problems.append(f"{folder} holds files the release does not declare: {sorted(found - expected)}")
    if problems:
        raise Refused("; ".join(problems))


def ordered(files):
    # (by name, in bytes: the order sort gives in the C locale)
    return sorted(files, key=lambda f: f.path.encode())


def file_digest(path, algorithm):
    """hashlib's digest of a file's bytes (its .hexdigest(), .digest())."""
    with open(path, "rb") as data:
        return hashlib.file_digest(data, algorithm)


def sri_lines(files, folder, varnelhash):
    """SHA512SUMS.sri: each file it lists, its SHA-512 by this release's
    VarnelHash, which must be hashlib's."""
    lines = []
    for f in ordered(x for x in files if KINDS[x.kind].in_sri):
        path = os.path.join(folder, f.path)
        done = subprocess.run([varnelhash, path], capture_output=True, text=True)
        if done.returncode != 0:
            raise Refused(f"VarnelHash failed on {f.path} ({done.returncode}): {done.stderr.strip()}")
        ours = done.stdout.rstrip("\n")
        theirs = base64.b64encode(file_digest(path, "sha512").digest()).decode()
        if ours != theirs:
            raise Refused(f"VarnelHash says {ours} for {f.path}, hashlib says {theirs}")
        lines.append(f"sha512-{ours}  {f.path}\n")
    return "".join(lines)


def sha256_lines(files, folder):
    lines = []
    for f in ordered(x for x in files if KINDS[x.kind].in_sha256):
        lines.append(f"{file_digest(os.path.join(folder, f.path), 'sha256').hexdigest()}  {f.path}\n")
    return "".join(lines)


def write(path, text):
    with open(path + ".part", "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(path + ".part", path)


def sums(files, folder, varnelhash):
    """Writes SHA512SUMS.sri, then SHA256SUMS (which lists it too), into a
    folder that holds every other file but the signature."""
    match(files, folder, unmade=("sri sums", "sha256 sums", "signature"))
    write(os.path.join(folder, one(files, "sri sums").path), sri_lines(files, folder, varnelhash))
    write(os.path.join(folder, one(files, "sha256 sums").path), sha256_lines(files, folder))


def listing(files, folder):
    """The folder as made: each file's mode, size, time and path."""
    match(files, folder)
    lines = []
    for f in ordered(files):
        s = os.stat(os.path.join(folder, f.path))
        when = datetime.datetime.fromtimestamp(s.st_mtime, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M")
        lines.append(f"{stat.filemode(s.st_mode)} {s.st_size:10d} {when} {f.path}\n")
    return "".join(lines)


def record_main(argv):
    """The facts a release is made from, as release/release.bash found them."""
    ap = argparse.ArgumentParser(prog="contents.py record")
    ap.add_argument("output")
    for name in ("version", "commit", "epoch", "project-url", "download-url", "maintainer", "license",
                 "openssl-upstream", "openssl-source", "openssl-tarball", "openssl-tarball-sha256",
                 "openssl-suite", "openssl-series", "libcrypto-dll"):
        ap.add_argument("--" + name, required=True)
    ap.add_argument("--maintainer-given", action="store_true", help="VARNEL_MAINTAINER was set")
    ap.add_argument("--openssl-newer", nargs="*", default=[], help="newer sources the archive lists")
    ap.add_argument("--openpgp-fingerprint", default="", help="the OpenPGP key's, when signed")
    ap.add_argument("--openpgp-passphrase", action="store_true", help="the key came with a passphrase file")
    ap.add_argument("--authenticode-time", default="", help="the Authenticode signing time, when signed")
    a = ap.parse_args(argv)
    record = {
        "version": a.version, "commit": a.commit, "epoch": int(a.epoch),
        "project_url": a.project_url, "download_url": a.download_url,
        "maintainer": a.maintainer, "maintainer_given": a.maintainer_given, "license": a.license,
        "openpgp": {"fingerprint": a.openpgp_fingerprint, "passphrase": a.openpgp_passphrase}
        if a.openpgp_fingerprint else None,
        "authenticode": {"signing_time": int(a.authenticode_time)} if a.authenticode_time else None,
        "openssl": {"upstream": a.openssl_upstream, "source": a.openssl_source, "tarball": a.openssl_tarball,
                    "tarball_sha256": a.openssl_tarball_sha256, "suite": a.openssl_suite,
                    "series": a.openssl_series, "newer": a.openssl_newer},
        "libcrypto_dll": a.libcrypto_dll,
    }
    if a.download_url and not a.download_url.endswith("/"):
        raise Refused(f"the download address {a.download_url} does not end in /")
    of_record(record)
    with open(a.output, "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2)
        f.write("\n")


def read_record(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def main(argv):
    if argv[:1] == ["record"]:
        return record_main(argv[1:])
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="command", required=True)
    path = sub.add_parser("path", help="the path of the one file of KIND (and ARCH)")
    path.add_argument("--version", required=True)
    path.add_argument("--signed", action="store_true")
    path.add_argument("--download-url", default="")
    path.add_argument("kind")
    path.add_argument("arch", nargs="?")
    for name in ("sums", "check", "listing", "paths"):
        p = sub.add_parser(name)
        p.add_argument("--record", required=True)
        if name == "paths":
            p.add_argument("under", nargs="?")
        else:
            p.add_argument("--folder", required=True)
        if name == "sums":
            p.add_argument("--varnelhash", required=True)
    a = ap.parse_args(argv)
    if a.command == "path":
        print(one(declared(a.version, a.signed, a.download_url), a.kind, a.arch).path)
        return
    files = of_record(read_record(a.record))
    if a.command == "sums":
        sums(files, a.folder, a.varnelhash)
    elif a.command == "check":
        match(files, a.folder)
    elif a.command == "listing":
        sys.stdout.write(listing(files, a.folder))
    else:
        for f in ordered(files):
            if not a.under or f.path.startswith(a.under.rstrip("/") + "/"):
                print(f.path)


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except (Refused, OSError, ValueError, KeyError) as error:
        sys.exit(f"release-contents: {error}")
