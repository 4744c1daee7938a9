"""VERIFY.txt, how to check and rebuild a release: a template of steps
(TEMPLATE) whose commands come from a table (commands()). release make
writes the text (render()); the release check reads the same steps as data
(as_data(): for each step its number, or null, its title, platform, and
each command with what it prints and the Debian packages it runs).
"""
import datetime
import os
import re
import textwrap

from release import contents

# The steps: each begins with a line "@ PLATFORM numbered|- TITLE", and
# its paragraphs follow, each beginning "[TRAITS] ": it is there only when
# the release has each trait (or, after !, has it not: see steps()), and
# the step only when its first paragraph, which begins with its title, is.
# Text is str.format()ted with the release's facts (see facts()); a
# paragraph of "$ NAME" lines is those commands of the table (commands()).
TEMPLATE = """\
@ download - Downloading this release
[] Downloading this release
[address] Into an empty folder, from
{address}: {sums}{and_signature},
then every file it lists, subfolders included (curl):
[address] $ fetch sums
$ fetch listed
[!address] This release names no address it is published at: put its files, as you
found them, subfolders included, into an empty folder.
[] To check only some of the files, download those with {sums} and run
`sha256sum -c --ignore-missing {sums}` in place of the checksums' first
command. The SHA512SUMS.sri check and the other steps need all of them.
@ linux numbered The checksums
[] The checksums:
[] $ sha256sum
[] Every line says OK. {sums} lists every file but itself and its
signature. SHA512SUMS.sri holds each file's SHA-512 as an integrity
string (sha512-BASE64  NAME), made with this release's own VarnelHash;
check it with a SHA-512 tool that is not this one:
[] $ sri
[] It prints OK.
@ linux numbered The OpenPGP signature
[pgp] The OpenPGP signature. The project's public key is {key},
with the fingerprint
[pgp]   {fingerprint}
[pgp] A key that comes with the files vouches for nothing by itself: compare
this fingerprint with the one published where the project lives{project_in_brackets}. gpg shows the file's:
[pgp] $ show key
[pgp] Then:
[pgp] $ keyring
$ gpgv sums
[pgp] gpgv says "Good signature". The signature covers SHA256SUMS, which
covers every other file (SHA512SUMS.sri, the key and apt/ included): the
checksums then vouch for each. apt checks apt/'s own signatures, by the
same key, with apt/varnelhash.gpg as the keyring its .sources names.
@ linux numbered The Windows files
[] The Windows files. The MSI installs the zip's files:
[] $ unzip
$ msiextract
$ same
[] It prints "same".
[authenticode] Their Authenticode signatures carry the certificates they were made
with: the code-signing one and the CA's that issued it. Take them out of
the MSI's signature, and see that every file was signed with them:
[authenticode] $ extract signature
$ chain
$ issuers
$ verify msi
$ verify exe
$ verify dll
[authenticode] Each ends with "Succeeded" (for the MSI after the warning
"MsiDigitalSignatureEx stream doesn't exist": Windows asks for no
signature of its streams' metadata). That proves each file unchanged since
it was signed with that CA's certificate (the one whose subject is its own
issuer, as openssl shows), not that the CA is the project's: for that,
give -CAfile the project's own CA certificate (published where it
lives{project_after_comma};
compare its fingerprint, openssl x509 -noout -fingerprint -sha256 -in
FILE, with the one published there) in place of the chain, or, for a CA
your system trusts, /etc/ssl/certs/ca-certificates.crt.
[authenticode] They were signed at {signing_time} (the commit's time, or the
certificate's start when that is later), {time_stamp}
@ linux numbered The contents
[] The contents: {spdx} is an SPDX 2.3 document naming each
file with its SHA-256 and SHA-512 (those made after it, the sums among
them, without), the .exe and the DLL inside the zip and the MSI, what
each bundles (OpenSSL's libcrypto, the MinGW-w64 and GCC runtimes) or
depends on (the C library and libssl), with versions, suppliers and
licences.
[] The bundled OpenSSL is {openssl[upstream]}, built from Debian source package
openssl {openssl[source]}, whose upstream tarball {openssl[tarball]}
has the SHA-256 {openssl[tarball_sha256]}.
[newer] When this release was made, the archive's {openssl[suite]} source index also
listed newer OpenSSL {openssl[series]} sources, not bundled here: {newer}.
The libcrypto is built once and kept (windows-build/libcrypto.bash), from
the newest source whose files the archive served then (an index can list
sources its pool does not serve).
@ linux numbered The winget manifests
[address] The winget manifests ({winget}/) and
the Scoop manifest ({scoop}) name the MSI and the zip by
their SHA-256, as SHA256SUMS gives it, and by their address under
{address}.
@ windows - On Windows (PowerShell), in the folder of the downloads
[] On Windows (PowerShell), in the folder of the downloads
[] $ get-filehash
[] shows the SHA256 of each as SHA256SUMS gives it (in upper case).
[] $ get-authenticodesignature
[] shows Status "Valid" for a signed release whose CA Windows trusts, and
"NotSigned" for an unsigned one.
@ rebuild - Rebuilding this release
[] Rebuilding this release
[!project] This release names no repository to clone (it was made without
VARNEL_PROJECT_URL), so it cannot be rebuilt from this folder: its
release/release.bash makes it from a git clone at commit
{commit}.
The source tarball is that commit's tree: it builds the programs (its
README says how), but not this folder.
[project] {rebuild_system}
then a clone of the project's repository,
{project},
at the commit makes the release again in {rebuilt}:
[project] $ system
$ untar
$ deps
$ clone
$ checkout
$ libcrypto
$ release
[project] The settings on that line are all those this release was made with,
but for its keys.
[project !signed] Then it is this folder, byte for byte:
[project !signed] $ diff rebuilt
[project !signed] diff prints nothing.
[project signed] Without its keys, the rebuilt folder lacks the signed parts: the key,
SHA256SUMS.asc, apt/, and the Authenticode signatures inside the Windows
files (and so those files' sums, and the sums, manifests, SPDX document,
RELEASE.json and this VERIFY.txt that name them). The files that hold no signature are the same:
[project signed] $ cmp unsigned
[project signed] and the Windows files are the rebuild's once their signatures are
taken off (the Windows files' check unpacked this folder's zip):
[project signed] $ unzip rebuilt
$ unsign exe
$ unsign dll
[project signed] Given the same keys, in {keys},
and no time-stamp server, the same release command into another empty
folder (not {rebuilt}, which is not) makes this folder whole:
diff -r FOLDER . prints nothing.
"""


