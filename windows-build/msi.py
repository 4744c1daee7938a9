#!/usr/bin/python3
"""Makes VarnelSha512-VERSION-x64.msi from the files a windows build staged
(the `msi` target runs it): the .wxs below, the programs signed, wixl, then
the table edits below, for what wixl cannot express. The same inputs give
the same bytes: wixl and msibuild run under a clock that stands at
SOURCE_DATE_EPOCH (faketime), and the staged files take its time too (older
gcab keeps each file's own in the cabinet).

  windows-build/msi.py BUILD_INFO STAGE OUTPUT [--version VERSION]

BUILD_INFO is the build's build-info.json, STAGE the folder of the files its
windows_files names; --version makes another version of the same files."""

import argparse
import datetime
import hashlib
import json
import os
import re
import signal
import subprocess
import sys
import uuid

from scripts import build_record, pe_version
from scripts.msi_table import parse as parse_table

PROGRAM = "windows-msi"
NAMESPACE = uuid.UUID("5D3F0A86-9F1C-4C1E-8A3B-2E4D6F8A0B1C")
UPGRADE_CODE = "8D6C0C2E-3A8F-4F5E-9B7A-5B0E7D1C2A41"
PRODUCT = "VarnelSha512"
MANUFACTURER = "the Varnel developers"
# Upgrade table attributes (msidbUpgradeAttributes...)
VERSION_MAX_INCLUSIVE = 512
SHORT_NAME = re.compile(r"[A-Z0-9_^$~!#%&{}@'()`-]{1,8}(\.[A-Z0-9_^$~!#%&{}@'()`-]{1,3})?")


def fail(what, path, reason):
    sys.exit(f"{PROGRAM}: {what} '{path}': {reason}")


# The components. A component per PE file, keyed on it, so a repair brings
# back a deleted DLL too; the texts share one, keyed on README.txt (the key
# is each one's first file). A component's GUID follows the names of its
# files alone: the same in every version, and a new one when its files
# change, as Windows Installer's component rules ask.
def components(files):
    """(id, its names, the key file first, whether to sign them)."""
    return [("Program", [files["program"]], True), ("Libcrypto", [files["libcrypto"]], True),
            ("Texts", files["texts"], False)]


def guid(names):
    return str(uuid.uuid5(NAMESPACE, "component " + ";".join(names))).upper()


def file_id(name):
    """The File table's key: the program's own name, else the name as an
    identifier."""
    return name if name == PRODUCT + ".exe" else re.sub(r"[^A-Za-z0-9_]", "_", name)


WXS = """\
<?xml version="1.0" encoding="utf-8"?>
<!-- The Windows installer: VarnelSha512.exe, its DLL, README.txt and the
     licences in Program Files\\Varnel, that folder on the system PATH, an
     entry in Apps & Features (repair, no modify: there is nothing to choose)
     and in-place upgrades of earlier versions and of other builds of this
     one. windows-build/msi.py writes it, and adds to the built package
     what wixl cannot express: the PATH entry, the PE files' versions, the
     same-version upgrade and the install folder in the Apps & Features entry.
     Windows Installer wants its GUIDs in upper case. -->
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{product}" Name="{name}" Version="{version}" Language="1033"
           Manufacturer="{manufacturer}" UpgradeCode="{upgrade}">
    <Package Id="{package}" InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="{name}" Manufacturer="{manufacturer}"/>
    <Media Id="1" Cabinet="varnel.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of {name} is already installed."/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="Varnel">
{components}        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Complete" Title="{name}" Level="1">
{refs}    </Feature>
  </Product>
</Wix>
"""


def wxs_text(parts, version, stage_name, product="", package=""):
    """The .wxs, with the codes given (empty: the text the codes follow)."""
    entries, refs = "", ""
    for part, names, _ in parts:
        entries += f'          <Component Id="{part}" Guid="{guid(names)}" Win64="yes">\n'
        for index, name in enumerate(names):
            key = ' KeyPath="yes"' if index == 0 else ""
            entries += f'            <File Id="{file_id(name)}" Name="{name}" Source="{stage_name}/{name}"{key}/>\n'
        entries += "          </Component>\n"
        refs += f'      <ComponentRef Id="{part}"/>\n'
    return WXS.format(product=product, package=package, name=PRODUCT, version=version, manufacturer=MANUFACTURER,
                      upgrade=UPGRADE_CODE, components=entries, refs=refs)


def codes(text, build, paths):
    """The product and package codes, from the .wxs without them, the build
    (commit and libcrypto) and the SHA-256 of each packed file, signed or
    not: another build is another product, which replaces this one."""
    digest = hashlib.sha256(text.encode())
    digest.update(build.encode())
    for path in paths:
        with open(path, "rb") as f:
            digest.update(hashlib.sha256(f.read()).digest())
    return [str(uuid.uuid5(NAMESPACE, f"{kind} {digest.hexdigest()}")).upper() for kind in ("product", "package")]


