#!/usr/bin/python3
"""Makes VarnelSha512-VERSION-x64.msi from the files a windows build staged
(the `msi` target runs it), in three steps:

1. the .wxs, from the table of components below, and the product, package
   and component codes, worked out once;
2. the programs signed (windows-build/authenticode-sign.bash, when the settings name a
   key), then wixl, under a clock that stands at SOURCE_DATE_EPOCH;
3. the table edits below, which add what wixl cannot express (the system
   PATH entry, the PE files' versions and languages, the short names, a
   major upgrade that takes the same version too, the install folder in the
   Apps & Features entry, the package code, which wixl draws at random),
   each checked in the table after msibuild made it.

The same inputs give the same bytes: the clock stands at the epoch (through
faketime), the staged files take its time too (older gcab keeps each file's
own in the cabinet), and the codes follow the .wxs, the build and the bytes
of the files it packs, signed or not: another build is another product,
which replaces this one.

  windows-build/msi.py BUILD_INFO STAGE OUTPUT [--version VERSION]

BUILD_INFO is the build folder's build-info.json: the version, commit,
epoch, libcrypto, and the files that ship (windows_files: the program, the
DLL, the texts in their order); STAGE the folder they are staged in.
--version makes the package another version of the same files (the
installer's test makes an older one)."""

import argparse
import datetime
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import uuid
from dataclasses import dataclass, field

from scripts import build_record
from scripts.msi_table import parse as parse_table

PROGRAM = "windows-msi"
NAMESPACE = uuid.UUID("5D3F0A86-9F1C-4C1E-8A3B-2E4D6F8A0B1C")
UPGRADE_CODE = "8D6C0C2E-3A8F-4F5E-9B7A-5B0E7D1C2A41"
PRODUCT = "VarnelSha512"
MANUFACTURER = "the Varnel developers"
# The properties the installer's record (OUTPUT.json) gives.
RECORDED = ("ProductCode", "UpgradeCode", "ProductName", "Manufacturer", "ProductVersion")
# Upgrade table attributes (msidbUpgradeAttributes...)
ONLY_DETECT, VERSION_MAX_INCLUSIVE = 2, 512
SHORT_NAME = re.compile(r"[A-Z0-9_^$~!#%&{}@'()`-]{1,8}(\.[A-Z0-9_^$~!#%&{}@'()`-]{1,3})?")


class Failure(Exception):
    """One line for stderr: what failed, on which path, and why."""


def fail(what, path, reason):
    raise Failure(f"{PROGRAM}: {what} '{path}': {reason}")


# The components. A component per PE file, keyed on it, so a repair brings
# back a deleted DLL too; the texts share one, keyed on README.txt (the key
# is each one's first file). A component's GUID follows the names of its
# files alone: the same in every version, and a new one when its files
# change, as Windows Installer's component rules ask.
@dataclass
class Component:
    id: str
    files: list  # the names in the staged folder, the key file first
    signed: bool = False  # a PE file of ours to sign before packing
    folder: str = "INSTALLDIR"
    win64: bool = True

    def guid(self):
        return str(uuid.uuid5(NAMESPACE, "component " + ";".join(self.files))).upper()


def components(files):
    """The table, with the files build-info.json's windows_files names."""
    return [
        Component("Program", [files["program"]], signed=True),
        Component("Libcrypto", [files["libcrypto"]], signed=True),
        Component("Texts", files["texts"]),
    ]


def file_id(name):
    """The File table's key: the program's own name, else the name as an
    identifier (what CMake's MAKE_C_IDENTIFIER made of it)."""
    if name == PRODUCT + ".exe":
        return name
    ident = re.sub(r"[^A-Za-z0-9_]", "_", name)
    return "_" + ident if ident[0].isdigit() else ident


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
    for part in parts:
        if part.folder != "INSTALLDIR":
            fail("cannot place component", part.id, f"no folder {part.folder} in the .wxs")
        win64 = ' Win64="yes"' if part.win64 else ""
        entries += f'          <Component Id="{part.id}" Guid="{part.guid()}"{win64}>\n'
        for index, name in enumerate(part.files):
            key = ' KeyPath="yes"' if index == 0 else ""
            entries += f'            <File Id="{file_id(name)}" Name="{name}" Source="{stage_name}/{name}"{key}/>\n'
        entries += "          </Component>\n"
        refs += f'      <ComponentRef Id="{part.id}"/>\n'
    return WXS.format(product=product, package=package, name=PRODUCT, version=version, manufacturer=MANUFACTURER,
                      upgrade=UPGRADE_CODE, components=entries, refs=refs)