def cmd(line, prints=None, needs="coreutils"):
    """A command as the user types it, what it prints ({"line": TEXT} a line
    that is TEXT, {"every_line_ends": TEXT} each line ending so,
    {"contains": TEXT} some line holding it, None nothing checkable) and
    the Debian packages it runs."""
    return {"command": line, "prints": prints, "needs": needs.split()}


def commands(f):
    """The table of commands, by name, with the release's facts filled in."""
    check, zip_folder, chain, keyring = f["check"], f["zip_folder"], f["chain"], f["keyring"]
    verify = f"osslsigncode verify -CAfile {chain} -in"
    good = {"contains": "Good signature"}

    def unsign(name):
        return cmd(f"rm -f {check}/{name} && osslsigncode remove-signature -in {check}/{zip_folder}/{name} "
                   f"-out {check}/{name} >/dev/null && cmp {check}/{name} {check}/rebuilt/{zip_folder}/{name} "
                   "&& echo same", {"line": "same"}, "coreutils osslsigncode diffutils")
    return {
        "fetch sums": cmd(f"curl -fsS -O {f['address']}{f['sums']}{f['fetch_signature']}", needs="curl"),
        # (the list is not checked yet: a name that would leave the folder,
        # absolute or through "..", is not fetched, and the checksums then
        # fail; each line is one name, quotes and backslashes its own, no glob)
        "fetch listed": cmd(f"cut -d' ' -f3- {f['sums']} | grep -Ev '^/|(^|/)[.][.](/|$)' | xargs -d '\\n' "
                            f"-I{{}} curl -fsSg --create-dirs -o {{}} {f['address']}{{}}",
                            needs="coreutils grep findutils curl"),
        "sha256sum": cmd(f"sha256sum -c {f['sums']}", {"every_line_ends": ": OK"}),
        "sri": cmd("while read -r sum name; do printf 'sha512-%s  %s\\n' \"$(sha512sum <\"$name\" | cut -d' ' -f1 | "
                   "tr a-f A-F | basenc --base16 -d | base64 -w0)\" \"$name\"; done <SHA512SUMS.sri | "
                   "cmp - SHA512SUMS.sri && echo OK", {"line": "OK"}),
        "show key": cmd(f"gpg --quiet --show-keys {f['key']}", {"contains": f["fingerprint"]}, "gpg"),
        "keyring": cmd(f"mkdir -p {check} && gpg --dearmor <{f['key']} >{keyring}", needs="coreutils gpg"),
        "gpgv sums": cmd(f"gpgv --keyring {keyring} {f['signature']} {f['sums']}", good, "gpgv"),
        "unzip": cmd(f"unzip -oq -d {check} {f['zip']}", needs="unzip"),
        "msiextract": cmd(f"msiextract -C {check}/msi {f['msi']} >/dev/null", needs="msitools"),
        "same": cmd(f"diff -r {check}/{zip_folder} {check}/msi/Varnel && echo same", {"line": "same"}, "diffutils"),
        # (osslsigncode writes no file that is there: a second run starts afresh)
        "extract signature": cmd(f"rm -f {check}/authenticode.pem && osslsigncode extract-signature -pem -in "
                                 f"{f['msi']} -out {check}/authenticode.pem >/dev/null", needs="coreutils osslsigncode"),
        "chain": cmd(f"openssl pkcs7 -in {check}/authenticode.pem -print_certs -out {chain}", needs="openssl"),
        "issuers": cmd(f"openssl pkcs7 -in {check}/authenticode.pem -print_certs -noout", {"contains": "issuer="},
                       "openssl"),
        "verify msi": cmd(f"{verify} {f['msi']}", {"line": "Succeeded"}, "osslsigncode"),
        "verify exe": cmd(f"{verify} {check}/{zip_folder}/VarnelSha512.exe", {"line": "Succeeded"}, "osslsigncode"),
        "verify dll": cmd(f"{verify} {check}/{zip_folder}/{f['dll']}", {"line": "Succeeded"}, "osslsigncode"),
        "get-filehash": cmd(f"Get-FileHash -Algorithm SHA256 {f['msi']}, {f['zip']}", needs=""),
        "get-authenticodesignature": cmd(f"Get-AuthenticodeSignature {f['msi']}",
                                         {"contains": "Valid" if f["authenticode"] else "NotSigned"}, ""),
        "system": cmd(f"(. /etc/os-release && [ \"$ID $VERSION_ID\" = '{f['system']}' ]) && echo same system",
                      {"line": "same system"}, ""),
        "untar": cmd(f"tar -xzf {f['tarball']} -C {check}", needs="tar gzip"),
        "deps": cmd(f"bash {f['unpacked']}/scripts/deps.bash release --packages-only", needs="bash"),
        "clone": cmd(f"git clone -q {word(f['project'])} {f['source']}", needs="git"),
        "checkout": cmd(f"git -C {f['source']} -c advice.detachedHead=false checkout -q {f['commit']}", needs="git"),
        "libcrypto": cmd(f"VARNEL_OPENSSL_SOURCE={word(f['openssl']['source'])} bash "
                         f"{f['source']}/windows-build/libcrypto.bash", needs=""),
        "release": cmd(f"{f['rebuild_settings']} bash {f['source']}/release/release.bash {f['rebuilt']}", needs=""),
        "diff rebuilt": cmd(f"diff -r {f['rebuilt']} .", needs="diffutils"),
        "cmp unsigned": cmd(" && ".join(f"cmp {name} {f['rebuilt']}/{name}" for name in f["unsigned_files"])
                            + " && echo same", {"line": "same"}, "diffutils"),
        "unzip rebuilt": cmd(f"unzip -oq -d {check}/rebuilt {f['rebuilt']}/{f['zip']}", needs="unzip"),
        "unsign exe": unsign("VarnelSha512.exe"),
        "unsign dll": unsign(f["dll"]),
    }


