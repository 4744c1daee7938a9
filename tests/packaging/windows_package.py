#!/usr/bin/python3
"""Checks the Windows packages by Windows Installer's rules and by what the
files themselves say, read from the built files (msiinfo export of each
table, pefile, the unstripped build's symbols). What the installer does is
checked under Wine (tests/packaging/msi.bash).

    windows_package.py msi MSI STAGE
        the installer's tables against the files it was made from (STAGE: build/msi)
    windows_package.py zip FOLDER NM UNSTRIPPED_EXE VERSION
        the unzipped FOLDER's texts, and the stack protector and fortified
        functions in the unstripped build (NM: the MinGW-w64 nm), the PE
        headers and imports of what ships, the .exe's manifest and version
        information (VERSION)"""

import hashlib
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import pefile  # Debian's python3-pefile, under /usr/bin/python3

from scripts import msi_table, pe_version

GUID = re.compile(r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")
BRACED_GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
# An 8.3 file name, as the Filename column type takes it (in upper case here).
SHORT_NAME = re.compile(r"[A-Z0-9_^$~!#%&{}@'()`-]{1,8}(\.[A-Z0-9_^$~!#%&{}@'()`-]{1,3})?")
# DllCharacteristics that the PE header shows today: ASLR with 64-bit
# entropy, and DEP.
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT = 0x20, 0x40, 0x100
# What Windows itself brings; anything else a PE file imports must ship.
WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "user32.dll", "shell32.dll", "ws2_32.dll",
                "crypt32.dll", "bcrypt.dll", "ntdll.dll", "ucrtbase.dll"}
# The .exe's manifest settings: UTF-8 as the process code page, long paths.
RT_MANIFEST = 24
SETTINGS = {"activeCodePage": ("http://schemas.microsoft.com/SMI/2019/WindowsSettings", "UTF-8"),
            "longPathAware": ("http://schemas.microsoft.com/SMI/2016/WindowsSettings", "true")}

