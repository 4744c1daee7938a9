"""VERIFY.txt, how to check and rebuild a release, as a list of steps, each
its commands and what they print; numbered in order, whichever steps the
release has. release make writes the text (write); a check reads the
same steps as data (steps: JSON, for each step its number, or null for the
Windows and rebuilding parts, which are not numbered, its title, platform,
commands and what each prints).

  python3 -m release.verify steps --record FILE --folder DIR
  python3 -m release.verify render OUTPUT --record FILE --folder DIR
                     (release make writes the text: write)

The record is the release's (RELEASE.json); the folder the release's, whose
zip gives the SHA-256 of the files inside.
"""
import argparse
import datetime
import hashlib
import json
import os
import re
import sys
import zipfile

from release import contents

CAS = "/etc/ssl/certs/ca-certificates.crt"


def cmd(line, prints=None):
    """A command, as the user types it, and what it prints: {"line": TEXT}
    a line that is TEXT, {"every_line_ends": TEXT} each line ending so,
    {"contains": TEXT} some line holding it, None nothing checkable."""
    return {"command": line, "prints": prints}


class Step:
    def __init__(self, key, platform, title, rest, blocks, numbered=True):
        # rest: what follows the title on its first paragraph; blocks: the
        # paragraphs after it, each a text or a list of commands
        self.key, self.platform, self.title, self.rest = key, platform, title, rest
        self.blocks, self.numbered, self.number = blocks, numbered, None

    def commands(self):
        return [c for b in self.blocks if isinstance(b, list) for c in b]

    def render(self, prompt):
        head = f"{self.number}. {self.title}{self.rest}" if self.numbered else self.title
        parts = [head] + [b if isinstance(b, str) else "\n".join(f"   {prompt}{c['command']}" for c in b)
                          for b in self.blocks]
        return "\n" + "\n\n".join(parts) + "\n"


def utc(epoch):
    return datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def word(value):
    """A value as the shell reads it back (cmake/settings.cmake keeps quotes out)."""
    return value if re.fullmatch(r"[A-Za-z0-9_./:@%+=~,-]*", value) else f"'{value}'"


def rebuild_settings(r):
    """The settings the release was made with, as the rebuild step gives them."""
    settings = [f"VARNEL_OPENSSL_SOURCE={word(r['openssl']['source'])}"]
    if r["maintainer_given"]:
        settings.append(f"VARNEL_MAINTAINER={word(r['maintainer'])}")
    if r["maintainer_kind"] != ("person" if r["maintainer_given"] else "organization"):
        settings.append(f"VARNEL_MAINTAINER_KIND={r['maintainer_kind']}")
    if r["project_url"]:
        settings.append(f"VARNEL_PROJECT_URL={word(r['project_url'])}")
    if r["download_url"]:
        settings.append(f"VARNEL_DOWNLOAD_URL={word(r['download_url'])}")
    return " ".join(settings)


def indent(text):
    return "\n".join(f"   {line}" if line else "" for line in text.split("\n"))