def utc(epoch):
    return datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def word(value):
    """A value as the shell reads it back (release/settings.py keeps quotes out)."""
    return value if re.fullmatch(r"[A-Za-z0-9_./:@%+=~,-]*", value) else f"'{value}'"


def rebuild_settings(r):
    """The settings the release was made with, as the rebuild gives them
    (none that is the default: a maintainer given is a person, the default
    one an organisation)."""
    given = r["maintainer_given"]
    kind = r["maintainer_kind"] != ("person" if given else "organization")
    settings = [("VARNEL_OPENSSL_SOURCE", r["openssl"]["source"]), ("VARNEL_MAINTAINER", given and r["maintainer"]),
                ("VARNEL_MAINTAINER_KIND", kind and r["maintainer_kind"]), ("VARNEL_PROJECT_URL", r["project_url"]),
                ("VARNEL_DOWNLOAD_URL", r["download_url"])]
    return " ".join(f"{name}={word(value)}" for name, value in settings if value)


def facts(r):
    """What the template and the commands name, from the record. Every
    command runs in the folder of the downloads; what they make goes beside
    it (../varnelhash-VERSION-*), so that folder stays the release."""
    files = contents.of_record(r)
    v, pgp, project, dll = r["version"], r["openpgp"], r["project_url"], r["libcrypto_dll"]
    path = {f.kind: f.path for f in files}
    f = {**r, "project": project, "address": f"{r['download_url']}{v}/", "sums": path["sha256 sums"],
         "zip": contents.one(files, "zip", "x64").path, "msi": contents.one(files, "msi", "x64").path,
         "spdx": path["spdx"], "tarball": path["source tarball"], "dll": dll,
         "check": f"../varnelhash-{v}-check", "source": f"../varnelhash-{v}-source",
         "rebuilt": f"../varnelhash-{v}-rebuilt",
         "key": path.get("openpgp key", ""), "signature": path.get("signature", ""),
         "fingerprint": pgp["fingerprint"] if pgp else "", "and_signature": " and its signature" if pgp else "",
         "fetch_signature": f" -O {r['download_url']}{v}/{path['signature']}" if pgp else "",
         "project_in_brackets": f"\n({project})" if project else "",
         "project_after_comma": f", {project}" if project else "",
         "signing_time": utc(r["authenticode"]["signing_time"]) if r["authenticode"] else "",
         "time_stamp": "time-stamped by a time-stamp\nserver: Windows checks the certificate as of that time."
         if r["authenticode"] and r["authenticode"]["time_stamped"] else
         "with no time-stamp: Windows\nchecks the certificate as of now.",
         "newer": " ".join(r["openssl"]["newer"]),
         "scoop": path.get("scoop manifest", ""), "winget": os.path.dirname(path.get("winget manifest", "")),
         "rebuild_settings": rebuild_settings(r),
         "unsigned_files": [f.path for f in files if f.kind in ("source tarball", "licence", "deb")]}
    f["zip_folder"] = f["zip"].removesuffix(".zip")
    f["unpacked"] = f"{f['check']}/{f['tarball'].removesuffix('.tar.gz')}"
    f["chain"] = f"{f['check']}/authenticode-chain.pem"
    f["keyring"] = f"{f['check']}/{f['key'].removesuffix('.asc')}.gpg"
    system = r["build_system"]
    f["system"] = f"{system['id']} {system['version_id']}"
    compilers = ", ".join(f"{name} {version}" for name, version in system["compilers"].items())
    f["rebuild_system"] = textwrap.fill(
        f"On {system['id'].capitalize()} {system['version_id']}, the system this release was built on: its "
        f"compilers ({compilers}) make these bytes; another system's make others, and the first command "
        "stops there. The deps.bash of the "
        f"source ({f['tarball']}, git archive of the commit) installs what a release build needs (as root, or "
        "with sudo; deps.bash list release names it);", 72, break_long_words=False, break_on_hyphens=False)
    keys = (["VARNEL_SIGNING_KEY" + (" (and VARNEL_SIGNING_PASSPHRASE_FILE)" if pgp["passphrase"] else "")]
            if pgp else []) + (["VARNEL_AUTHENTICODE_PKCS12 with VARNEL_AUTHENTICODE_PASSWORD_FILE"]
                               if r["authenticode"] else [])
    f["keys"] = "\nand in ".join(keys)
    return f