# The components as intended: each one's key file (the file Windows
# Installer looks at to see it installed: by its name), attributes (256, a
# 64-bit component) and folder; Texts holds README.txt and the licences.
COMPONENTS = {
    "Program": ("VarnelSha512.exe", 256, "INSTALLDIR"),
    "Libcrypto": ("libcrypto-3-x64.dll", 256, "INSTALLDIR"),
    "Texts": ("README.txt", 256, "INSTALLDIR"),
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def finish(summary):
    if failures:
        sys.exit("windows_package: FAILED:\n  " + "\n  ".join(failures))
    print(summary)


def msiinfo(*arguments):
    return subprocess.run(["msiinfo", *arguments], check=True, capture_output=True, text=True).stdout


def table(exported):
    """A table as a list of {column: value}, from what msiinfo export wrote."""
    return msi_table.parse(exported)[1]


def as_pe(path):
    with open(path, "rb") as file:
        if file.read(2) != b"MZ":
            return None
    return pe_version.load(path)


def check_msi(msi, stage):
    names = msiinfo("tables", msi).split()
    exports = {name: msiinfo("export", msi, name) for name in names}
    summary = msiinfo("suminfo", msi)

    # Every GUID in the package in upper case, the codes braced.
    for name, text in [*exports.items(), ("summary information", summary)]:
        for guid in GUID.findall(text):
            check(guid == guid.upper(), f"{name}: the GUID {guid} is not in upper case")
    properties = {row["Property"]: row["Value"] for row in table(exports["Property"])}
    components = {row["Component"]: row for row in table(exports["Component"])}
    package_code = re.search(r"Revision number \(UUID\): *(\S*)", summary)
    for what, value in [("ProductCode", properties.get("ProductCode", "")),
                        ("UpgradeCode", properties.get("UpgradeCode", "")),
                        ("the package code", package_code.group(1) if package_code else ""),
                        *((f"component {name}", row["ComponentId"]) for name, row in components.items())]:
        check(BRACED_GUID.fullmatch(value), f"{what} is not a braced upper-case GUID: {value!r}")

    # The File table: PE files versioned from their own version resources and
    # without MsiFileHash rows; the others unversioned, with the right hash.
    files = table(exports["File"])
    hashes = {row["File_"]: row for row in table(exports["MsiFileHash"])}
    by_component = {}
    for row in files:
        by_component.setdefault(row["Component_"], []).append(row["File"])
    # Each FileName an 8.3 name or SHORT|LONG, the short names unique (the
    # files share one folder).
    short_names = [row["FileName"].split("|")[0].upper() for row in files]
    for row in files:
        short, _, long = row["FileName"].rpartition("|") if "|" in row["FileName"] else ("", "", row["FileName"])
        check(SHORT_NAME.fullmatch((short or long).upper()) and "|" not in long,
              f"{row['File']}: FileName {row['FileName']!r} has no valid short name")
    check(len(set(short_names)) == len(short_names), f"short names used twice: {sorted(short_names)}")
    subject = re.search(r"^Subject: *(.*)$", summary, re.M)
    check(subject and subject.group(1) == properties.get("ProductName"),
          f"the summary's Subject is {subject and subject.group(1)!r}, not the ProductName")
    for row in files:
        name = row["FileName"].split("|")[-1]
        path = os.path.join(stage, name)
        data = open(path, "rb").read()
        check(int(row["FileSize"]) == len(data), f"{name}: FileSize {row['FileSize']}, the file has {len(data)} bytes")
        pe = as_pe(path)
        if pe:
            version, wanted = pe_version.fixed_version(pe), ",".join(map(str, pe_version.languages(pe)))
            check(row["Version"] == version, f"{name}: Version {row['Version']!r}, its version resource says {version}")
            check(row["Language"] == wanted, f"{name}: Language {row['Language']!r}, its version resource says {wanted}")
            check(row["File"] not in hashes, f"{name}: a versioned file with an MsiFileHash row")
            check(by_component[row["Component_"]] == [row["File"]],
                  f"{name} shares its component {row['Component_']} with {by_component[row['Component_']]}")
        else:
            check(row["Version"] == "", f"{name}: an unversioned file with the Version {row['Version']!r}")
            digest = struct.unpack("<4i", hashlib.md5(data).digest())
            got = hashes.get(row["File"])
            check(got is not None and got["Options"] == "0" and
                  tuple(int(got[f"HashPart{i}"]) for i in range(1, 5)) == digest,
                  f"{name}: no MsiFileHash row with its MD5 {digest}: {got}")
    long_names = {row["File"]: row["FileName"].split("|")[-1] for row in files}
    found = {name: (long_names.get(component["KeyPath"]), int(component["Attributes"]), component["Directory_"])
             for name, component in components.items()}
    check(found == COMPONENTS, f"the components (key file, attributes, folder) are {found}, not {COMPONENTS}")
    # The PATH entry by Windows Installer's rules for the Environment table's
    # Name: = set at install, - taken out at uninstall, * the system's variable
    # (under Wine the folder's place in the PATH is seen, and not these).
    entries = [row for row in table(exports["Environment"]) if row["Name"].lstrip("=+-!*").upper() == "PATH"]
    check(len(entries) == 1 and sorted(entries[0]["Name"][:-len("PATH")]) == sorted("=-*")
          and entries[0]["Component_"] in components, f"the PATH entry is not set at install, the system's, taken out at uninstall: {entries}")
    finish(f"msi: {len(files)} files in {len(components)} components keyed as intended, the PE files versioned "
           "by their resources, GUIDs in upper case, the system PATH entry taken out at uninstall")


def manifest(pe):
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == RT_MANIFEST:
            for name in kind.directory.entries:
                # (Windows applies the manifest of id 1 alone)
                if check(name.id == 1, f"the manifest has id {name.id}, not 1"):
                    data = name.directory.entries[0].data.struct
                    return pe.get_data(data.OffsetToData, data.Size)
    check(False, "the .exe has no manifest")


def check_resources(exe, version):
    pe = pe_version.load(exe)
    if not check(hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"), "the .exe has no resources"):
        return
    text = manifest(pe)
    root = ElementTree.fromstring(text) if text else None
    for setting, (namespace, wanted) in SETTINGS.items():
        found = [element.text for element in root.iter(f"{{{namespace}}}{setting}")] if text else []
        check(found == [wanted], f"the manifest's {setting} is {found}, not [{wanted!r}]")
    strings = pe_version.strings(pe)
    for key in ("FileVersion", "ProductVersion"):
        check(strings.get(key) == version, f"{key} is {strings.get(key)!r}, not {version!r}")
    for key in ("ProductName", "FileDescription", "OriginalFilename", "InternalName", "LegalCopyright"):
        check(strings.get(key), f"the version information has no {key}")
    fixed = pe_version.fixed_version(pe)
    check(fixed is not None and fixed.split(".")[:3] == version.split("."), f"the fixed file version is {fixed}, not {version}")


def check_pe(nm, unstripped, version, shipped):
    names = {os.path.basename(path).lower() for path in shipped}
    symbols = {}
    for line in subprocess.run([nm, unstripped], check=True, capture_output=True, text=True).stdout.splitlines():
        fields = line.split()
        if len(fields) == 3:
            symbols[fields[2]] = fields[1]
    check(symbols.get("__stack_chk_fail") == "T", "the .exe defines no __stack_chk_fail: built without the stack protector")
    check(symbols.get("__stack_chk_guard") in ("B", "D"), "the .exe has no __stack_chk_guard")
    fortified = sorted(name for name, kind in symbols.items() if kind == "T" and
                       re.fullmatch(r"__[a-z]+_chk", name) and not name.startswith("__stack_chk"))
    if fortified:
        fortification = f"fortified functions ({', '.join(fortified)})"
    else:
        # A call is fortified only where the compiler knows the size of what
        # it writes; code with no such call carries no trace of the setting
        # (hardening-check says the same of the Linux program), so the
        # build's own flags must show it.
        flags = os.path.join(os.path.dirname(unstripped), "windows", "CMakeFiles", "VarnelSha512.dir", "flags.make")
        check(os.path.exists(flags) and "-D_FORTIFY_SOURCE=2" in open(flags).read(),
              "the .exe calls no fortified function (__*_chk), and its build had no _FORTIFY_SOURCE=2")
        fortification = "_FORTIFY_SOURCE=2 in its build (no call whose size the compiler knew)"
    for path in shipped:
        name = os.path.basename(path)
        pe = pefile.PE(path)
        flags = pe.OPTIONAL_HEADER.DllCharacteristics
        for flag, what in [(HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA"), (DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT")]:
            check(flags & flag, f"{name}: {what} is not set in the PE header ({flags:#x})")
        relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
        check(relocations.Size > 0, f"{name}: no relocations, so ASLR cannot move it")
        check(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"], f"{name} is not x64")
        if name.lower().endswith(".exe"):
            check(pe.OPTIONAL_HEADER.Subsystem == pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"],
                  f"{name} is not a console program")
        imports = [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
        foreign = [dll for dll in imports if dll not in WINDOWS_DLLS and dll not in names
                   and not dll.startswith("api-ms-win-")]
        check(not foreign, f"{name} needs DLLs that neither Windows nor the package brings: {foreign}")
    check_resources(shipped[0], version)
    return (f"the stack protector and {fortification} in the .exe; "
            "HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT and relocations in each PE file; no DLL beyond Windows' own and the package's; "
            f"the .exe's manifest (activeCodePage UTF-8, longPathAware) and version information ({version})")


def check_zip(folder, nm, unstripped, version):
    """The unzipped folder: CR LF line ends throughout each text (the last
    line's too, no bare LF or CR), README.txt naming the DLL's OpenSSL as its
    version resource does, and the PE files."""
    texts = sorted(name for name in os.listdir(folder) if name.endswith(".txt"))
    for name in texts:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        rest = data.replace(b"\r\n", b"")
        check(data.endswith(b"\r\n") and b"\n" not in rest and b"\r" not in rest,
              f"{name} does not have CR LF line ends throughout")
    shipped = [os.path.join(folder, name) for name in ("VarnelSha512.exe", "libcrypto-3-x64.dll")]
    openssl = pe_version.strings(pe_version.load(shipped[1])).get("FileVersion")
    with open(os.path.join(folder, "README.txt"), encoding="utf-8") as f:
        check(openssl and f"OpenSSL {openssl}" in f.read(), f"README.txt does not name OpenSSL {openssl}")
    finish(f"zip: CR LF line ends throughout {len(texts)} texts; README.txt names OpenSSL {openssl}; "
           + check_pe(nm, unstripped, version, shipped))


def main():
    if sys.argv[1] == "msi":
        check_msi(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "zip":
        check_zip(*sys.argv[2:6])
    else:
        sys.exit(f"windows_package: unknown check {sys.argv[1]}")


if __name__ == "__main__":
    main()
