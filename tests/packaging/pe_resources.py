#!/usr/bin/python3
"""Checks the resources Windows reads from VarnelSha512.exe: the manifest
(UTF-8 as the process code page, long paths) and the version information,
which must carry the project's version.

    pe_resources.py EXE VERSION
    pe_resources.py --version-of DLL   prints the FileVersion a PE carries"""

import sys
import xml.etree.ElementTree as ElementTree

from scripts import pe_version  # (Debian's python3-pefile, under /usr/bin/python3)

RT_MANIFEST = 24
SETTINGS = {"activeCodePage": ("http://schemas.microsoft.com/SMI/2019/WindowsSettings", "UTF-8"),
            "longPathAware": ("http://schemas.microsoft.com/SMI/2016/WindowsSettings", "true")}


def fail(message):
    sys.exit(f"pe_resources: FAILED: {message}")


def manifest(pe):
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == RT_MANIFEST:
            for name in kind.directory.entries:
                if name.id != 1:
                    fail(f"the manifest has id {name.id}, not 1, so Windows would not apply it")
                data = name.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    fail("the .exe has no manifest")


def main():
    if sys.argv[1] == "--version-of":
        version = pe_version.strings(pe_version.load(sys.argv[2])).get("FileVersion")
        if not version:
            fail(f"{sys.argv[2]} has no FileVersion")
        print(version)
        return
    exe, version = sys.argv[1], sys.argv[2]
    pe = pe_version.load(exe)
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        fail("the .exe has no resources")

    root = ElementTree.fromstring(manifest(pe))
    for setting, (namespace, wanted) in SETTINGS.items():
        found = [element.text for element in root.iter(f"{{{namespace}}}{setting}")]
        if found != [wanted]:
            fail(f"the manifest's {setting} is {found}, not [{wanted!r}]")

    strings = pe_version.strings(pe)
    for key in ("FileVersion", "ProductVersion"):
        if strings.get(key) != version:
            fail(f"{key} is {strings.get(key)!r}, not {version!r}")
    for key in ("ProductName", "FileDescription", "OriginalFilename", "InternalName", "LegalCopyright"):
        if not strings.get(key):
            fail(f"the version information has no {key}")
    fixed = pe_version.fixed_version(pe)
    if fixed is None or fixed.split(".")[:3] != version.split("."):
        fail(f"the fixed file version is {fixed}, not {version}")
    print(f"manifest: activeCodePage UTF-8, longPathAware; version {version}; {strings['LegalCopyright']}")


if __name__ == "__main__":
    main()