def codes(text, build, paths):
    """The product and package codes, from the .wxs without them, the build
    (commit and libcrypto) and the SHA-256 of each packed file, in order."""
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
        from scripts import pe_version  # (python3-pefile: only a PE file needs it)
    except ImportError:
        fail("cannot read", path, "python3-pefile is missing: run scripts/deps.bash test")
    try:
        pe = pe_version.load(path)
    except pe_version.PEFormatError:
        return None
    version, languages = pe_version.fixed_version(pe), pe_version.languages(pe)
    if version is None:
        fail("cannot read the version of", path, "a PE file without a version resource")
    if not languages:
        fail("cannot read the languages of", path, "a version resource without a Translation")
    return version, ",".join(map(str, languages))


# The table edits: each is its msibuild queries and the row as intended
# afterwards (the columns that find it, `key`, and what it then holds,
# `values`), or that no row has `key` (absent). A table edit is refused
# when msiinfo export does not show that row.
@dataclass
class Edit:
    what: str
    table: str
    queries: list
    key: dict
    values: dict = field(default_factory=dict)
    absent: bool = False


@dataclass
class SummaryEdit:
    what: str
    values: dict  # msiinfo suminfo's name: the value


def check_edit(edit, export):
    """None when msiinfo export's text of edit.table shows the edit made,
    else what is wrong."""
    try:
        columns, rows = parse_table(export)
    except ValueError as error:
        return f"{edit.table} is unreadable: {error}"
    unknown = [c for c in list(edit.key) + list(edit.values) if c not in columns]
    if unknown:
        return f"{edit.table} has no column {', '.join(unknown)}"
    found = [row for row in rows if all(row[c] == str(v) for c, v in edit.key.items())]
    wanted = ", ".join(f"{c}={v!r}" for c, v in edit.key.items())
    if edit.absent:
        return f"{edit.table} still has a row {wanted}" if found else None
    if len(found) != 1:
        return f"{edit.table} has {len(found)} rows {wanted}, not one"
    wrong = {c: found[0][c] for c, v in edit.values.items() if found[0][c] != str(v)}
    if wrong:
        return (f"{edit.table}'s row {wanted} holds " + ", ".join(f"{c}={v!r}" for c, v in wrong.items())
                + ", not " + ", ".join(f"{c}={edit.values[c]!r}" for c in wrong))
    return None


def check_summary(edit, suminfo):
    """None when msiinfo suminfo's text holds edit.values, else what is wrong."""
    held = dict(line.split(": ", 1) for line in suminfo.replace("\r\n", "\n").split("\n") if ": " in line)
    wrong = [f"{name} is {held.get(name)!r}, not {value!r}" for name, value in edit.values.items()
             if held.get(name) != value]
    return "the summary information's " + "; ".join(wrong) if wrong else None


def sql(text):
    return "'" + text.replace("'", "''") + "'"


def insert(table, row):
    return (f"INSERT INTO `{table}` (" + ", ".join(f"`{c}`" for c in row) + ") VALUES ("
            + ", ".join(str(v) if isinstance(v, int) else sql(v) for v in row.values()) + ")")


def sequence(action, number):
    return Edit(f"the {action} action", "InstallExecuteSequence",
                [insert("InstallExecuteSequence", {"Action": action, "Sequence": number})],
                {"Action": action}, {"Sequence": number, "Condition": ""})