def steps(r, inner_sha256):
    """The steps of the release the record describes; inner_sha256: the
    SHA-256 (upper case) of VarnelSha512.exe and the DLL inside its zip."""
    files = contents.of_record(r)
    v, pgp, authenticode, project = r["version"], r["openpgp"], r["authenticode"], r["project_url"]
    zip_name, msi_name = contents.one(files, "zip", "x64").path, contents.one(files, "msi", "x64").path
    zip_folder = zip_name.removesuffix(".zip")
    dll = r["libcrypto_dll"]
    sbom = contents.one(files, "spdx").path
    has = {f.kind for f in files}
    # Which steps this release has, and so their numbers, first: steps refer
    # to each other by number.
    keys = ["sums"] + (["pgp"] if pgp else []) + ["windows", "contents"]
    keys += (["apt"] if "apt release" in has else []) + (["manifests"] if "winget manifest" in has else [])
    n = {key: number for number, key in enumerate(keys, 1)}
    made = []

    made.append(Step("sums", "linux", "The checksums", ":", [
        [cmd("sha256sum -c SHA256SUMS", {"every_line_ends": ": OK"})],
        indent("Every line says OK. SHA256SUMS lists every file but itself and its\n"
               "signature. SHA512SUMS.sri holds each file's SHA-512 as an integrity\n"
               "string (sha512-BASE64  NAME), made with this release's own VarnelHash;\n"
               "check it with a SHA-512 tool that is not this one:"),
        [cmd("while read -r sum name; do printf 'sha512-%s  %s\\n' \"$(sha512sum <\"$name\" | cut -d' ' -f1 | "
             "tr a-f A-F | basenc --base16 -d | base64 -w0)\" \"$name\"; done <SHA512SUMS.sri | "
             "cmp - SHA512SUMS.sri && echo OK", {"line": "OK"})],
        "   It prints OK."]))
    if pgp:
        key = contents.one(files, "openpgp key").path
        keyring = key.removesuffix(".asc") + ".gpg"
        where = f"\n   ({project})" if project else ""
        made.append(Step("pgp", "linux", "The OpenPGP signature",
                         f". The project's public key is {key},\n   with the fingerprint", [
                             f"     {pgp['fingerprint']}",
                             indent("A key that comes with the files vouches for nothing by itself: compare\n"
                                    "this fingerprint with the one published where the project lives")
                             + where + ". gpg shows the file's:",
                             [cmd(f"gpg --show-keys {key}", {"contains": pgp["fingerprint"]})],
                             "   Then:",
                             [cmd(f"gpg --dearmor <{key} >{keyring}"),
                              cmd(f"gpgv --keyring ./{keyring} {contents.one(files, 'signature').path} "
                                  f"{contents.one(files, 'sha256 sums').path}", {"contains": "Good signature"})],
                             indent('gpgv says "Good signature". The signature covers SHA256SUMS, which\n'
                                    "covers every other file (SHA512SUMS.sri and the key included): "
                                    f"step {n['sums']}\nthen vouches for each.")]))
    windows = [
        [cmd(f"unzip -q {zip_name}"), cmd(f"msiextract -C msi {msi_name} >/dev/null"),
         cmd(f"diff -r {zip_folder} msi/Varnel && echo same", {"line": "same"})],
        '   It prints "same".']
    if authenticode:
        windows[-1] += "\n" + indent(
            "Their Authenticode signatures, against the certificate authorities your\n"
            "system trusts (Debian's ca-certificates), which the CA that issued the\n"
            "project's code-signing certificate is one of:")
        windows.append([cmd(f"osslsigncode verify -CAfile {CAS} -in {name}", {"line": "Succeeded"})
                        for name in (msi_name, f"{zip_folder}/VarnelSha512.exe", f"{zip_folder}/{dll}")])
        windows.append(
            '   Each ends with "Succeeded". Where the project publishes a CA certificate\n'
            f"   of its own instead{f' (at {project})' if project else ''}, download it, compare its\n"
            "   fingerprint (openssl x509 -noout -fingerprint -sha256 -in FILE) with the\n"
            "   one published there, and give that file in place of\n"
            f"   {CAS}. They were signed at {utc(authenticode['signing_time'])}\n"
            "   (the commit's time, or the certificate's start when that is later), with\n"
            "   no time-stamp: Windows checks the certificate as of now.")
    made.append(Step("windows", "linux", "The Windows files", ". The MSI installs the zip's files:", windows))
    o = r["openssl"]
    bundled = indent(f"The bundled OpenSSL is {o['upstream']}, built from Debian source package\n"
                     f"openssl {o['source']}, whose upstream tarball {o['tarball']}\n"
                     f"has the SHA-256 {o['tarball_sha256']}.")
    if o["newer"]:
        bundled += "\n" + indent(f"When this release was made, the archive's {o['suite']} source index also\n"
                                 f"listed newer OpenSSL {o['series']} sources, not bundled here: {' '.join(o['newer'])}.")
    made.append(Step("contents", "linux", "The contents",
                     f": {sbom} is an SPDX 2.3 document naming each\n" + indent(
                         "file with its SHA-256 and SHA-512, the .exe and the DLL inside the zip\n"
                         "and the MSI, what each bundles (OpenSSL's libcrypto, the MinGW-w64 and\n"
                         "GCC runtimes) or depends on (libc6, libssl3), with versions, suppliers\n"
                         "and licences."), [bundled]))
    if "apt" in n:
        key = contents.one(files, "openpgp key").path
        keyring = key.removesuffix(".asc") + ".gpg"
        release = contents.one(files, "apt release").path
        inrelease, release_gpg = (f.path for f in files if f.kind == "apt signature")
        made.append(Step("apt", "linux", "The APT repository",
                         " (apt/), signed with the same key: its InRelease (and\n" + indent(
                             "Release.gpg, over Release) signs the SHA-256 of each Packages index, each\n"
                             "index the SHA-256 of each .deb in pool/ (this folder's .deb files). apt\n"
                             "checks that chain itself, with apt/varnelhash.gpg (this key) as the\n"
                             f"keyring its .sources names. By hand, after step {n['pgp']}:"), [
                             [cmd(f"gpgv --keyring ./{keyring} {inrelease}", {"contains": "Good signature"}),
                              cmd(f"gpgv --keyring ./{keyring} {release_gpg} {release}", {"contains": "Good signature"})],
                             indent('gpgv says "Good signature" for each. SHA256SUMS lists every file of\n'
                                    f"apt/ too, so steps {n['sums']} and {n['pgp']} cover the repository "
                                    "as they cover the rest.")]))
    if "manifests" in n:
        winget = os.path.dirname(next(f.path for f in files if f.kind == "winget manifest"))
        scoop = contents.one(files, "scoop manifest", "x64").path
        made.append(Step("manifests", "linux", "The winget manifests",
                         f" ({winget}/) and\n" + indent(
                             f"the Scoop manifest ({scoop}) name the MSI and the zip by\n"
                             "their SHA-256, as SHA256SUMS gives it, and by their address under\n"
                             f"{r['download_url']}{v}/."), []))
    made.append(Step("windows-ps", "windows", "On Windows (PowerShell), in the folder of the downloads", "", [
        [cmd(f"Get-FileHash -Algorithm SHA256 {msi_name}, {zip_name}")],
        "   shows the SHA256 of each as SHA256SUMS gives it (in upper case).",
        [cmd(f"Get-AuthenticodeSignature {msi_name}", {"contains": "Valid" if authenticode else "NotSigned"})],
        indent('shows Status "Valid" for a signed release whose CA Windows trusts, and\n'
               '"NotSigned" for an unsigned one; with the Windows SDK,'),
        [cmd(f"signtool verify /pa /v {msi_name}", {"contains": "Successfully verified"} if authenticode else None)],
        indent('ends with "Successfully verified" (signed releases). The files inside,\n'
               "without installing them (an administrative install only copies them out):"),
        [cmd(f"Start-Process msiexec -Wait -ArgumentList '/a', '{msi_name}', '/qn', \"TARGETDIR=$PWD\\msi\""),
         cmd("Get-ChildItem -Recurse -File msi -Include *.exe, *.dll | Get-FileHash -Algorithm SHA256")],
        f"   shows these, as do the zip's copies (Expand-Archive {zip_name}):",
        "\n".join(f"     {inner_sha256[name]}  {name}" for name in ("VarnelSha512.exe", dll)),
        "   and Get-AuthenticodeSignature says of each what it says of the MSI."], numbered=False))
    clone = [cmd(f"git clone {word(project)} varnelhash && cd varnelhash")] if project else []
    signed = []
    if pgp:
        signed.append("VARNEL_SIGNING_KEY" + (" (and VARNEL_SIGNING_PASSPHRASE_FILE)" if pgp["passphrase"] else ""))
    if authenticode:
        signed.append("VARNEL_AUTHENTICODE_PKCS12 with VARNEL_AUTHENTICODE_PASSWORD_FILE")
    compares = indent(
        "The settings on that line are all those this release was made with,\n"
        "but for its keys.\n"
        "VARNEL_OPENSSL_SOURCE builds the libcrypto from this release's OpenSSL\n"
        "source, by its Debian source version (windows-build/libcrypto.bash would\n"
        "otherwise take the newest the archive has). Without keys the rebuilt\n"
        "folder lacks the signed parts: the key, SHA256SUMS.asc, the APT\n"
        "repository (apt/, which is signed), and the Authenticode signatures\n"
        "inside the Windows files, which change those files' sums and so the\n"
        "sums, manifests and SPDX document that name them. An unsigned release\n"
        "compares whole.")
    if signed:
        compares += "\n" + indent(
            f"This one was signed: given the same keys in {signed[0]}"
            + (f"\nand in {signed[1]}" if len(signed) > 1 else "")
            + ", and no time-stamp server, it compares\nwhole too.")
    made.append(Step("rebuild", "rebuild", "Rebuilding this release", "", [
        indent("On Debian 12 with what the project's `bash scripts/deps.bash test` installs,\n"
               f"in a clone of the project's repository{f' ({project})' if project else ''}:"),
        clone + [cmd(f"git checkout {r['commit']}"),
                 cmd(f"VARNEL_OPENSSL_SOURCE={word(r['openssl']['source'])} bash windows-build/libcrypto.bash"),
                 cmd(f"{rebuild_settings(r)} bash release/release.bash /tmp/rebuilt"),
                 cmd("diff -r /tmp/rebuilt PATH/TO/THIS/FOLDER")],
        compares], numbered=False))
    for step in made:
        if step.numbered:
            step.number = n[step.key]
    return made


