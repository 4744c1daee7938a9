"""release make: the release's files, from the records of the three builds
release/release.bash made in SOURCE/build/, its source tarball
(STAGED/source.tar.gz) and the settings release/settings.py checked
(STAGED/settings.json; for a signed release, the OpenPGP key in GNUPGHOME).
The files are made in STAGED/out, under the names release/contents.py's
table gives, then copied into FOLDER.

  python3 -m release make SOURCE STAGED FOLDER
"""
import glob
import json
import os
import platform
import shutil
import struct
import subprocess
import sys
import zipfile

import pefile
from asn1crypto import cms  # python3-asn1crypto

from release import contents, manifests, sbom, verify
from scripts import build_record, source_index
from scripts.build_record import known

PRESETS = ("release", "arm64", "windows")


def say(message):
    print(f"release: {message}", flush=True)


def openssl_facts(windows, source, staged):
    """The OpenSSL source the Windows libcrypto was built from and its
    tarball's SHA-256, as the windows build records them; the newer sources
    of its series the archive's source index lists, and those of them whose
    files the archive serves (an index can list sources its pool does not
    serve, which windows-build/libcrypto.bash --refresh passes over)."""
    version, series, suite = (known(windows, f"libcrypto.{k}") for k in ("debian_source_version", "series", "source_suite"))
    sandbox = os.path.join(staged, "apt")
    # (an apt of the release's own, scripts/lib.bash's)
    contents.run("bash", "-c", '. "$1" && apt_sandbox "$2" "$3"', "-", os.path.join(source, "scripts", "lib.bash"), sandbox, suite)
    apt = ("-c", os.path.join(sandbox, "apt.conf"))
    contents.run("apt-get", *apt, "update", "-qq")
    shown = subprocess.run(["apt-cache", *apt, "showsrc", "openssl"], capture_output=True, text=True).stdout
    index = source_index.paragraphs(shown)
    newer = [str(v) for v in source_index.newer(index, version, series)]
    return {"upstream": known(windows, "libcrypto.upstream_version"), "source": version,
            "tarball": known(windows, "libcrypto.tarball"), "tarball_sha256": known(windows, "libcrypto.tarball_sha256"),
            "suite": suite, "series": series, "newer": newer}, \
        [v for v in newer if served(apt, staged, v)]


def served(apt, staged, version):
    """Whether the archive serves the .dsc of an openssl source, as apt would fetch it."""
    uris = subprocess.run(["apt-get", *apt, "source", "--print-uris", "-qq", f"openssl={version}"], cwd=staged,
                          capture_output=True, text=True).stdout
    uri = next((u.strip("'") for u, *_ in (line.split() for line in uris.splitlines() if line)
                if u.endswith(".dsc'")), "")
    # (curl reads a local mirror's file: addresses too)
    return uri.startswith(("http://", "https://", "file:")) and subprocess.run(
        ["curl", "-fsS", "-I", "-o", os.devnull, uri], capture_output=True).returncode == 0


def authenticode_of(data):
    """The Authenticode signature a PE file (VarnelSha512.exe, as the zip
    ships it) carries, None when it carries none: its signing time, and
    whether a time-stamp server countersigned it."""
    pe = pefile.PE(data=data, fast_load=True)
    table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    if not table.Size:
        return None
    length = struct.unpack_from("<I", data, table.VirtualAddress)[0]
    signer = cms.ContentInfo.load(data[table.VirtualAddress + 8:table.VirtualAddress + length])["content"]
    signer = signer["signer_infos"][0]
    signed = {a["type"].native: a["values"][0].native for a in signer["signed_attrs"]}
    unsigned = [a["type"].dotted for a in signer["unsigned_attrs"]] if signer["unsigned_attrs"].native else []
    # RFC 3161's token, or the older counter-signature
    stamped = any(oid in unsigned for oid in ("1.3.6.1.4.1.311.3.3.1", "1.2.840.113549.1.9.6"))
    return {"signing_time": int(signed["signing_time"].timestamp()), "time_stamped": stamped}


def record_of(builds, source, staged, s):
    """The facts the release is made from: the builds' records, what they
    made, and the settings."""
    linux = builds["release"]
    # A maintainer given is a person, the project's default (the Varnel
    # developers) an organisation, unless VARNEL_MAINTAINER_KIND says otherwise.
    given = s["maintainer"] is not None
    openssl, served = openssl_facts(builds["windows"], source, staged)
    with zipfile.ZipFile(packed(builds["windows"], "*.zip")) as z:
        exe = z.read(next(n for n in z.namelist() if n.endswith("/VarnelSha512.exe")))
    os_release = platform.freedesktop_os_release()
    return {
        "version": known(linux, "version"), "commit": known(linux, "commit"), "epoch": known(linux, "source_date_epoch"),
        "project_url": linux[1]["project"]["url"] or "", "download_url": s["download_url"],
        "maintainer": known(linux, "project.maintainer"), "maintainer_given": given,
        "maintainer_kind": s["maintainer_kind"] or ("person" if given else "organization"),
        "license": known(linux, "project.license"),
        "openpgp": {"fingerprint": s["fingerprint"], "passphrase": s["key_protected"]} if s["fingerprint"] else None,
        "authenticode": authenticode_of(exe),
        "openssl": openssl,
        "libcrypto_dll": known(builds["windows"], "windows_files.libcrypto"),
        # the system it was built on, and its compilers' Debian packages:
        # another Debian release's compilers make other bytes
        "build_system": {"id": os_release["ID"], "version_id": os_release["VERSION_ID"],
                         "version_codename": os_release["VERSION_CODENAME"],
                         "compilers": {known(b, "compiler.package"): known(b, "compiler.package_version")
                                       for b in builds.values()}},
    }, served


