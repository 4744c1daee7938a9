#!/usr/bin/python3
"""The documents' check (tests/docs/check.py) on planted documents: the correct
tree in planted/good must pass, and each defect of the table below, made
alone in a copy of it, must be reported.

    tests/docs/check_test.py --bin build/release"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check.py")
GOOD = os.path.join(HERE, "planted", "good")
# Every part but "readme", which runs the tree's own scripts/deps.bash and
# scripts/readme-command.bash.
PARTS = "transcripts,own-list,tables,manual,windows,layout,duplicates,versions"
PASSAGE = ("A passage of twenty words or more that is said twice, once in each of the two documents, "
           "is a passage that drifts apart.\n")

# (what is wrong, [(file, text it holds, what it becomes) or (file, None, new content)
#  or (file, text, None) to remove the file], what the check must say)
DEFECTS = [
    ("a transcript's wrong output", [("README.md", "3a81oZ", "3a81oY")],
     "`VarnelHash abc.txt` printed '3a81oZ"),
    ("a transcript's wrong status", [("README.md", "$ echo $?\n1\n", "$ echo $?\n0\n")],
     "`echo $?` printed '1', the document says '0'"),
    ("a non-zero status with no `$ echo $?`", [("README.md", "$ echo $?\n1\n", "")],
     "`VarnelHash nosuch.txt` ended with status 1, and no `$ echo $?` after it shows that"),
    ("the manual's transcript without its `$ echo $?`", [("man/VarnelHash.1.in", "$ echo $?\n1\n", "")],
     "`VarnelHash \"no'such\"` ended with status 1, and no `$ echo $?`"),
    ("a status table that lacks an outcome",
     [("README.md", "| 1 | `Missing path` and a line break | nothing | no path was given |\n", "")],
     "README.md: status table: the programs give `1 Missing path`, which it lacks"),
    ("a status table row no case made",
     [("README.md", "| 141 |", "| 1 | nothing | `PROGRAM: cannot write the digest to standard output: REASON` | "
       "no space |\n| 141 |")],
     "README.md: status table: no process-test case made `1 cannot write the digest to standard output`"),
    ("a status table error cell not of the error line's form",
     [("README.md", "`PROGRAM: cannot read 'PATH': REASON`", "`cannot read PATH`")],
     "is not of the form `PROGRAM: WHAT: REASON`"),
    ("a reasons table that lacks one of the programs' own",
     [("README.md", "| `read error` | a read failed, no reason given | report it |\n", "")],
     "README.md: VarnelHash's reasons table lacks `read error`, which VarnelHash gives (src/reasons.hpp)"),
    ("VarnelSha512.exe's table lacking one of its own reasons",
     [("README.md", "| `not a file on disk` | a pipe | save it to a file first |\n", "")],
     "README.md: VarnelSha512.exe's reasons table lacks `not a file on disk`"),
    ("a reason of VarnelSha512's own in VarnelHash's table",
     [("README.md", "| `read error` | a read failed, no reason given |",
       "| `file shrank while being read` | it came up short | run it again |\n| `read error` | a read failed, no reason given |")],
     "no process-test case made VarnelHash say `file shrank while being read`"),
    ("a reason in VarnelHash's table that no case made",
     [("README.md", "| `read error` | a read failed, no reason given |",
       "| `Permission denied` | no right | ask |\n| `read error` | a read failed, no reason given |")],
     "no process-test case made VarnelHash say `Permission denied`"),
    ("VarnelHash's table lacking a reason a case made it give",
     [("README.md", "| `No such file or directory` | nothing has that name | check the name |\n", "")],
     "VarnelHash's reasons table lacks `No such file or directory`, which a process-test case made VarnelHash say"),
    ("a reasons table row that says nothing of what to do",
     [("README.md", "| check the name |", "|  |")], "nothing says what to do about `No such file or directory`"),
    ("VarnelSha512.exe's table giving the Linux system's words, as if the .exe printed them",
     [("README.md", "| `file shrank while being read` | it came up short |",
       "| `No such file or directory` | nothing there | check |\n| `file shrank while being read` | it came up short |")],
     "VarnelSha512.exe's reasons table gives `No such file or directory`, which is not one of its own reasons"),
    ("Wine's words without the Windows error number they stand for",
     [("README.md", "Windows' message for error 2 (under Wine `File not found.`)", "`File not found.`")],
     "gives `File not found.`, which is not one of its own reasons, with no Windows error number before it"),
    ("a row marked under Wine whose reason no case under Wine gave",
     [("README.md", "| `file changed while being read` | a writer changed it | wait",
       "| Windows' message for error 5 (under Wine `Access denied.`) | no right | ask |\n"
       "| `file changed while being read` | a writer changed it | wait")],
     "no process-test case under Wine gave `Access denied.` for Windows error 5"),
    ("a row of VarnelHash's table marked under Wine, which no case under Wine gave",
     [("README.md", "| `read error` | a read failed, no reason given |",
       "| `Access denied.` | under Wine, no right | ask |\n| `read error` | a read failed, no reason given |")],
     "no process-test case under Wine made VarnelSha512.exe say `Access denied.`"),
    ("Wine's words given for the wrong Windows error",
     [("README.md", "for error 2 (", "for error 3 (")],
     "no process-test case under Wine gave `File not found.` for Windows error 3"),
    ("VarnelSha512.exe's table lacking a reason the Wine run gave",
     [("README.md", "| Windows' message for error 2 (under Wine `File not found.`) | nothing has that name | check the path |\n", "")],
     "VarnelSha512.exe's reasons table lacks `File not found.`, which a process-test case under Wine made it say"),
    ("a manual's EXIT STATUS that lacks an outcome",
     [("man/VarnelHash.1.in", ".TP\n.B 141\nStandard output is a pipe whose reader has gone: SIGPIPE.\n", "")],
     "man/VarnelHash.1.in: EXIT STATUS: the programs give `141 signal`, which it lacks"),
    ("a manual's EXIT STATUS with an outcome no case made",
     [("man/VarnelHash.1.in", ".TP\n.B 141\n",
       ".TP\n.B 1\nstandard error gets\n.B VarnelHash: cannot write the digest to standard output: \\c\n"
       ".I reason\n.TP\n.B 141\n")],
     "EXIT STATUS: no process-test case made `1 cannot write the digest to standard output`"),
    ("a manual's EXIT STATUS with a wrong status",
     [("man/VarnelHash.1.in", ".B 141\n", ".B 1\n")],
     "EXIT STATUS: no process-test case made `1 signal`"),
    ("a manual's DIAGNOSTICS that lacks one of the program's own reasons",
     [("man/VarnelHash.1.in", ".TP\n.B read error\na read failed.\n", "")],
     "DIAGNOSTICS lacks `read error`"),
    ("a manual's DIAGNOSTICS with a reason no case made",
     [("man/VarnelHash.1.in", ".TP\n.B read error\n", ".TP\n.B Permission denied\nno right;\n.TP\n.B read error\n")],
     "DIAGNOSTICS: no process-test case made VarnelHash say `Permission denied`"),
    ("a manual without DIAGNOSTICS", [("man/VarnelHash.1.in", ".SH DIAGNOSTICS", ".SH REASONS")],
     "man/VarnelHash.1.in: no DIAGNOSTICS section"),
    ("windows/README.txt lacking one of its program's own reasons",
     [("windows/README.txt", "       not a file on disk\n           a pipe;\n", "")],
     "windows/README.txt: its own reasons lack `not a file on disk`"),
    ("a reason of the programs' own that a run gave but the list lacks",
     [("src/reasons.hpp", 'inline constexpr char read_error[] = "read error";                      '
       '// both: fallback\n', "")],
     "gave `read error`, which is neither the system's nor in src/reasons.hpp"),
    ("a reason written out in the code",
     [("src/main.cpp", None, 'int f() { return cannotRead("no such thing"); }\n')],
     "src/main.cpp: the reason `no such thing` is written out"),
    ("a reason written out in a lastFailureReason(...) call, not as its first word",
     [("windows/main.cpp", "lastFailureReason(reasons::read_error)",
       'lastFailureReason(shrank ? "input failed" : reasons::read_error)')],
     "windows/main.cpp: the reason `input failed` is written out"),
    ("a listed reason written out in lastFailureReason's own body",
     [("windows/system_windows.cpp", ": otherwise;", ': "read error";')],
     "windows/system_windows.cpp: the reason `read error` is written out"),
    ("a listed reason written out in windows/*.cpp, inside a call",
     [("windows/main.cpp", "cannotRead(reasons::file_shrank)",
       'cannotRead(failed ? std::string() : "file shrank while being read")')],
     "windows/main.cpp: the reason `file shrank while being read` is written out"),
    ("a listed reason written out in windows/*.cpp, away from any call",
     [("windows/system_windows.cpp", "own_reason = reasons::not_a_disk_file;",
       'const char *refused = "not a file on disk";\n    own_reason = refused;')],
     "windows/system_windows.cpp: the reason `not a file on disk` is written out"),
    ("a reason written out as the reason argument of reportFailure",
     [("windows/main.cpp", "path, reason);", 'path, "unreadable");')],
     "windows/main.cpp: the reason `unreadable` is written out"),
    ("windows/README.txt naming, among its own reasons, one the system gives natively but no case under Wine",
     [("windows/README.txt", "       read error\n", "       No such file or directory\n           gone;\n       read error\n")],
     "windows/README.txt: `No such file or directory` is not one of the program's own"),
    ("windows/README.txt naming an own reason that no case under Wine gave",
     [("seen-VarnelSha512.wine.json", '  "reason file shrank while being read",\n', "")],
     "windows/README.txt: no process-test case under Wine made VarnelSha512.exe say `file shrank while being read`"),
    ("a script its folder's layout row does not name", [("scripts/two.txt", None, "# planted\n")],
     "CONTRIBUTING.md: its layout table's row for `scripts/` does not name `two.txt`"),
    ("a tooling folder the layout table lacks", [("release/one.txt", None, "# planted\n")],
     "CONTRIBUTING.md: its layout table has no row for `release/one.txt`, nor one for `release/`"),
    ("a tooling file that neither its own row nor its folder's names",
     [("windows-build/two.txt", None, "# planted\n")],
     "its layout table has no row for `windows-build/two.txt`, nor one for `windows-build/`"),
    ("a test folder the layout table lacks", [("tests/e2e/one.txt", None, "planted\n")],
     "its layout table has no row for `tests/e2e/`"),
    ("a file named outside the layout table only",
     [("CONTRIBUTING.md", "| `cmake/one.cmake` | a planted cmake file |\n", ""),
      ("CONTRIBUTING.md", "and nothing more.", "and nothing more than `cmake/one.cmake`.")],
     "its layout table has no row for `cmake/one.cmake`"),
    ("a layout table row whose file is missing", [("cmake/one.cmake", "", None)],
     "its layout table names `cmake/one.cmake`, which is not there"),
    ("a tooling file's own row whose file is missing", [("windows-build/one.txt", "", None)],
     "its layout table names `windows-build/one.txt`, which is not there"),
    ("a release file name with a version written out",
     [("README.md", "Nothing here", "Install `varnelhash_1.1.0_amd64.deb`.\n\nNothing here")],
     "README.md: `varnelhash_1.1.0_amd64.deb` writes a version into a file name"),
    ("a passage in both README.md and CONTRIBUTING.md",
     [("README.md", "Nothing here", PASSAGE + "\nNothing here"), ("CONTRIBUTING.md", "How the", PASSAGE + "\nHow the")],
     "README.md and CONTRIBUTING.md both say: | A passage of twenty words"),
]


def run_check(root, bin_dir):
    """The check of the native build's side, then of Wine's (as the windows
    preset runs it), on what the planted records say the runs saw: the
    faults of both, status 1 when either found one."""
    native = subprocess.run([sys.executable, CHECK, "--root", root, "--parts", PARTS, "--bin", bin_dir,
                             "--seen", *sorted(name for name in glob.glob(os.path.join(root, "seen-*.json"))
                                               if not name.endswith(".wine.json"))],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    wine = subprocess.run([sys.executable, CHECK, "--root", root, "--wine-seen",
                           os.path.join(root, "seen-VarnelSha512.wine.json")],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return subprocess.CompletedProcess(native.args, max(native.returncode, wine.returncode),
                                       native.stdout + wine.stdout, native.stderr + wine.stderr)


def plant(root, edits):
    for name, old, new in edits:
        path = os.path.join(root, name)
        if new is None:
            os.remove(path)
            continue
        if old is None:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            text = new
        else:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if text.count(old) != 1:
                raise AssertionError(f"the planted {name} holds {old!r} {text.count(old)} times, not once")
            text = text.replace(old, new)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class PlantedDocuments(unittest.TestCase):
    def test_correct_documents_pass(self):
        result = run_check(GOOD, OPTIONS.bin)
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))

    def test_each_defect_is_reported(self):
        for what, edits, said in DEFECTS:
            with self.subTest(what), tempfile.TemporaryDirectory(prefix="varnel-docs-planted-") as scratch:
                root = os.path.join(scratch, "tree")
                shutil.copytree(GOOD, root)
                plant(root, edits)
                result = run_check(root, OPTIONS.bin)
                errors = result.stderr.decode()
                self.assertEqual(result.returncode, 1, errors)
                self.assertIn(said, errors)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the folder of the built VarnelHash and VarnelSha512")
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.bin = os.path.abspath(OPTIONS.bin)
    unittest.main(argv=[sys.argv[0], *rest])