def preamble(r):
    pgp, authenticode = r["openpgp"], r["authenticode"]
    text = (f"varnelhash {r['version']}: how to check this release\n\n"
            f"Made from commit {r['commit']}\n"
            f"at {utc(r['epoch'])} (SOURCE_DATE_EPOCH={r['epoch']}, the commit's time).\n")
    if r["project_url"]:
        text += f"The project lives at {r['project_url']}\n"
    text += f"OpenPGP signature of SHA256SUMS: {'yes, key ' + pgp['fingerprint'] if pgp else 'no'}\n"
    text += ("Authenticode signatures on VarnelSha512.exe, its DLL and the MSI: "
             f"{'yes, at ' + utc(authenticode['signing_time']) if authenticode else 'no'}\n")
    if not pgp and not authenticode:
        text += ("\nThis release is UNSIGNED: only the checksums below vouch for its files,\n"
                 "as far as you trust where you got SHA256SUMS from.\n")
    return text + (
        "\nRun each command below (the lines after \"$ \") in order, in a folder that\n"
        "holds the downloaded files and nothing else. A check that fails says why\n"
        "and ends with a status other than 0.\n\n"
        "On Linux (Debian 12: coreutils, gpg, gpgv, unzip, msitools, osslsigncode,\n"
        "ca-certificates)\n")