def edits(parts, stage, upgrade, product, package):
    """The table edits, in the order made, for the package wixl built (its
    WIX_UPGRADE_DETECTED row given)."""
    made = [
        # PATH: set on install, removed on uninstall, the system's variable
        # (=-*), the folder appended to what is there ([~];).
        Edit("the system PATH entry", "Environment",
             [insert("Environment", {"Environment": "VarnelPath", "Name": "=-*PATH", "Value": "[~];[INSTALLDIR]",
                                     "Component_": "Program"})],
             {"Environment": "VarnelPath"}, {"Name": "=-*PATH", "Value": "[~];[INSTALLDIR]", "Component_": "Program"}),
        sequence("RemoveEnvironmentStrings", 3300),
        sequence("WriteEnvironmentStrings", 5200),
    ]
    names = [name for part in parts for name in part.files]
    for name, both in short_names(names).items():
        made.append(Edit(f"{name}'s short name", "File",
                         [f"UPDATE `File` SET `FileName` = {sql(both)} WHERE `File` = {sql(file_id(name))}"],
                         {"File": file_id(name)}, {"FileName": both}))
    # PE files: the file version and language of each one's own version
    # resource, which wixl leaves empty (Windows Installer would then replace
    # them by date and hash, as unversioned files); MsiFileHash is for
    # unversioned files only, so their rows go.
    for name in names:
        info = file_version(os.path.join(stage, name))
        if info is None:
            continue
        version, languages = info
        made.append(Edit(f"{name}'s version and language", "File",
                         [f"UPDATE `File` SET `Version` = {sql(version)}, `Language` = {sql(languages)} "
                          f"WHERE `File` = {sql(file_id(name))}"],
                         {"File": file_id(name)}, {"Version": version, "Language": languages}))
        made.append(Edit(f"{name}'s file hash taken out", "MsiFileHash",
                         [f"DELETE FROM `MsiFileHash` WHERE `File_` = {sql(file_id(name))}"],
                         {"File_": file_id(name)}, absent=True))
    # The upgrade row takes the same version too (VersionMaxInclusive): a
    # rebuild, with a product code of its own, replaces the installed one in
    # place. The row is taken out and put back, as its key holds the
    # attributes. The downgrade row stays: a lower version is refused.
    attributes = int(upgrade["Attributes"]) | VERSION_MAX_INCLUSIVE
    made.append(Edit("the upgrade of the same version", "Upgrade",
                     ["DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'",
                      insert("Upgrade", {"UpgradeCode": upgrade["UpgradeCode"], "VersionMax": upgrade["VersionMax"],
                                         "Attributes": attributes, "ActionProperty": "WIX_UPGRADE_DETECTED"})],
                     {"ActionProperty": "WIX_UPGRADE_DETECTED"},
                     {"UpgradeCode": upgrade["UpgradeCode"], "VersionMin": "", "VersionMax": upgrade["VersionMax"],
                      "Language": "", "Attributes": attributes, "Remove": ""}))
    # Apps & Features shows the install folder: ARPINSTALLLOCATION, set once
    # CostFinalize has resolved INSTALLDIR (a custom action of type 51 sets
    # a property).
    made.append(Edit("the install folder for Apps & Features", "CustomAction",
                     [insert("CustomAction", {"Action": "SetARPINSTALLLOCATION", "Type": 51,
                                              "Source": "ARPINSTALLLOCATION", "Target": "[INSTALLDIR]"})],
                     {"Action": "SetARPINSTALLLOCATION"},
                     {"Type": 51, "Source": "ARPINSTALLLOCATION", "Target": "[INSTALLDIR]"}))
    made.append(sequence("SetARPINSTALLLOCATION", 1001))
    # (the Subject is the product's name: the Package's Description)
    made.append(SummaryEdit("the package code and the summary", {
        "Subject": PRODUCT, "Author": MANUFACTURER, "Template": "x64;1033",
        "Revision number (UUID)": "{" + package + "}"}))
    return made


