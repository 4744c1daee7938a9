"""What a release holds, declared once in a table, and its record
(RELEASE.json, which ships: the facts it was made from, with every file's
kind, architecture, address and sums), which the SPDX document, the
manifests and VERIFY.txt are made from; the sums."""
import collections
import hashlib
import json
import os
import subprocess

# When a file is made: with every release, with an OpenPGP key (signed),
# with a download address (address), or only with both.
ALWAYS, SIGNED, ADDRESS, SIGNED_ADDRESS = (), ("signed",), ("address",), ("signed", "address")
WINGET = "winget/manifests/v/Varnel/VarnelSha512/{v}/Varnel.VarnelSha512"
APT_INDEX = "apt/dists/stable/main/binary-{arch}/Packages"
# Every file of a release, in the order it is made: its path ({v} the
# version), kind, architecture and when it is made.
TABLE = [
    ("varnelhash-{v}.tar.gz", "source tarball", None, ALWAYS),
    ("LICENSE", "licence", None, ALWAYS),
    ("varnelhash-signing-key.asc", "openpgp key", None, SIGNED),
    ("varnelhash_{v}_amd64.deb", "deb", "amd64", ALWAYS),
    ("varnelhash_{v}_arm64.deb", "deb", "arm64", ALWAYS),
    ("VarnelSha512-{v}-x64.msi", "msi", "x64", ALWAYS),
    ("VarnelSha512-{v}-x64.zip", "zip", "x64", ALWAYS),
    # the APT repository (release/apt.bash): signed, so only with a key
    ("apt/pool/main/v/varnelhash/varnelhash_{v}_amd64.deb", "apt deb", "amd64", SIGNED),
    ("apt/pool/main/v/varnelhash/varnelhash_{v}_arm64.deb", "apt deb", "arm64", SIGNED),
    *((APT_INDEX.format(arch=arch) + packed, "apt index", arch, SIGNED)
      for arch in ("amd64", "arm64") for packed in ("", ".gz", ".xz")),
    ("apt/dists/stable/Release", "apt release", None, SIGNED),
    ("apt/dists/stable/InRelease", "apt signature", None, SIGNED),
    ("apt/dists/stable/Release.gpg", "apt signature", None, SIGNED),
    ("apt/varnelhash.gpg", "apt keyring", None, SIGNED),
    ("apt/varnelhash.sources", "apt sources", None, SIGNED_ADDRESS),
    # the winget and Scoop manifests (release/manifests.py) name the address
    (WINGET + ".yaml", "winget manifest", "x64", ADDRESS),
    (WINGET + ".installer.yaml", "winget manifest", "x64", ADDRESS),
    (WINGET + ".locale.en-US.yaml", "winget manifest", "x64", ADDRESS),
    ("scoop/varnelsha512.json", "scoop manifest", "x64", ADDRESS),
    ("VERIFY.txt", "verify", None, ALWAYS),
    ("varnelhash-{v}.spdx.json", "spdx", None, ALWAYS),
    ("RELEASE.json", "record", None, ALWAYS),
    ("SHA512SUMS.sri", "sri sums", None, ALWAYS),
    ("SHA256SUMS", "sha256 sums", None, ALWAYS),
    ("SHA256SUMS.asc", "signature", None, SIGNED),
]
# What the SPDX document says each kind of file is for (None: the document
# itself; OTHER for a kind not named), and the kinds each sums file leaves
# out (itself and what is made after it).
PURPOSES = {"source tarball": "SOURCE", "licence": "FILE", "deb": "INSTALL", "zip": "ARCHIVE", "msi": "INSTALL",
            "apt deb": "INSTALL", "verify": "FILE", "spdx": None, "record": "FILE"}
NOT_IN_SRI = ("sri sums", "sha256 sums", "signature")
NOT_IN_SHA256 = ("sha256 sums", "signature")
DEB_ARCHITECTURES = ("amd64", "arm64")

File = collections.namedtuple("File", "path kind arch url")


class Refused(Exception):
    pass


def run(*command):
    """A command's standard output; its failure stops the release."""
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise Refused(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()[-2000:]}")
    return done.stdout.strip()


def declared(version, signed, download_url):
    """The release's files, in the order they are made. signed: with an
    OpenPGP key; download_url: where the files are published ('' for
    nowhere)."""
    have = {"signed": signed, "address": bool(download_url)}
    return [File(path.format(v=version), kind, arch,
                 f"{download_url}{version}/{path.format(v=version)}" if download_url else None)
            for path, kind, arch, when in TABLE if all(have[c] for c in when)]


def of_record(record):
    return declared(record["version"], bool(record["openpgp"]), record["download_url"])


def one(files, kind, arch=None):
    """The file of a kind (and architecture), one that TABLE declares once."""
    return next(f for f in files if f.kind == kind and f.arch == arch)


def ordered(files):
    # (by name, in bytes: the order sort gives in the C locale)
    return sorted(files, key=lambda f: f.path.encode())


def file_digest(path, algorithm):
    """hashlib's digest of a file's bytes (its .hexdigest(), .digest())."""
    with open(path, "rb") as data:
        return hashlib.file_digest(data, algorithm)


def with_sums(record, folder):
    """The record with its files: each one's kind, architecture, address,
    and SHA-256 and SHA-512 when it is made already (null for the record
    itself and the files made after it)."""
    listed = []
    for f in of_record(record):
        path = os.path.join(folder, f.path)
        made = os.path.isfile(path)
        listed.append({"path": f.path, "kind": f.kind, "arch": f.arch, "url": f.url,
                       "sha256": file_digest(path, "sha256").hexdigest() if made else None,
                       "sha512": file_digest(path, "sha512").hexdigest() if made else None})
    return {**record, "files": listed}


def write(path, text):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path + ".part", "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(path + ".part", path)


def write_json(path, value):
    write(path, json.dumps(value, indent=2, ensure_ascii=False) + "\n")


def sums(files, folder, varnelhash):
    """Writes SHA512SUMS.sri, each file's SHA-512 by this release's own
    VarnelHash, then SHA256SUMS (which lists it too)."""
    write(os.path.join(folder, one(files, "sri sums").path), "".join(
        f"sha512-{run(varnelhash, os.path.join(folder, f.path))}  {f.path}\n"
        for f in ordered(x for x in files if x.kind not in NOT_IN_SRI)))
    write(os.path.join(folder, one(files, "sha256 sums").path), "".join(
        f"{file_digest(os.path.join(folder, f.path), 'sha256').hexdigest()}  {f.path}\n"
        for f in ordered(x for x in files if x.kind not in NOT_IN_SHA256)))