def short_names(names):
    """SHORT|LONG for each name that is no 8.3 name, each short name unique
    in the folder (all files share one), in the order given."""
    taken = {name.upper() for name in names if SHORT_NAME.fullmatch(name.upper())}
    result = {}
    for name in names:
        if SHORT_NAME.fullmatch(name.upper()):
            continue
        stem, _, ext = name.rpartition(".") if "." in name else (name, "", "")

        def keep(part):
            return re.sub(r"[^A-Z0-9_^$~!#%&{}@'()`-]", "", part.upper())
        stem, ext = keep(stem), keep(ext)[:3]
        n = 1
        while True:
            tail = f"~{n}"
            short = stem[: 8 - len(tail)] + tail + (f".{ext}" if ext else "")
            if short not in taken:
                break
            n += 1
        taken.add(short)
        result[name] = f"{short}|{name}"
    return result


def file_version(path):
    """(version, languages) of a PE file's version resource, or None for a
    file that is no PE."""
    try:
        pe = pe_version.load(path)
    except pe_version.PEFormatError:
        return None
    version, languages = pe_version.fixed_version(pe), pe_version.languages(pe)
    if version is None or not languages:
        fail("cannot read the version and languages of", path, "a PE file without a version resource and its Translation")
    return version, ",".join(map(str, languages))


def sql(text):
    return "'" + text.replace("'", "''") + "'"


def insert(table, row):
    return (f"INSERT INTO `{table}` (" + ", ".join(f"`{c}`" for c in row) + ") VALUES ("
            + ", ".join(str(v) if isinstance(v, int) else sql(v) for v in row.values()) + ")")


def sequence(action, number):
    return [insert("InstallExecuteSequence", {"Action": action, "Sequence": number})]


def edits(names, stage, upgrade):
    """The table edits, in the order made, each the queries of one msibuild
    run, for the package wixl built (its WIX_UPGRADE_DETECTED row given)."""
    # PATH: set on install, removed on uninstall, the system's variable
    # (=-*), the folder appended to what is there ([~];).
    made = [[insert("Environment", {"Environment": "VarnelPath", "Name": "=-*PATH", "Value": "[~];[INSTALLDIR]",
                                    "Component_": "Program"})],
            sequence("RemoveEnvironmentStrings", 3300), sequence("WriteEnvironmentStrings", 5200)]
    for name, both in short_names(names).items():
        made.append([f"UPDATE `File` SET `FileName` = {sql(both)} WHERE `File` = {sql(file_id(name))}"])
    # PE files: the file version and language of each one's own version
    # resource, which wixl leaves empty (Windows Installer would then replace
    # them by date and hash, as unversioned files); MsiFileHash is for
    # unversioned files only, so their rows go.
    for name in names:
        info = file_version(os.path.join(stage, name))
        if info is not None:
            made.append([f"UPDATE `File` SET `Version` = {sql(info[0])}, `Language` = {sql(info[1])} "
                         f"WHERE `File` = {sql(file_id(name))}"])
            made.append([f"DELETE FROM `MsiFileHash` WHERE `File_` = {sql(file_id(name))}"])
    # The upgrade row takes the same version too (VersionMaxInclusive): a
    # rebuild, with a product code of its own, replaces the installed one in
    # place. The row is taken out and put back, as its key holds the
    # attributes. The downgrade row stays: a lower version is refused.
    made.append(["DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'",
                 insert("Upgrade", {"UpgradeCode": upgrade["UpgradeCode"], "VersionMax": upgrade["VersionMax"],
                                    "Attributes": int(upgrade["Attributes"]) | VERSION_MAX_INCLUSIVE,
                                    "ActionProperty": "WIX_UPGRADE_DETECTED"})])
    # Apps & Features shows the install folder: ARPINSTALLLOCATION, set once
    # CostFinalize has resolved INSTALLDIR (a custom action of type 51 sets
    # a property).
    made.append([insert("CustomAction", {"Action": "SetARPINSTALLLOCATION", "Type": 51,
                                         "Source": "ARPINSTALLLOCATION", "Target": "[INSTALLDIR]"})])
    made.append(sequence("SetARPINSTALLLOCATION", 1001))
    return made