def packed(build, pattern):
    """The one package of a pattern that a build's CPack or installer step made."""
    found = glob.glob(os.path.join(os.path.dirname(build[0]), pattern))
    if len(found) != 1:
        raise contents.Refused(f"the build in {os.path.dirname(build[0])} made {len(found)} {pattern} files, not one")
    return found[0]


def place(record, builds, source, staged, out):
    """The files the builds and release.bash made, under the table's names."""
    files = contents.of_record(record)

    def put(kind, made, arch=None):
        shutil.copyfile(made, os.path.join(out, contents.one(files, kind, arch).path))

    put("source tarball", os.path.join(staged, "source.tar.gz"))
    put("licence", os.path.join(source, "LICENSE"))
    if record["openpgp"]:
        key = contents.one(files, "openpgp key").path
        with open(os.path.join(out, key), "w", encoding="utf-8") as f:
            f.write(contents.run("gpg", "--batch", "--armor", "--export", record["openpgp"]["fingerprint"]) + "\n")
    for arch, preset in zip(contents.DEB_ARCHITECTURES, ("release", "arm64")):
        put("deb", packed(builds[preset], "*.deb"), arch)
    put("msi", packed(builds["windows"], "*.msi"), "x64")
    put("zip", packed(builds["windows"], "*.zip"), "x64")


def unmade(record):
    """What the settings not given leave out: one line each."""
    signed, address = bool(record["openpgp"]), bool(record["download_url"])
    return [line for left_out, line in [
        (not signed, "no VARNEL_SIGNING_KEY: no varnelhash-signing-key.asc, apt/, SHA256SUMS.asc"),
        (not address, f"no VARNEL_DOWNLOAD_URL: no {'apt/varnelhash.sources, ' if signed else ''}winget/, scoop/"),
        (address and not signed, "no VARNEL_SIGNING_KEY: the Scoop manifest has no checkver or autoupdate, "
                                 "which read the APT repository"),
        (not record["authenticode"], "no VARNEL_AUTHENTICODE_PKCS12: the Windows files are not signed"),
        (not record["maintainer_given"],
         f"no VARNEL_MAINTAINER: the packages name the build's default maintainer, {record['maintainer']}"),
    ] if left_out]


def make(source, staged, folder):
    builds = {preset: build_record.read(os.path.join(source, "build", preset)) for preset in PRESETS}
    with open(os.path.join(staged, "settings.json"), encoding="utf-8") as f:
        s = json.load(f)
    record, served = record_of(builds, source, staged, s)
    files = contents.of_record(record)
    o = record["openssl"]
    say(f"OpenSSL {o['upstream']}, from Debian source package openssl {o['source']} "
        f"({o['tarball']}, SHA-256 {o['tarball_sha256']})")
    if o["newer"]:
        say(f"the archive lists newer OpenSSL {o['series']} sources than the one bundled: {' '.join(o['newer'])} "
            + (f"(it serves {' '.join(served)}: windows-build/libcrypto.bash --refresh builds the newest)" if served
               else "(but serves none of their files: the one bundled is the newest it serves)"))
    out = os.path.join(staged, "out")
    os.makedirs(out)
    place(record, builds, source, staged, out)
    path = {f.kind: os.path.join(out, f.path) for f in files}
    epoch = str(record["epoch"])
    if record["openpgp"]:
        debs = [os.path.join(out, contents.one(files, "deb", arch).path) for arch in contents.DEB_ARCHITECTURES]
        # (signed by the key release/settings.py imported into GNUPGHOME; its
        # passphrase file and the address as it exported them)
        contents.run("bash", os.path.join(source, "release", "apt.bash"), os.path.join(out, "apt"), epoch, *debs)
    if record["download_url"]:
        manifests.write(record, out, builds["windows"], os.path.join(source, "CHANGELOG"),
                        packed(builds["windows"], "*.msi"))
    contents.write(path["verify"], verify.render(record, verify.steps(record)))
    sbom.write(record, out, builds, path["spdx"])
    contents.write_json(path["record"], contents.with_sums(record, out))
    contents.sums(files, out, os.path.join(source, "build", "release", "VarnelHash"))
    if record["openpgp"]:
        # at the commit's time, so the same key signs the same bytes
        contents.run("bash", os.path.join(source, "release", "pgp.bash"), "sign", epoch, "detach",
                     path["sha256 sums"], path["signature"])
    for line in unmade(record):
        say(line)
    # (into the folder as it is: its own mode and time stay the user's)
    for name in os.listdir(out):
        made = os.path.join(out, name)
        (shutil.copytree if os.path.isdir(made) else shutil.copy2)(made, os.path.join(folder, name))
    for base, dirs, names in os.walk(folder):
        for name in dirs + names:
            os.utime(os.path.join(base, name), (record["epoch"], record["epoch"]), follow_symlinks=False)
    say(f"made {folder}:")
    print("".join(f"  {f.path}\n" for f in contents.ordered(files)), end="")
    if record["openpgp"]:
        say(f"SHA256SUMS.asc is signed by the OpenPGP key {record['openpgp']['fingerprint']}")


def main(argv):
    if len(argv) != 3:
        sys.exit(f"usage: python3 -m release make SOURCE STAGED FOLDER\n{__doc__}")
    try:
        make(*argv)
    except (contents.Refused, build_record.Unreadable, OSError, ValueError, KeyError) as error:
        sys.exit(f"release: {error}")
