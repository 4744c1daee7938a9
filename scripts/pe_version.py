"""Reads the version resource of a PE file (a Windows program or DLL) with
Debian's python3-pefile: what makes the Windows packages and the release
reads it, and what checks them."""
import pefile

PEFormatError = pefile.PEFormatError


def load(path=None, data=None):
    """The PE file at path, or in data; PEFormatError for one that is no PE."""
    return pefile.PE(path, data=data)


def strings(pe):
    """StringFileInfo's strings (ProductVersion, FileVersion, ...), str to str."""
    found = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                found.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return found


def fixed_version(pe):
    """VS_FIXEDFILEINFO's file version, as a.b.c.d; None without one."""
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        return None
    fixed = pe.VS_FIXEDFILEINFO[0]
    return "%d.%d.%d.%d" % (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                            fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)


def languages(pe):
    """The languages of VarFileInfo's Translation, sorted: the first of each
    pair of language and code page."""
    values = []
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for var in getattr(entry, "Var", []):
                values += [int(value, 16) for value in var.entry.get(b"Translation", "").split()]
    return sorted(set(values[0::2]))