def render(r, made):
    return preamble(r) + "".join(s.render("PS> " if s.platform == "windows" else "$ ") for s in made)


def as_data(made):
    return [{"number": s.number, "title": s.title, "platform": s.platform, "commands": s.commands()}
            for s in made]


def inner_sums(r, folder):
    """The SHA-256 of the .exe and the DLL in the zip, as Get-FileHash shows it."""
    zip_name = contents.one(contents.of_record(r), "zip", "x64").path
    top = zip_name.removesuffix(".zip")
    with zipfile.ZipFile(os.path.join(folder, zip_name)) as z:
        return {name: hashlib.sha256(z.read(f"{top}/{name}")).hexdigest().upper()
                for name in ("VarnelSha512.exe", r["libcrypto_dll"])}


def write(r, folder, path):
    """VERIFY.txt of the release the record describes, made in the folder."""
    contents.write(path, render(r, steps(r, inner_sums(r, folder))))


def main(argv):
    ap = argparse.ArgumentParser(prog="python3 -m release.verify")
    sub = ap.add_subparsers(dest="command", required=True)
    for name in ("render", "steps"):
        p = sub.add_parser(name)
        if name == "render":
            p.add_argument("output")
        p.add_argument("--record", required=True)
        p.add_argument("--folder", required=True)
    a = ap.parse_args(argv)
    r = contents.read_record(a.record)
    if a.command == "render":
        write(r, a.folder, a.output)
    else:
        json.dump(as_data(steps(r, inner_sums(r, a.folder))), sys.stdout, indent=2)
        sys.stdout.write("\n")


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except (contents.Refused, OSError, ValueError, KeyError) as error:
        sys.exit(f"release-verify: {error}")
