#!/usr/bin/python3
"""windows-build/msi.py's own checks. Its table edits: an edit whose
result is not the row declared is refused, with what the table holds, and
one made as declared passes; on msiinfo export texts, and on a tiny package
made by wixl from a planted .wxs, edited by msibuild: one edit that does
what it declares, and planted ones that silently do something else (a WHERE
that finds no row, a value other than the one declared, a DELETE of another
row). Its codes: they follow the .wxs, the build and the packed bytes. Its
PATH entry, read by Windows Installer's rules for the Environment table: the
install folder after the system's folders, never in front of them."""

import importlib.machinery
import os
import pathlib
import re
import subprocess
import tempfile
import types
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
from tests.support import skips

# (the program's file name is no module name: loaded from its path)
loader = importlib.machinery.SourceFileLoader("windows_msi", str(ROOT / "windows-build" / "msi.py"))
msi = types.ModuleType(loader.name)
msi.__file__ = loader.path  # (msi.py finds authenticode-sign.bash beside it)
loader.exec_module(msi)

# msiinfo export's form: names, types, the table and its key, then the rows.
FILE_TABLE = "\r\n".join([
    "File\tComponent_\tFileName\tVersion",
    "s72\ts72\tl255\tS72",
    "File\tFile",
    "VarnelSha512.exe\tProgram\tVARNEL~1.EXE|VarnelSha512.exe\t1.1.0.0",
    "README_txt\tTexts\tREADME.txt\t",
    "",
])
SHORT = {"File": "VarnelSha512.exe"}
# (the edit's key and values, absent or not; None when it passes, else a
# word the refusal must hold)
CASES = [
    ("the row as declared", SHORT, {"FileName": "VARNEL~1.EXE|VarnelSha512.exe"}, False, None),
    ("two columns as declared", SHORT, {"FileName": "VARNEL~1.EXE|VarnelSha512.exe", "Version": "1.1.0.0"}, False, None),
    ("an empty value as declared", {"File": "README_txt"}, {"Version": ""}, False, None),
    ("a value other than declared", SHORT, {"Version": "1.1.0.1"}, False, "Version='1.1.0.0', not Version='1.1.0.1'"),
    ("the UPDATE left the long name alone", {"File": "README_txt"}, {"FileName": "README~1.TXT|README.txt"}, False,
     "FileName='README.txt'"),
    ("no row with the key", {"File": "LICENSE_txt"}, {"FileName": "LICENSE.txt"}, False, "has 0 rows File='LICENSE_txt'"),
    ("a column the table has not", SHORT, {"Language": "1033"}, False, "no column Language"),
    ("a row taken out, as declared", {"File": "LICENSE_txt"}, {}, True, None),
    ("a row still there", SHORT, {}, True, "still has a row File='VarnelSha512.exe'"),
]


class ExportText(unittest.TestCase):
    def test_cases(self):
        for what, key, values, absent, refusal in CASES:
            with self.subTest(what):
                edit = msi.Edit(what, "File", [], key, values, absent=absent)
                got = msi.check_edit(edit, FILE_TABLE)
                if refusal is None:
                    self.assertIsNone(got)
                else:
                    self.assertIsNotNone(got, "not refused")
                    self.assertIn(refusal, got)

    def test_two_rows_with_the_key_refused(self):
        two = FILE_TABLE.replace("README_txt\tTexts", "README_txt\tProgram")
        got = msi.check_edit(msi.Edit("one Program file", "File", [], {"Component_": "Program"}), two)
        self.assertIn("has 2 rows Component_='Program', not one", got or "not refused")

    def test_unreadable_export_refused(self):
        for what, text in [("no rows' header", "File\tFileName\r\n"),
                           ("a row short of a field", FILE_TABLE.replace("\tTexts\tREADME.txt", "\tTexts"))]:
            with self.subTest(what):
                self.assertIn("unreadable", msi.check_edit(msi.Edit(what, "File", [], SHORT), text) or "not refused")

    def test_summary(self):
        suminfo = "Subject: VarnelSha512\nAuthor: the Varnel developers\nRevision number (UUID): {ABC}\n"
        for what, values, refusal in [
            ("as declared", {"Subject": "VarnelSha512", "Revision number (UUID)": "{ABC}"}, None),
            ("another package code", {"Revision number (UUID)": "{DEF}"}, "is '{ABC}', not '{DEF}'"),
            ("a field not there", {"Template": "x64;1033"}, "Template is None"),
        ]:
            with self.subTest(what):
                got = msi.check_summary(msi.SummaryEdit(what, values), suminfo)
                if refusal is None:
                    self.assertIsNone(got)
                else:
                    self.assertIn(refusal, got or "not refused")


