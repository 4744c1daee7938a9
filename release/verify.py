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
import textwrap
import zipfile

from release import contents

CAS = "/etc/ssl/certs/ca-certificates.crt"


def cmd(line, prints=None, needs=("coreutils",)):
    """A command, as the user types it, what it prints and the Debian
    packages it runs: prints {"line": TEXT} a line that is TEXT,
    {"every_line_ends": TEXT} each line ending so, {"contains": TEXT} some
    line holding it, None nothing checkable."""
    return {"command": line, "prints": prints, "needs": list(needs)}


class Step:
    def __init__(self, key, platform, title, rest, blocks, numbered=True):
        # rest: what follows the title on its first paragraph; blocks: the
        # paragraphs after it, each a text or a list of commands
        self.key, self.platform, self.title, self.rest = key, platform, title, rest
        self.blocks, self.numbered, self.number = blocks, numbered, None

    def commands(self):
        return [c for b in self.blocks if isinstance(b, list) for c in b]

    def render(self, prompt):
        head = f"{self.number}. {self.title}{self.rest}" if self.numbered else f"{self.title}{self.rest}"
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
    SHA-256 (upper case) of VarnelSha512.exe and the DLL inside its zip.
    Every command runs in the folder of the downloads; what they make goes
    beside it (../varnelhash-VERSION-*), so that folder stays the release."""
    files = contents.of_record(r)
    v, pgp, authenticode, project = r["version"], r["openpgp"], r["authenticode"], r["project_url"]
    zip_name, msi_name = contents.one(files, "zip", "x64").path, contents.one(files, "msi", "x64").path
    zip_folder = zip_name.removesuffix(".zip")
    dll = r["libcrypto_dll"]
    sbom = contents.one(files, "spdx").path
    sums = contents.one(files, "sha256 sums").path
    tarball = contents.one(files, "source tarball").path
    check, source, rebuilt = (f"../varnelhash-{v}-{end}" for end in ("check", "source", "rebuilt"))
    has = {f.kind for f in files}
    # Which steps this release has, and so their numbers.
    keys = ["sums"] + (["pgp"] if pgp else []) + ["windows", "contents"]
    keys += (["apt"] if "apt release" in has else []) + (["manifests"] if "winget manifest" in has else [])
    n = {key: number for number, key in enumerate(keys, 1)}
    made = []

    # Downloading: SHA256SUMS names every other file by its path in the
    # release's folder, so it is fetched first and the rest by its list.
    address = f"{r['download_url']}{v}/"
    also = " and its signature" if pgp else ""
    signature = [f" -O {address}{contents.one(files, 'signature').path}"] if pgp else [""]
    only_some = indent(f"To check only some of the files, download those with {sums} and run\n"
                       f"`sha256sum -c --ignore-missing {sums}` in place of the checksums' first\n"
                       "command: it passes over the files that are not there. The SHA512SUMS.sri\n"
                       "check and the other steps need all of them.")
    if not r["download_url"]:
        made.append(Step("download", "download", "Downloading this release", "", [indent(
            "This release names no address it is published at: put its files, as you\n"
            f"found them, into an empty folder ({sums} lists every one but itself\n"
            f"and its signature, subfolders included)."), only_some], numbered=False))
    else:
        made.append(Step("download", "download", "Downloading this release", "", [
            indent(f"Into an empty folder, from\n{address}: {sums}{also},\nthen every file it "
                   "lists, subfolders included (curl):"),
            [cmd(f"curl -fsS -O {address}{sums}{signature[0]}", needs=("curl",)),
             # (the list is not checked yet: a name that would leave the folder,
             # absolute or through "..", is not fetched, and the checksums then
             # fail; each line is one name, quotes and backslashes its own, no glob)
             cmd(f"cut -d' ' -f3- {sums} | grep -Ev '^/|(^|/)[.][.](/|$)' | "
                 f"xargs -d '\\n' -I{{}} curl -fsSg --create-dirs -o {{}} {address}{{}}",
                 needs=("coreutils", "grep", "findutils", "curl"))], only_some], numbered=False))

    made.append(Step("sums", "linux", "The checksums", ":", [
        [cmd(f"sha256sum -c {sums}", {"every_line_ends": ": OK"})],
        indent(f"Every line says OK. {sums} lists every file but itself and its\n"
               "signature. SHA512SUMS.sri holds each file's SHA-512 as an integrity\n"
               "string (sha512-BASE64  NAME), made with this release's own VarnelHash;\n"
               "check it with a SHA-512 tool that is not this one:"),
        [cmd("while read -r sum name; do printf 'sha512-%s  %s\\n' \"$(sha512sum <\"$name\" | cut -d' ' -f1 | "
             "tr a-f A-F | basenc --base16 -d | base64 -w0)\" \"$name\"; done <SHA512SUMS.sri | "
             "cmp - SHA512SUMS.sri && echo OK", {"line": "OK"})],
        "   It prints OK."]))
    if pgp:
        key = contents.one(files, "openpgp key").path
        keyring = f"{check}/{key.removesuffix('.asc')}.gpg"
        at = f"\n   ({project})" if project else ""
        made.append(Step("pgp", "linux", "The OpenPGP signature",
                         f". The project's public key is {key},\n   with the fingerprint", [
                             f"     {pgp['fingerprint']}",
                             indent("A key that comes with the files vouches for nothing by itself: compare\n"
                                    "this fingerprint with the one published where the project lives")
                             + at + ". gpg shows the file's:",
                             [cmd(f"gpg --quiet --show-keys {key}", {"contains": pgp["fingerprint"]}, ("gpg",))],
                             "   Then:",
                             [cmd(f"mkdir -p {check} && gpg --dearmor <{key} >{keyring}", needs=("coreutils", "gpg")),
                              cmd(f"gpgv --keyring {keyring} {contents.one(files, 'signature').path} {sums}",
                                  {"contains": "Good signature"}, ("gpgv",))],
                             indent('gpgv says "Good signature". The signature covers SHA256SUMS, which\n'
                                    "covers every other file (SHA512SUMS.sri and the key included): the\n"
                                    "checksums then vouch for each.")]))
    windows = [
        [cmd(f"unzip -oq -d {check} {zip_name}", needs=("unzip",)),
         cmd(f"msiextract -C {check}/msi {msi_name} >/dev/null", needs=("msitools",)),
         cmd(f"diff -r {check}/{zip_folder} {check}/msi/Varnel && echo same", {"line": "same"}, ("diffutils",))],
        '   It prints "same".']
    if authenticode:
        chain = f"{check}/authenticode-chain.pem"
        windows[-1] += "\n" + indent(
            "Their Authenticode signatures carry the certificates they were made\n"
            "with: the code-signing one and the CA's that issued it. Take them out of\n"
            "the MSI's signature, and see that every file was signed with them:")
        windows.append([
            # (osslsigncode writes no file that is there: a second run starts afresh)
            cmd(f"rm -f {check}/authenticode.pem && "
                f"osslsigncode extract-signature -pem -in {msi_name} -out {check}/authenticode.pem >/dev/null",
                needs=("coreutils", "osslsigncode")),
            cmd(f"openssl pkcs7 -in {check}/authenticode.pem -print_certs -out {chain}", needs=("openssl",)),
            cmd(f"openssl pkcs7 -in {check}/authenticode.pem -print_certs -noout", {"contains": "issuer="},
                ("openssl",))]
            + [cmd(f"osslsigncode verify -CAfile {chain} -in {name}", {"line": "Succeeded"}, ("osslsigncode",))
               for name in (msi_name, f"{check}/{zip_folder}/VarnelSha512.exe", f"{check}/{zip_folder}/{dll}")])
        windows.append(indent(
            'Each ends with "Succeeded"; for the MSI osslsigncode first warns\n'
            "\"MsiDigitalSignatureEx stream doesn't exist\": the MSI has no signature\n"
            "of its streams' metadata, which Windows does not ask for. That proves\n"
            "each file unchanged since it was signed with that CA's certificate (the\n"
            "one whose subject is its own issuer, as openssl shows), not that the CA is\n"
            "the project's. For that, give -CAfile the project's own CA certificate\n"
            f"(it publishes it where it lives{f', {project}' if project else ''}; compare its\n"
            "fingerprint, openssl x509 -noout -fingerprint -sha256 -in FILE, with the\n"
            "one published there) in place of the chain, or, for a CA your system\n"
            f"trusts, {CAS}.\n"
            f"They were signed at {utc(authenticode['signing_time'])} (the commit's time, or the\n"
            + ("certificate's start when that is later), time-stamped by a time-stamp\n"
               "server: Windows checks the certificate as of that time."
               if authenticode.get("time_stamped") else
               "certificate's start when that is later), with no time-stamp: Windows\n"
               "checks the certificate as of now.")))
    made.append(Step("windows", "linux", "The Windows files", ". The MSI installs the zip's files:", windows))
    o = r["openssl"]
    bundled = indent(f"The bundled OpenSSL is {o['upstream']}, built from Debian source package\n"
                     f"openssl {o['source']}, whose upstream tarball {o['tarball']}\n"
                     f"has the SHA-256 {o['tarball_sha256']}.")
    if o["newer"]:
        bundled += "\n" + indent(
            f"When this release was made, the archive's {o['suite']} source index also\n"
            f"listed newer OpenSSL {o['series']} sources, not bundled here: {' '.join(o['newer'])}.\n"
            "The libcrypto is built once and kept (windows-build/libcrypto.bash), from\n"
            "the newest source whose files the archive served when it was built: an\n"
            "index can list sources its pool does not serve, and a release bundles the\n"
            "build it finds, newer sources or not.")
    made.append(Step("contents", "linux", "The contents",
                     f": {sbom} is an SPDX 2.3 document naming each\n" + indent(
                         "file with its SHA-256 and SHA-512 (those made after it, the sums among\n"
                         "them, without), the .exe and the DLL inside the zip and the MSI, what\n"
                         "each bundles (OpenSSL's libcrypto, the MinGW-w64 and GCC runtimes) or\n"
                         "depends on (the C library and libssl), with versions, suppliers and\n"
                         "licences."), [bundled]))
    if "apt" in n:
        key = contents.one(files, "openpgp key").path
        keyring = f"{check}/{key.removesuffix('.asc')}.gpg"
        release = contents.one(files, "apt release").path
        inrelease, release_gpg = (f.path for f in files if f.kind == "apt signature")
        made.append(Step("apt", "linux", "The APT repository",
                         " (apt/), signed with the same key: its InRelease (and\n" + indent(
                             "Release.gpg, over Release) signs the SHA-256 of each Packages index, each\n"
                             "index the SHA-256 of each .deb in pool/ (this folder's .deb files). apt\n"
                             "checks that chain itself, with apt/varnelhash.gpg (this key) as the\n"
                             "keyring its .sources names. By hand, with the keyring made for the\n"
                             "OpenPGP signature:"), [
                             [cmd(f"gpgv --keyring {keyring} {inrelease}", {"contains": "Good signature"}, ("gpgv",)),
                              cmd(f"gpgv --keyring {keyring} {release_gpg} {release}", {"contains": "Good signature"},
                                  ("gpgv",))],
                             indent('gpgv says "Good signature" for each. SHA256SUMS lists every file of\n'
                                    "apt/ too, so the checksums and the OpenPGP signature cover the\n"
                                    "repository as they cover the rest.")]))
    if "manifests" in n:
        winget = os.path.dirname(next(f.path for f in files if f.kind == "winget manifest"))
        scoop = contents.one(files, "scoop manifest", "x64").path
        made.append(Step("manifests", "linux", "The winget manifests",
                         f" ({winget}/) and\n" + indent(
                             f"the Scoop manifest ({scoop}) name the MSI and the zip by\n"
                             "their SHA-256, as SHA256SUMS gives it, and by their address under\n"
                             f"{r['download_url']}{v}/."), []))
    # (what they make goes outside the folder, as on Linux)
    temp = f"$env:TEMP\\varnelhash-{v}"
    made.append(Step("windows-ps", "windows", "On Windows (PowerShell), in the folder of the downloads", "", [
        [cmd(f"Get-FileHash -Algorithm SHA256 {msi_name}, {zip_name}", needs=())],
        "   shows the SHA256 of each as SHA256SUMS gives it (in upper case).",
        [cmd(f"Get-AuthenticodeSignature {msi_name}", {"contains": "Valid" if authenticode else "NotSigned"}, ())],
        indent('shows Status "Valid" for a signed release whose CA Windows trusts, and\n'
               '"NotSigned" for an unsigned one; with the Windows SDK,'),
        [cmd(f"signtool verify /pa /v {msi_name}", {"contains": "Successfully verified"} if authenticode else None, ())],
        indent('ends with "Successfully verified" for a signed release whose CA Windows\n'
               "trusts. The files inside, without installing them (an administrative\n"
               "install only copies them out):"),
        [cmd(f"Start-Process msiexec -Wait -ArgumentList '/a', '{msi_name}', '/qn', \"TARGETDIR={temp}\\msi\"", needs=()),
         cmd(f"Get-ChildItem -Recurse -File {temp}\\msi -Include *.exe, *.dll | Get-FileHash -Algorithm SHA256",
             {"sha256": {name: inner_sha256[name] for name in ("VarnelSha512.exe", dll)}}, ())],
        f"   shows these, as do the zip's copies (Expand-Archive {zip_name} {temp}\\zip):",
        "\n".join(f"     {inner_sha256[name]}  {name}" for name in ("VarnelSha512.exe", dll)),
        "   and Get-AuthenticodeSignature says of each what it says of the MSI."], numbered=False))
    made.append(rebuild_step(r, files, check, source, rebuilt, tarball, zip_name, dll))
    for step in made:
        if step.numbered:
            step.number = n[step.key]
    return made


def rebuild_step(r, files, check, source, rebuilt, tarball, zip_name, dll):
    """Rebuilding the release, from this folder, on the system it was built
    on: the source tarball (checked above) installs what a release build
    needs, git among it; the project's clone at the commit makes the release
    again, beside this folder."""
    pgp, authenticode, project = r["openpgp"], r["authenticode"], r["project_url"]
    zip_folder = zip_name.removesuffix(".zip")
    unpacked = f"{check}/{tarball.removesuffix('.tar.gz')}"
    if not project:
        return Step("rebuild", "rebuild", "Rebuilding this release", "", [indent(
            "This release names no repository to clone (it was made without\n"
            "VARNEL_PROJECT_URL), so it cannot be rebuilt from this folder: its\n"
            f"release/release.bash makes it from a git clone at commit\n{r['commit']}.\n"
            "The source tarball is that commit's tree: it builds the programs (its\n"
            "README says how), but not this folder.")], numbered=False)
    system = r["build_system"]
    compilers = ", ".join(f"{name} {version}" for name, version in system["compilers"].items())
    needs = [cmd(f"tar -xzf {tarball} -C {check}", needs=("tar", "gzip")),
             cmd(f"bash {unpacked}/scripts/deps.bash release --packages-only", needs=("bash",))]
    head = indent(textwrap.fill(
        f"On {system['id'].capitalize()} {system['version_id']}, the system this release was built on: its "
        f"compilers ({compilers}) make these bytes; another system's make others. The source ({tarball}, git "
        "archive of the commit) names what a release build needs, which its deps.bash installs (as root, or "
        "with sudo): the compilers for amd64, arm64 and Windows, CMake, git, and the packaging and signing "
        "tools (deps.bash list release names them)", 72, break_long_words=False, break_on_hyphens=False))
    signed = []
    if pgp:
        signed.append("VARNEL_SIGNING_KEY" + (" (and VARNEL_SIGNING_PASSPHRASE_FILE)" if pgp["passphrase"] else ""))
    if authenticode:
        signed.append("VARNEL_AUTHENTICODE_PKCS12 with VARNEL_AUTHENTICODE_PASSWORD_FILE")
    commands = needs + [
        cmd(f"git clone -q {word(project)} {source}", needs=("git",)),
        cmd(f"git -C {source} -c advice.detachedHead=false checkout -q {r['commit']}", needs=("git",)),
        cmd(f"VARNEL_OPENSSL_SOURCE={word(r['openssl']['source'])} bash {source}/windows-build/libcrypto.bash",
            needs=()),
        cmd(f"{rebuild_settings(r)} bash {source}/release/release.bash {rebuilt}", needs=())]
    blocks = [head + ";\n" + indent(f"then a clone of the project's repository,\n{project},\n"
                                   f"at the commit makes the release again in {rebuilt}:"), commands,
              indent("The settings on that line are all those this release was made with,\n"
                     "but for its keys. VARNEL_OPENSSL_SOURCE builds the libcrypto from this\n"
                     "release's OpenSSL source, by its Debian source version\n"
                     "(windows-build/libcrypto.bash would otherwise take the newest the\n"
                     "archive has).")]
    whole = f"diff -r {rebuilt} ."
    if not signed:
        blocks += ["   Then it is this folder, byte for byte:", [cmd(whole, needs=("diffutils",))],
                   "   diff prints nothing."]
    else:
        same = [f.path for f in files if f.kind in ("source tarball", "licence", "deb")]
        blocks += [
            indent("Without its keys, the rebuilt folder lacks the signed parts: the key,\n"
                   "SHA256SUMS.asc, the APT repository (apt/, which is signed), and the\n"
                   "Authenticode signatures inside the Windows files, which change those\n"
                   "files' sums and so the sums, manifests and SPDX document that name them.\n"
                   "The files that hold no signature are the same:"),
            [cmd(" && ".join(f"cmp {name} {rebuilt}/{name}" for name in same) + " && echo same", {"line": "same"}, ("diffutils",))],
            indent("and the Windows files are the rebuild's once their signatures are\n"
                   "taken off (the Windows files' check unpacked this folder's zip):"),
            [cmd(f"unzip -oq -d {check}/rebuilt {rebuilt}/{zip_name}", needs=("unzip",))]
            + [cmd(f"rm -f {check}/{name} && "
                   f"osslsigncode remove-signature -in {check}/{zip_folder}/{name} -out {check}/{name} >/dev/null "
                   f"&& cmp {check}/{name} {check}/rebuilt/{zip_folder}/{name} && echo same", {"line": "same"},
                   ("coreutils", "osslsigncode", "diffutils"))
               for name in ("VarnelSha512.exe", dll)],
            indent(f"Given the same keys, in {signed[0]}" + (f"\nand in {signed[1]}" if len(signed) > 1 else "")
                   + f",\nand no time-stamp server, the rebuild is this folder whole:\n{whole} prints nothing.")]
    return Step("rebuild", "rebuild", "Rebuilding this release", "", blocks, numbered=False)


def tools(made, platform):
    """The Debian packages a platform's commands run, in the order first used."""
    return list(dict.fromkeys(p for s in made if s.platform in platform for c in s.commands() for p in c["needs"]))


def preamble(r, made):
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
        "\nRun each command below (the lines after \"$ \") in order, in the folder\n"
        "you download the release into, empty at first. What they make goes beside\n"
        f"it, in ../varnelhash-{r['version']}-*, so it holds the release alone. A check that\n"
        "fails says why and ends with a status other than 0.\n\n"
        f"On Linux (Debian 12 or 13), with the packages\n{', '.join(tools(made, ('download', 'linux')))}:\n")


def render(r, made):
    return preamble(r, made) + "".join(s.render("PS> " if s.platform == "windows" else "$ ") for s in made)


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