class Step:
    def __init__(self, platform, title, number, paragraphs):
        # each paragraph: its text, or the list of its commands
        self.platform, self.title, self.number, self.paragraphs = platform, title, number, paragraphs

    def commands(self):
        return [c for p in self.paragraphs if isinstance(p, list) for c in p]

    def render(self):
        prompt = "PS> " if self.platform == "windows" else "$ "
        text = "\n\n".join(p if isinstance(p, str) else "\n".join(prompt + c["command"] for c in p)
                           for p in self.paragraphs)
        if self.number:
            text = f"{self.number}. {text}"
        head, _, rest = text.partition("\n")
        return "\n" + head + "".join(f"\n   {line}" if line else "\n" for line in rest.split("\n")) + "\n"


def steps(r):
    """The steps of the release the record describes, numbered in order."""
    f, a = facts(r), r["authenticode"]
    table = commands(f)
    have = {"pgp": bool(r["openpgp"]), "authenticode": bool(a), "signed": bool(r["openpgp"] or a),
            "address": bool(r["download_url"]), "project": bool(r["project_url"]), "newer": bool(r["openssl"]["newer"])}

    def kept(needs):
        return all(have[t.lstrip("!")] != t.startswith("!") for t in needs.split())
    made, number = [], 0
    for step in ("\n" + TEMPLATE).split("\n@ ")[1:]:
        head, _, body = step.rstrip("\n").partition("\n")
        platform, numbered, title = head.split(" ", 2)
        paragraphs = re.findall(r"^\[([^]]*)\] (.*?)(?=\n\[|\Z)", body, re.M | re.S)
        if kept(paragraphs[0][0]):
            number += numbered == "numbered"
            made.append(Step(platform, title, number if numbered == "numbered" else None, [
                [table[line.removeprefix("$ ")] for line in t.split("\n")] if t.startswith("$ ") else t.format(**f)
                for needs, t in paragraphs if kept(needs)]))
    return made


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
    # (the Debian packages the Linux commands run, in the order first used)
    tools = dict.fromkeys(p for s in made if s.platform in ("download", "linux") for c in s.commands()
                          for p in c["needs"])
    return text + (
        "\nRun each command below (the lines after \"$ \") in order, in the folder\n"
        "you download the release into, empty at first. What they make goes beside\n"
        f"it, in ../varnelhash-{r['version']}-*, so it holds the release alone. A check that\n"
        "fails says why and ends with a status other than 0.\n\n"
        f"On Linux (Debian 12 or 13), with the packages\n{', '.join(tools)}:\n")


def render(r, made):
    return preamble(r, made) + "".join(s.render() for s in made)


def as_data(made):
    return [{"number": s.number, "title": s.title, "platform": s.platform, "commands": s.commands()}
            for s in made]