def run(command, what, path, clock=(), cwd=None):
    """The command's output, run in UTC, under the clock given (faketime)."""
    try:
        result = subprocess.run(list(clock) + command, cwd=cwd, env=dict(os.environ, TZ="UTC"),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except FileNotFoundError:
        fail("cannot run", (list(clock) + command)[0], "not found: run scripts/deps.bash test")
    if result.returncode != 0:
        fail(what, path, (result.stderr.strip() or result.stdout.strip() or f"status {result.returncode}")
             .replace("\n", " "))
    return result.stdout


def export(msi, table):
    return parse_table(run(["msiinfo", "export", msi, table], f"cannot read the {table} table of", msi))[1]


def read_build_info(path):
    try:
        path, info = build_record.read(path)
        # What the codes follow beside the files: the commit (unknown outside
        # a repository or tarball, as in two copies of one tree) and the
        # DLL's release and Debian source.
        libcrypto = info.get("libcrypto") or {}
        build = " ".join([info.get("commit") or "unknown", f"OpenSSL {libcrypto.get('upstream_version')}",
                          str(libcrypto.get("debian_source_version"))])
        return info["version"], info.get("source_date_epoch"), build, info["windows_files"]
    except build_record.Unreadable as error:
        fail("cannot read", error.path, error.reason)
    except (AttributeError, KeyError) as error:
        fail("cannot read", path, f"no {error}: configure the build again")


def sign(paths, epoch):
    """In place, when the settings name a key."""
    program = os.path.join(os.path.dirname(os.path.abspath(__file__)), "authenticode-sign.bash")
    signing = dict(os.environ, SOURCE_DATE_EPOCH="" if epoch is None else str(epoch))
    if subprocess.run(["bash", program] + paths, env=signing).returncode != 0:
        fail("cannot sign", " ".join(paths), "windows-build/authenticode-sign.bash failed")


def make(arguments):
    version, epoch, build, files = read_build_info(arguments.build_info)
    version = arguments.version or version
    stage = os.path.abspath(arguments.stage)
    output = os.path.abspath(arguments.output)
    parts = components(files)
    paths = [os.path.join(stage, name) for _, names, _ in parts for name in names]
    for path in paths:
        if not os.path.isfile(path):
            fail("cannot pack", path, "no such file in the staged folder")
    # A clock that stands still: newer gcab stamps the cabinet's files with
    # the time it packs them, not with their own.
    clock = ()
    if epoch is not None:
        clock = ("faketime", "-f", datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
                 .strftime("%Y-%m-%d %H:%M:%S"))

    # The programs are signed before they are packed.
    sign([os.path.join(stage, name) for _, names, signed in parts if signed for name in names], epoch)
    if epoch is not None:
        for path in paths:
            os.utime(path, (epoch, epoch))

    stage_name = os.path.basename(stage)
    product, package = codes(wxs_text(parts, version, stage_name), build, paths)
    wxs = stage + ".wxs"
    with open(wxs, "w", encoding="utf-8") as f:
        f.write(wxs_text(parts, version, stage_name, product, package))

    if os.path.exists(output):
        os.remove(output)
    # (wixl takes the files' names relative to the folder of the .wxs)
    run(["wixl", "-a", "x64", "-o", output, os.path.basename(wxs)], "cannot build", output, clock,
        cwd=os.path.dirname(wxs))

    # (newer wixl writes an empty Environment table of its own)
    if "Environment" not in run(["msiinfo", "tables", output], "cannot list the tables of", output).split():
        run(["msibuild", output, "-q", "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, "
             "`Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, "
             "`Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"],
            "cannot add the Environment table to", output, clock)
    # (wixl's one row that removes every version below this one)
    upgrade = [row for row in export(output, "Upgrade") if row["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
    if len(upgrade) != 1:
        fail("cannot take the same version in the upgrade of", output, f"wixl wrote {len(upgrade)} upgrade rows")
    for queries in edits([os.path.basename(path) for path in paths], stage, upgrade[0]):
        run(["msibuild", output] + [a for query in queries for a in ("-q", query)], f"cannot run {queries} in",
            output, clock)
    # The package code, and the summary, its Subject the product's name (the
    # Package's Description). (-s takes no other option beside it)
    run(["msibuild", output, "-s", PRODUCT, MANUFACTURER, "x64;1033", "{" + package + "}"],
        "cannot write the package code and the summary into", output, clock)

    # The installer's record beside it (OUTPUT.json), for what is made from
    # it (the manifests): nothing downstream reads them from the package.
    with open(output + ".json", "w", encoding="utf-8") as f:
        json.dump({"ProductCode": "{" + product + "}", "UpgradeCode": "{" + UPGRADE_CODE + "}", "ProductName": PRODUCT,
                   "Manufacturer": MANUFACTURER, "ProductVersion": version}, f, indent=2, sort_keys=True)
        f.write("\n")
    sign([output], epoch)
    print(f"{PROGRAM}: made {output}")


def main():
    parser = argparse.ArgumentParser(prog=PROGRAM, description="Makes the Windows installer.")
    for name in ("build_info", "stage", "output", "--version"):
        parser.add_argument(name)
    make(parser.parse_args())


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(130)