class Codes(unittest.TestCase):
    """The product and package codes follow the .wxs, the build and every
    packed file's bytes (a signed file is another product), and nothing else."""

    def test_codes_follow_their_inputs(self):
        with tempfile.TemporaryDirectory() as folder:
            paths = [os.path.join(folder, name) for name in ("a.exe", "b.txt")]
            for path in paths:
                with open(path, "wb") as f:
                    f.write(b"bytes of " + path.encode())
            first = msi.codes("wxs", "build", paths)
            self.assertEqual(len(set(first)), 2, "the product and the package share a code")
            self.assertEqual(msi.codes("wxs", "build", paths), first, "the same inputs, other codes")
            os.utime(paths[0], (0, 0))
            self.assertEqual(msi.codes("wxs", "build", paths), first, "the file's time changed the codes")
            self.assertNotEqual(msi.codes("wxs2", "build", paths), first, "the .wxs does not change the codes")
            self.assertNotEqual(msi.codes("wxs", "build2", paths), first, "the build does not change the codes")
            with open(paths[1], "ab") as f:
                f.write(b" signed")
            changed = msi.codes("wxs", "build", paths)
            self.assertNotEqual(changed[0], first[0], "a packed file's bytes do not change the product code")
            self.assertNotEqual(changed[1], first[1], "a packed file's bytes do not change the package code")


def environment_effect(name, value):
    """What a row of the Environment table does, by Windows Installer's rules
    for its columns: Name's leading = + - ! * (create and set, create only,
    remove at uninstall, remove at install, the system's variable rather
    than the user's), then the variable; Value holding [~], the value there
    before, at its start followed by a separator (appended to it), at its
    end after one (put in front of it), or not at all (replacing it)."""
    flags = re.match(r"[=+\-!*]*", name).group(0)
    if value.startswith("[~]") and len(value) > 4:
        where, separator, added = "after", value[3], value[4:]
    elif value.endswith("[~]") and len(value) > 4:
        where, separator, added = "before", value[-4], value[:-4]
    else:
        where, separator, added = "instead", "", value
    return {"variable": name[len(flags):].upper(), "system": "*" in flags, "removed at uninstall": "-" in flags,
            "removed at install": "!" in flags, "where": where, "separator": separator, "added": added}


# The installer's PATH entry: the install folder after the system's folders
# (never in front of them, where it would stand before Windows' own
# programs), in the system's variable, taken out again at uninstall.
WANTED_PATH = {"variable": "PATH", "system": True, "removed at uninstall": True, "removed at install": False,
               "where": "after", "separator": ";", "added": "[INSTALLDIR]"}