class Builder:
    def __init__(self, epoch):
        self.epoch = epoch
        # A clock that stands still: newer gcab stamps the cabinet's files
        # with the time it packs them, not with their own.
        self.clock = []
        if epoch is not None:
            at = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
            self.clock = ["faketime", "-f", at.strftime("%Y-%m-%d %H:%M:%S")]

    def run(self, command, what, path, cwd=None, at_epoch=False):
        environment = dict(os.environ, TZ="UTC") if at_epoch else None
        result = subprocess.run((self.clock if at_epoch else []) + command, cwd=cwd, env=environment,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            fail(what, path, (result.stderr.strip() or result.stdout.strip() or f"status {result.returncode}")
                 .replace("\n", " "))
        return result.stdout

    def export(self, msi, table):
        return self.run(["msiinfo", "export", msi, table], f"cannot read the {table} table of", msi)

    def apply(self, msi, edit):
        if isinstance(edit, SummaryEdit):
            # (-s takes no other option beside it)
            v = edit.values
            self.run(["msibuild", msi, "-s", v["Subject"], v["Author"], v["Template"], v["Revision number (UUID)"]],
                     f"cannot write {edit.what} into", msi, at_epoch=True)
        else:
            arguments = [a for query in edit.queries for a in ("-q", query)]
            self.run(["msibuild", msi] + arguments, f"cannot make {edit.what} in", msi, at_epoch=True)

    def check(self, msi, edit):
        if isinstance(edit, SummaryEdit):
            wrong = check_summary(edit, self.run(["msiinfo", "suminfo", msi], "cannot read the summary of", msi))
        else:
            wrong = check_edit(edit, self.export(msi, edit.table))
        if wrong:
            fail(f"{edit.what} is not as intended in", msi, wrong)


def read_build_info(path):
    try:
        path, info = build_record.read(path)
    except build_record.Unreadable as error:
        fail("cannot read", error.path, error.reason)
    if not isinstance(info, dict) or not isinstance(info.get("version"), str):
        fail("cannot read", path, "no version")
    epoch = info.get("source_date_epoch")
    if epoch is not None and not isinstance(epoch, int):
        fail("cannot read", path, f"source_date_epoch is {epoch!r}, not a number")
    libcrypto = info.get("libcrypto") or {}
    if not isinstance(libcrypto, dict):
        fail("cannot read", path, "libcrypto is no object")
    # What the codes follow beside the files: the commit (unknown outside a
    # repository or tarball, as in two copies of one tree) and the DLL's
    # release and Debian source.
    build = " ".join([info.get("commit") or "unknown", f"OpenSSL {libcrypto.get('upstream_version')}",
                      str(libcrypto.get("debian_source_version"))])
    files = info.get("windows_files")
    if (not isinstance(files, dict) or not all(isinstance(files.get(k), str) and files[k] for k in ("program", "libcrypto"))
            or not isinstance(files.get("texts"), list) or files["texts"][:1] != ["README.txt"]
            or not all(isinstance(name, str) and name for name in files["texts"])):
        fail("cannot read", path, "windows_files names no program, libcrypto and texts (README.txt first)")
    return info["version"], epoch, build, files


def make(arguments):
    version, epoch, build, files = read_build_info(arguments.build_info)
    version = arguments.version or version
    stage = os.path.abspath(arguments.stage)
    output = os.path.abspath(arguments.output)
    found = {"wixl": shutil.which("wixl"), "msibuild": shutil.which("msibuild"), "msiinfo": shutil.which("msiinfo")}
    if epoch is not None:
        found["faketime"] = shutil.which("faketime")
    for tool, path in found.items():
        if path is None:
            fail("cannot run", tool, "not found: run scripts/deps.bash test")
    parts = components(files)
    paths = [os.path.join(stage, name) for part in parts for name in part.files]
    for path in paths:
        if not os.path.isfile(path):
            fail("cannot pack", path, "no such file in the staged folder")
    builder = Builder(epoch)

    # The programs are signed before they are packed, when the settings name
    # a key (see windows-build/authenticode-sign.bash).
    sign = [os.path.join(os.path.dirname(os.path.abspath(__file__)), "authenticode-sign.bash")]
    signed = [os.path.join(stage, name) for part in parts if part.signed for name in part.files]
    signing = dict(os.environ, SOURCE_DATE_EPOCH="" if epoch is None else str(epoch))
    if subprocess.run(["bash"] + sign + signed, env=signing).returncode != 0:
        fail("cannot sign", stage, "windows-build/authenticode-sign.bash failed")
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
    builder.run(["wixl", "-a", "x64", "-o", output, os.path.basename(wxs)], "cannot build", output,
                cwd=os.path.dirname(wxs), at_epoch=True)

    # (newer wixl writes an empty Environment table of its own)
    tables = builder.run(["msiinfo", "tables", output], "cannot list the tables of", output).split()
    if "Environment" not in tables:
        builder.run(["msibuild", output, "-q", "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, "
                     "`Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, "
                     "`Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"],
                    "cannot add the Environment table to", output, at_epoch=True)
    # (one row, all languages, every version below this one, removed: not only detected)
    _, upgrades = parse_table(builder.export(output, "Upgrade"))
    upgrade = [row for row in upgrades if row["ActionProperty"] == "WIX_UPGRADE_DETECTED"]
    if (len(upgrade) != 1 or upgrade[0]["VersionMin"] or upgrade[0]["Language"] or upgrade[0]["Remove"]
            or not upgrade[0]["VersionMax"] or int(upgrade[0]["Attributes"]) & ONLY_DETECT):
        fail("cannot take the same version in the upgrade of", output, f"wixl's upgrade rows are not the ones expected: {upgrades}")
    planned = edits(parts, stage, upgrade[0], product, package)
    for edit in planned:
        builder.apply(output, edit)
        builder.check(output, edit)
    # (and each still holds once all are made: none undid another)
    for edit in planned:
        builder.check(output, edit)

    # The installer's record beside it (OUTPUT.json), its properties as its
    # Property table holds them, for what is made from it (the manifests):
    # nothing downstream reads them back from the package.
    _, properties = parse_table(builder.export(output, "Property"))
    with open(output + ".json", "w", encoding="utf-8") as f:
        json.dump({row["Property"]: row["Value"] for row in properties if row["Property"] in RECORDED}, f,
                  indent=2, sort_keys=True)
        f.write("\n")

    if subprocess.run(["bash"] + sign + [output], env=signing).returncode != 0:
        fail("cannot sign", output, "windows-build/authenticode-sign.bash failed")
    print(f"{PROGRAM}: made {output}")


def main():
    parser = argparse.ArgumentParser(prog=PROGRAM, description="Makes the Windows installer.")
    parser.add_argument("build_info", help="the build folder's build-info.json")
    parser.add_argument("stage", help="the folder of staged files")
    parser.add_argument("output", help="the .msi to make")
    parser.add_argument("--version", help="the version to give the package (default: the build's)")
    arguments = parser.parse_args()
    try:
        make(arguments)
    except Failure as failure:
        print(failure, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(130)