class PathEntry(unittest.TestCase):
    def test_the_rules_read_rows(self):
        for name, value, wanted in [
            ("=-*PATH", "[~];[INSTALLDIR]", True),
            ("*=-Path", "[~];[INSTALLDIR]", True),
            ("=-*PATH", "[INSTALLDIR];[~]", False),
            ("=-*PATH", "[INSTALLDIR]", False),
            ("=-*PATH", "[~]", False),
            ("=-PATH", "[~];[INSTALLDIR]", False),
            ("=*PATH", "[~];[INSTALLDIR]", False),
            ("=-*PATH", "[~] [INSTALLDIR]", False),
            ("=-*PATHEXT", "[~];[INSTALLDIR]", False),
            ("!-*PATH", "[~];[INSTALLDIR]", False),
        ]:
            with self.subTest(name=name, value=value):
                self.assertEqual(environment_effect(name, value) == WANTED_PATH, wanted)

    def test_the_installer_s_path_entry(self):
        """msi.py's table edit of the Environment table, as it declares the
        row it makes (and checks it made), read by those rules."""
        with tempfile.TemporaryDirectory() as stage:
            files = {"program": "VarnelSha512.exe", "libcrypto": "libcrypto-3-x64.dll", "texts": ["README.txt"]}
            for name in ["VarnelSha512.exe", "libcrypto-3-x64.dll", "README.txt"]:
                with open(os.path.join(stage, name), "wb") as f:
                    f.write(b"not a PE file")
            upgrade = {"UpgradeCode": "{8D6C0C2E-3A8F-4F5E-9B7A-5B0E7D1C2A41}", "VersionMax": "1.1.0", "Attributes": "256"}
            edits = msi.edits(msi.components(files), stage, upgrade, "P" * 36, "Q" * 36)
        rows = [{**e.key, **e.values} for e in edits if isinstance(e, msi.Edit) and e.table == "Environment"]
        paths = [r for r in rows if environment_effect(r["Name"], r["Value"])["variable"] == "PATH"]
        self.assertEqual(len(paths), 1, rows)
        self.assertEqual(environment_effect(paths[0]["Name"], paths[0]["Value"]), WANTED_PATH)
        self.assertEqual(paths[0]["Component_"], "Program")
        actions = {e.key.get("Action") for e in edits if isinstance(e, msi.Edit) and e.table == "InstallExecuteSequence"}
        self.assertLessEqual({"WriteEnvironmentStrings", "RemoveEnvironmentStrings"}, actions)


PLANTED_WXS = """<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi"><Product Id="11111111-1111-1111-1111-111111111111" \
Name="P" Version="1.0.0" Language="1033" Manufacturer="M" UpgradeCode="22222222-2222-2222-2222-222222222222">
<Package Id="33333333-3333-3333-3333-333333333333" Compressed="yes"/><Property Id="Kept" Value="1"/></Product></Wix>
"""


class MadeByWixl(unittest.TestCase):
    """Each edit applied by the program's own msibuild run, then checked by
    its own check, on a fresh package from the planted .wxs."""

    def setUp(self):
        skips.need_programs("wixl", "msibuild", "msiinfo")
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        wxs = os.path.join(self.folder.name, "planted.wxs")
        with open(wxs, "w", encoding="utf-8") as f:
            f.write(PLANTED_WXS)
        self.msi = os.path.join(self.folder.name, "planted.msi")
        subprocess.run(["wixl", "-o", self.msi, wxs], check=True)
        self.builder = msi.Builder(None)

    def made(self, edit):
        self.builder.apply(self.msi, edit)
        self.builder.check(self.msi, edit)

    def test_edit_as_declared_passes(self):
        self.made(msi.Edit("a property", "Property", [msi.insert("Property", {"Property": "Added", "Value": "[~];x"})],
                           {"Property": "Added"}, {"Value": "[~];x"}))
        self.made(msi.Edit("a property out", "Property", ["DELETE FROM `Property` WHERE `Property` = 'Kept'"],
                           {"Property": "Kept"}, absent=True))
        self.made(msi.SummaryEdit("the summary", {"Subject": "P", "Author": "M", "Template": "x64;1033",
                                                  "Revision number (UUID)": "{44444444-4444-4444-4444-444444444444}"}))

    def test_edit_not_as_declared_refused(self):
        planted = [
            ("a WHERE that finds no row", ["UPDATE `Property` SET `Value` = '2' WHERE `Property` = 'kept'"],
             {"Property": "Kept"}, {"Value": "2"}, False, "Value='1', not Value='2'"),
            ("another value than declared", [msi.insert("Property", {"Property": "Added", "Value": "[INSTALLDIR]"})],
             {"Property": "Added"}, {"Value": "[~];[INSTALLDIR]"}, False, "Value='[INSTALLDIR]'"),
            ("another row taken out", ["DELETE FROM `Property` WHERE `Property` = 'ProductName'"],
             {"Property": "Kept"}, {}, True, "still has a row Property='Kept'"),
        ]
        for what, queries, key, values, absent, refusal in planted:
            with self.subTest(what):
                edit = msi.Edit(what, "Property", queries, key, values, absent=absent)
                with self.assertRaises(msi.Failure) as refused:
                    self.made(edit)
                message = str(refused.exception)
                self.assertTrue(message.startswith(f"windows-msi: {what} is not as intended in '{self.msi}': "), message)
                self.assertIn(refusal, message)


if __name__ == "__main__":
    skips.main()
