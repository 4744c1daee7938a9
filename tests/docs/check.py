#!/usr/bin/python3
"""What the documents say, the programs do: README.md's and the manual's
transcripts (code blocks of `$ ` lines and their output) and the example of
windows/README.txt are run against the built programs and compared, output
and status; README.md's reasons tables, one per program, the manual's
DIAGNOSTICS and windows/README.txt's own reasons are held both to the
programs' one list of their own reasons (src/reasons.hpp), which the code
must keep to, and to what the process tests saw (their --record files, the
Wine run's too), as are README's status table and the manual's EXIT STATUS;
a transcript's command that ends with a status other than 0 is followed by
`$ echo $?`; CONTRIBUTING.md's layout table names every script, cmake file
and test folder, and no file that is not there; no release file name in
README.md or CONTRIBUTING.md carries a version number, and no passage of 20
words or more stands in both.

    tests/docs/check.py --bin build/release --seen SEEN.json...
    tests/docs/check.py --wine-seen SEEN.json     (the Windows build: Wine's side)
    tests/docs/check.py --root DIR --parts PART,... ...   (another tree's documents:
                                               the checker's own tests)

Exit status 0 when every document holds; otherwise 1, one line per fault."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
from tests.support import reasons
from tests.support.reasons import PROGRAMS

ROOT = HERE  # the tree whose documents are checked (--root)
PARTS = ("transcripts", "own-list", "tables", "manual", "windows", "layout", "duplicates", "versions", "readme")
FAULTS = []


def own_reasons():
    return reasons.own_reasons(os.path.join(ROOT, "src", "reasons.hpp"))


def fault(text):
    FAULTS.append(text)


def read(name):
    with open(os.path.join(ROOT, name), encoding="utf-8") as f:
        return f.read()


# Transcripts ------------------------------------------------------------

def markdown_transcripts(text):
    """The code blocks whose first line is a `$ ` command, as line lists."""
    blocks, block = [], None
    for line in text.split("\n"):
        if line.startswith("```"):
            if block is not None:
                if block and block[0].startswith("$ "):
                    blocks.append(block)
                block = None
            else:
                block = []
        elif block is not None:
            block.append(line)
    return blocks


def unescape_roff(line):
    return (line.replace("\\(aq", "'").replace("\\e", "\\").replace("\\-", "-").replace("\\&", "")
            .replace("\\(rs", "\\"))


def manual_transcripts(text):
    blocks, block = [], None
    for line in text.split("\n"):
        if line == ".EX":
            block = []
        elif line == ".EE":
            if block and block[0].startswith("$ "):
                blocks.append(block)
            block = None
        elif block is not None:
            block.append(unescape_roff(line))
    return blocks


def windows_transcripts(text):
    """Indented `C:\\> ` examples, run with the native VarnelSha512."""
    blocks, block = [], None
    for line in text.split("\n") + [""]:
        if line.startswith("    C:\\> "):
            block = [line[4:]]
            blocks.append(block)
        elif block is not None and line.startswith("    "):
            block.append(line[4:])
        else:
            block = None
    return [["$ " + b[0][len("C:\\> "):].replace("VarnelSha512.exe", "VarnelSha512"), *b[1:]] for b in blocks]


def run_transcript(where, block, bin_dir, folder):
    """Runs the block's commands in one bash, in the document's folder (its
    blocks run in turn, as a reader would type them), and compares each
    command's output and status: 0, unless the next command, `echo $?`,
    shows another."""
    commands = []
    for line in block:
        if line.startswith("$ "):
            commands.append((line[2:], []))
        elif commands:
            commands[-1][1].append(line)
    while commands and commands[-1][1] and commands[-1][1][-1] == "":
        commands[-1][1].pop()
    script = ["exec 2>&1", "varnel_status=0"]
    for k, (command, _) in enumerate(commands):
        script += [f"printf '@@varnel-command {k}@@\\n'", "(exit $varnel_status)", command,
                   "varnel_status=$?", "printf '\\n@@varnel-status %d@@\\n' \"$varnel_status\""]
    env = {"PATH": f"{bin_dir}:/usr/bin:/bin", "LC_ALL": "C.UTF-8", "HOME": folder}
    out = subprocess.run(["bash", "-c", "\n".join(script)], cwd=folder, env=env, stdout=subprocess.PIPE,
                         stdin=subprocess.DEVNULL, timeout=60).stdout.decode("utf-8", "replace")
    parts = re.findall(r"@@varnel-command (\d+)@@\n(.*?)\n@@varnel-status (\d+)@@\n", out, re.S)
    if len(parts) != len(commands):
        fault(f"{where}: the transcript did not run whole: {out!r}")
        return
    for k, ((command, expected), (_, got, status)) in enumerate(zip(commands, parts)):
        if got.rstrip("\n") != "\n".join(expected).rstrip("\n"):
            fault(f"{where}: `{command}` printed {got.rstrip(chr(10))!r}, the document says {chr(10).join(expected)!r}")
        if k + 1 < len(commands) and commands[k + 1][0] == "echo $?":
            continue  # the next command's output shows it, compared above
        if status != "0":
            fault(f"{where}: `{command}` ended with status {status}, and no `$ echo $?` after it shows that")


def check_transcripts(bin_dir):
    found = 0
    for name, blocks in (("README.md", markdown_transcripts(read("README.md"))),
                         ("man/VarnelHash.1.in", manual_transcripts(read("man/VarnelHash.1.in"))),
                         ("windows/README.txt", windows_transcripts(read("windows/README.txt")))):
        with tempfile.TemporaryDirectory(prefix="varnel-docs-") as folder:
            if name == "windows/README.txt":
                with open(os.path.join(folder, "abc.txt"), "wb") as f:
                    f.write(b"abc")  # what its text says the file holds
            for block in blocks:
                run_transcript(f"{name} ({block[0]})", block, bin_dir, folder)
                found += 1
    if found < 3:
        fault(f"only {found} transcripts found in README.md, the manual and windows/README.txt")


# Tables of messages ---------------------------------------------------------

STATUS_TABLE = "| status | standard output | standard error | when |"
# README's reasons, one table per program a user runs: what that program
# prints. VarnelSha512.exe's system reasons are Windows' messages, given by
# their error number and, where a case under Wine made one, Wine's words.
HASH_REASONS = "| VarnelHash's REASON | when | what to do |"
EXE_REASONS = "| VarnelSha512.exe's REASON | when | what to do |"
WINDOWS_ERROR = re.compile(r"error (\d+)[^`]*`([^`]+)`")


def markdown_table(text, header, name="README.md"):
    """The rows (lists of cells) of the table whose header line is header."""
    lines = text.split("\n")
    if header not in lines:
        fault(f"{name}: no table headed {header}")
        return []
    rows = []
    width = header.count(" | ") + 1
    for line in lines[lines.index(header) + 2:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip().strip("|").split(" | ")]
        if len(cells) != width:
            fault(f"{name}: a row of the table headed {header} has {len(cells)} cells, not {width}: {line}")
            continue
        rows.append(cells)
    return rows


def ticked(cell):
    return re.findall(r"`([^`]+)`", cell)


def status_keys(rows):
    """What each row of the status table says: "1 cannot read 'PATH'", ..."""
    keys = set()
    for status, output, error, _ in rows:
        if error != "nothing":
            form = re.fullmatch(r"`PROGRAM: (.+?): REASON`", error)
            if not form:
                fault(f"README.md: status table: {error} is not of the form `PROGRAM: WHAT: REASON`")
                continue
            keys.add(f"{status} {form[1]}")
        elif ticked(output):
            keys.add(f"{status} {ticked(output)[0]}")
        else:
            keys.add(f"{status} digest" if status == "0" else f"{status} signal")
    return keys


def outcomes_of(seen, programs):
    return {key for program in programs for key in seen.get(program, ())
            if not key.startswith(("reason ", "windows-error "))}


def compare_outcomes(where, documented, outcomes):
    for key in sorted(documented - outcomes):
        fault(f"{where}: no process-test case made `{key}`")
    for key in sorted(outcomes - documented):
        fault(f"{where}: the programs give `{key}`, which it lacks")


def reason_rows(readme, header):
    """The table's rows, each (its ticked reasons, the whole row); a row
    that says nothing of what to do is a fault."""
    rows = []
    for reason, when, what in markdown_table(readme, header):
        if not what:
            fault(f"README.md: {header.split(chr(39))[0][2:]}'s reasons table: nothing says what to do about {reason}")
        rows.append((ticked(reason), " | ".join((reason, when, what))))
    return rows


def gives(own, reason, program):
    """Whether src/reasons.hpp lists reason for program (VarnelSha512 is
    the Windows program, whose list entries say VarnelSha512 or VarnelSha512.exe)."""
    programs = own.get(reason, ((), ""))[0]
    return program in programs or (program == "VarnelSha512.exe" and "VarnelSha512" in programs)


CODE_TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|"((?:\\.|[^"\\\n])*)"|\'(?:\\.|[^\'\\\n])*\'', re.S)
# The calls that carry a reason, and where in them: every argument, or those
# from the fourth on (reportFailure(program, what, path, reason)).
REASON_CALLS = {"cannotRead": 0, "lastFailureReason": 0, "reasonFor": 0, "reportFailure": 3}


def code_literals(code):
    """The string literals of C or C++ code, each as (its offset, its text);
    comments and character literals left out."""
    return [(m.start(), m[1]) for m in CODE_TOKENS.finditer(code) if m[0].startswith('"')]


def closing(code, start, pair="()"):
    """The offset just past the bracket that closes the one at start,
    brackets inside literals and comments not counted."""
    blanked = CODE_TOKENS.sub(lambda m: " " * len(m[0]), code)
    depth = 0
    for k in range(start, len(blanked)):
        depth += (blanked[k] == pair[0]) - (blanked[k] == pair[1])
        if depth == 0:
            return k + 1
    return len(code)


def reason_spans(code):
    """Where a reason is given in the code: the arguments of the calls that
    carry one (from the first that can), the bodies of the functions that
    make one, and what is assigned to a name ending in `reason`."""
    blanked = CODE_TOKENS.sub(lambda m: " " * len(m[0]) if not m[0].startswith('"') else m[0], code)
    spans = []
    for match in re.finditer(r"\b(" + "|".join(REASON_CALLS) + r")\s*\(", blanked):
        end = closing(code, match.end() - 1)
        start, depth = match.end(), 0
        for k in range(match.end(), end):  # past the arguments that are not a reason
            if depth == 0 and REASON_CALLS[match[1]] > blanked[match.end():k].count(","):
                start = k + 1
            depth += (blanked[k] in "([{") - (blanked[k] in ")]}")
        spans.append((start, end))
        body = re.match(r"\s*\{", blanked[end:])
        if body and match[1] in ("lastFailureReason", "reasonFor"):  # a definition: what it returns is a reason too
            spans.append((end, closing(code, end + body.end() - 1, "{}")))
    for match in re.finditer(r"\b\w*reason\s*=(?!=)", blanked):
        spans.append((match.end(), blanked.find(";", match.end())))
    return spans


def check_own_list(seen):
    """Every reason of the programs' own is in their one list: none written
    out in the code (a listed one anywhere; any one where a reason is
    given), and none seen that is neither the system's nor listed."""
    own = own_reasons()
    for folder in ("src", "linux", "windows"):
        path = os.path.join(ROOT, folder)
        for name in sorted(os.listdir(path)) if os.path.isdir(path) else ():
            if name.endswith((".cpp", ".hpp", ".c", ".h")) and f"{folder}/{name}" != "src/reasons.hpp":
                code = read(f"{folder}/{name}")
                spans = reason_spans(code)
                for offset, literal in code_literals(code):
                    if literal in own or any(start <= offset < end for start, end in spans):
                        fault(f"{folder}/{name}: the reason `{literal}` is written out; give it a line in "
                              "src/reasons.hpp and use its name there")
    system = {os.strerror(code) for code in range(1, 256)}
    for program in PROGRAMS:
        for key in sorted(seen.get(program, ())):
            reason = key[len("reason "):]
            if key.startswith("reason ") and reason not in own and reason not in system:
                fault(f"{program} gave `{reason}`, which is neither the system's nor in src/reasons.hpp")


def check_tables(seen):
    own = own_reasons()
    readme = read("README.md")
    compare_outcomes("README.md: status table", status_keys(markdown_table(readme, STATUS_TABLE)),
                     outcomes_of(seen, PROGRAMS))

    # VarnelHash: every reason a case made it give, and no other.
    listed = set()
    for reasons_in_row, _ in reason_rows(readme, HASH_REASONS):
        for reason in reasons_in_row:
            listed.add(reason)
            if f"reason {reason}" not in seen.get("VarnelHash", ()):
                fault(f"README.md: reasons table: no process-test case made VarnelHash say `{reason}`")
    for key in sorted(seen.get("VarnelHash", ())):
        if key.startswith("reason ") and key[len("reason "):] not in listed:
            fault(f"README.md: VarnelHash's reasons table lacks `{key[len('reason '):]}`, which a process-test "
                  "case made VarnelHash say")
    # VarnelSha512.exe: its own reasons, as the native build of the same code
    # gives them (what only the .exe gives: check_wine); every other is
    # Windows' message for an error number.
    listed_exe = set()
    for reasons_in_row, row in reason_rows(readme, EXE_REASONS):
        numbered = {text for _, text in WINDOWS_ERROR.findall(row)}
        for reason in reasons_in_row:
            listed_exe.add(reason)
            if reason in own:
                if not gives(own, reason, "VarnelSha512.exe"):
                    fault(f"README.md: VarnelSha512.exe's reasons table lists `{reason}`, which src/reasons.hpp "
                          "gives to VarnelHash alone")
                elif "VarnelSha512" in own[reason][0] and f"reason {reason}" not in seen.get("VarnelSha512", ()):
                    fault(f"README.md: reasons table: no process-test case made VarnelSha512 say `{reason}`")
            elif reason not in numbered:
                fault(f"README.md: VarnelSha512.exe's reasons table gives `{reason}`, which is not one of its own "
                      "reasons, with no Windows error number before it")
    for reason in sorted(own):
        for program, table in (("VarnelHash", listed), ("VarnelSha512.exe", listed_exe)):
            if gives(own, reason, program) and reason not in table:
                fault(f"README.md: {program}'s reasons table lacks `{reason}`, which {program} gives (src/reasons.hpp)")


# The manual -----------------------------------------------------------------

MANUAL = "man/VarnelHash.1.in"


def manual_section(manual, title):
    """The lines of the section .SH TITLE (or .SH "TITLE")."""
    section = re.search(rf'^\.SH "?{title}"?\n(.*?)(?=^\.SH |\Z)', manual, re.S | re.M)
    if not section:
        fault(f"{MANUAL}: no {title} section")
        return []
    return section[1].split("\n")


def roff_plain(lines):
    """Text lines as a reader sees them: font macros' words kept, the rest of
    the requests dropped, `\\c` joining a line to the next."""
    text = ""
    for line in lines:
        if line.startswith("."):
            macro, _, words = line.partition(" ")
            if macro not in (".B", ".I", ".BR", ".IR", ".RB", ".BI", ".IB"):
                text += " "
                continue
            line = words.replace('"', "")
        line = unescape_roff(line)
        text += line[:-2] if line.endswith("\\c") else line + " "
    return re.sub(r" +", " ", text)


def manual_items(lines):
    """The section's .TP items: (the bold tag, the lines of its body)."""
    items, body, inset = [], None, 0
    for k, line in enumerate(lines):
        inset += (line == ".RS") - (line == ".RE")
        if line == ".TP" and k + 1 < len(lines) and lines[k + 1].startswith(".B "):
            body = []
            items.append((unescape_roff(lines[k + 1][3:]).strip('"'), body))
        elif (line == ".PP" and inset == 0) or line.startswith(".SS"):
            body = None
        elif body is not None and not (body == [] and line.startswith(".B ") and lines[k - 1] == ".TP"):
            body.append(line)
    return items


def check_manual(seen):
    """EXIT STATUS: one item per outcome of VarnelHash, keyed as the process
    tests record them ("1 cannot read 'PATH'": its error line's form, else
    its first bold words on standard output); DIAGNOSTICS: its reasons, each
    seen, with every one of the program's own."""
    manual = read(MANUAL)
    documented = set()
    for status, body in manual_items(manual_section(manual, "EXIT STATUS")):
        if not status.isdigit():
            fault(f"{MANUAL}: EXIT STATUS: {status!r} is not a status")
            continue
        plain = roff_plain(body)
        error = re.search(r"VarnelHash: (cannot [^:]+?)(?: '(?:path|PATH)')?: reason", plain)
        shown = [line[3:].strip('"') for line in body if line.startswith(".B ")]
        if error:
            documented.add(f"{status} {error[1]}" + (" 'PATH'" if f"{error[1]} '" in plain else ""))
        elif status == "0":
            documented.add("0 digest")
        elif "SIGPIPE" in plain:
            documented.add(f"{status} signal")
        elif shown:
            documented.add(f"{status} {unescape_roff(shown[0])}")
        else:
            fault(f"{MANUAL}: EXIT STATUS: the item for {status} names no output")
    compare_outcomes(f"{MANUAL}: EXIT STATUS", documented, outcomes_of(seen, ("VarnelHash",)))

    in_manual = [reason for reason, _ in manual_items(manual_section(manual, "DIAGNOSTICS"))]
    if not in_manual:
        fault(f"{MANUAL}: no DIAGNOSTICS with its .TP list of reasons")
    for reason in in_manual:
        if f"reason {reason}" not in seen.get("VarnelHash", ()):
            fault(f"{MANUAL}: DIAGNOSTICS: no process-test case made VarnelHash say `{reason}`")
    for reason, (programs, _) in sorted(own_reasons().items()):
        if "VarnelHash" in programs and reason not in in_manual:
            fault(f"{MANUAL}: DIAGNOSTICS lacks `{reason}`, which VarnelHash gives (src/reasons.hpp)")


def check_windows(seen):
    """windows/README.txt's own reasons: each one of VarnelSha512's in
    src/reasons.hpp, and every one of them there; those the native build
    gives, seen there (Wine's side: check_wine)."""
    own = own_reasons()
    for reason in windows_own_reasons():
        programs = own.get(reason, ((), ""))[0]
        if not {"VarnelSha512", "VarnelSha512.exe"} & set(programs):
            fault(f"windows/README.txt: `{reason}` is not one of the program's own (src/reasons.hpp), "
                  "though it stands among them")
        elif "VarnelSha512" in programs and f"reason {reason}" not in seen.get("VarnelSha512", ()):
            fault(f"windows/README.txt: no process-test case made VarnelSha512 say `{reason}`")
    for reason, (programs, _) in sorted(own.items()):
        if programs[0].startswith("VarnelSha512") or "VarnelSha512" in programs:
            if reason in windows_own_reasons():
                continue
            fault(f"windows/README.txt: its own reasons lack `{reason}`, which VarnelSha512 gives (src/reasons.hpp)")


def windows_own_reasons():
    """The reasons listed under "The program's own reasons:" (7 spaces in)."""
    lines = read("windows/README.txt").split("\n")
    marker = "   The program's own reasons:"
    if marker not in lines:
        fault("windows/README.txt: no list of the program's own reasons")
        return []
    found = []
    for line in lines[lines.index(marker) + 1:]:
        if re.match(r"^ {7}\S", line):
            found.append(line.strip())
        elif not line.startswith(" " * 11):
            break
    return found


def check_wine(seen):
    """Under Wine: every row that says what Wine gives, and every reason in
    VarnelSha512.exe's table but the fallbacks a Wine run cannot make, as
    the process tests saw them there, each Windows error number with the
    words Wine gave for it; every reason they saw there, in that table; and
    windows/README.txt's own reasons. (Windows' messages are Wine's words
    there, not Windows'.)"""
    own = own_reasons()
    said = seen.get("VarnelSha512", ())
    readme = read("README.md")
    listed = set()
    for header in (HASH_REASONS, EXE_REASONS):
        for reasons_in_row, row in reason_rows(readme, header):
            if header == EXE_REASONS:
                listed.update(reasons_in_row)
                for number, text in WINDOWS_ERROR.findall(row):
                    if f"windows-error {number} {text}" not in said:
                        fault(f"README.md: reasons table: no process-test case under Wine gave `{text}` "
                              f"for Windows error {number}")
            elif "under Wine" not in row:
                continue
            for reason in reasons_in_row:
                if own.get(reason, ((), ""))[1] != "fallback" and f"reason {reason}" not in said:
                    fault(f"README.md: reasons table: no process-test case under Wine made VarnelSha512.exe "
                          f"say `{reason}`")
    for key in sorted(said):
        if key.startswith("reason ") and key[len("reason "):] not in listed:
            fault(f"README.md: VarnelSha512.exe's reasons table lacks `{key[len('reason '):]}`, which a "
                  "process-test case under Wine made it say")
    for reason in windows_own_reasons():
        if own.get(reason, ((), ""))[1] == "own" and f"reason {reason}" not in said:
            fault(f"windows/README.txt: no process-test case under Wine made VarnelSha512.exe say `{reason}`")


# CONTRIBUTING's layout ------------------------------------------------------

LAYOUT_TABLE = "| path | what is in it |"


def tree_files():
    """What git tracks or would add; without git of its own (a source
    tarball, a planted tree), every file but the top-level folders
    .gitignore names."""
    top = subprocess.run(["git", "-C", ROOT, "rev-parse", "--show-toplevel"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL) if shutil.which("git") else None
    if top and top.returncode == 0 and os.path.realpath(top.stdout.decode().strip()) == os.path.realpath(ROOT):
        return subprocess.run(["git", "-C", ROOT, "ls-files", "--cached", "--others", "--exclude-standard"],
                              check=True, stdout=subprocess.PIPE).stdout.decode().split("\n")
    ignored = set()
    if os.path.exists(os.path.join(ROOT, ".gitignore")):
        ignored = {line.strip().strip("/") for line in read(".gitignore").split("\n")
                   if line.startswith("/") and line.strip().endswith("/")}
    found = []
    for folder, subfolders, files in os.walk(ROOT):
        here = os.path.relpath(folder, ROOT)
        if here == ".":
            subfolders[:] = [d for d in subfolders if d not in ignored and d != ".git"]
        # (Python's bytecode, which importing the tooling writes, is no file of the project's)
        subfolders[:] = [d for d in subfolders if d != "__pycache__"]
        found += [os.path.normpath(os.path.join(here, name)) for name in files]
    return found


# The tooling's folders, one per concern: each of their files is named in
# the table, by its path in a row of its own (or of a few), or by its name in
# the folder's row.
TOOL_FOLDERS = ("scripts/", "windows-build/", "release/")


def check_layout():
    """Every cmake file and benchmark, each test folder and each file of a
    tooling folder is named by the layout table, and every path a row names
    is there."""
    names, in_folders = set(), {}
    for name in tree_files():
        folder = next((folder for folder in TOOL_FOLDERS if name.startswith(folder)), None)
        if folder and os.path.isfile(os.path.join(ROOT, name)):
            in_folders.setdefault(folder, set()).add(name[len(folder):])
        elif name.startswith(("cmake/", "bench/")) and os.path.isfile(os.path.join(ROOT, name)):
            names.add(name)
        elif name.startswith("tests/") and name.count("/") >= 2:
            names.add(name.split("/")[0] + "/" + name.split("/")[1] + "/")
    rows = markdown_table(read("CONTRIBUTING.md"), LAYOUT_TABLE, "CONTRIBUTING.md")
    in_rows = {name for row in rows for name in ticked(row[0])}
    for name in sorted(names - in_rows):
        fault(f"CONTRIBUTING.md: its layout table has no row for `{name}`")
    for name in sorted(in_rows):
        if not os.path.exists(os.path.join(ROOT, name)):
            fault(f"CONTRIBUTING.md: its layout table names `{name}`, which is not there")
    for folder, files in sorted(in_folders.items()):
        folder_rows = [row for row in rows if folder in ticked(row[0])]
        named = {name for row in folder_rows for name in ticked(row[1])}
        for name in sorted(files):
            if folder + name in in_rows or name in named:
                continue
            if folder_rows:
                fault(f"CONTRIBUTING.md: its layout table's row for `{folder}` does not name `{name}`")
            else:
                fault(f"CONTRIBUTING.md: its layout table has no row for `{folder}{name}`, nor one for `{folder}`")


def check_duplicates(length=20):
    """No passage of `length` words or more (about three lines) stands in
    both README.md and CONTRIBUTING.md: one passage of text, one place."""
    readme, contributing = (re.findall(r"\S+", read(name)) for name in ("README.md", "CONTRIBUTING.md"))
    theirs = {tuple(contributing[k:k + length]) for k in range(len(contributing) - length + 1)}
    k = 0
    while k + length <= len(readme):
        if tuple(readme[k:k + length]) not in theirs:
            k += 1
            continue
        end = k + length
        while end < len(readme) and tuple(readme[end - length + 1:end + 1]) in theirs:
            end += 1
        fault(f"README.md and CONTRIBUTING.md both say: {' '.join(readme[k:end])[:120]}…")
        k = end


def check_versions():
    """No release file name in README.md or CONTRIBUTING.md carries a
    version of its own, which nothing ties to CMakeLists.txt's: VERSION
    stands for it."""
    for name in ("README.md", "CONTRIBUTING.md"):
        for found in sorted(set(re.findall(r"(?:varnelhash[_-]|VarnelSha512-)\d+\.\d+\.\d+[\w.-]*", read(name)))):
            fault(f"{name}: `{found}` writes a version into a file name; write VERSION there")


def check_readme():
    """README's prerequisites, as scripts/deps.bash lists them, and how many
    packages every test installs; the presets turn
    the tests on; scripts/readme-command.bash finds README's two commands."""
    readme = read("README.md")
    lists = {}
    for which in ("build", "windows", "test"):
        lists[which] = subprocess.run(["bash", os.path.join(ROOT, "scripts", "deps.bash"), "list", which], check=True,
                                      stdout=subprocess.PIPE).stdout.decode().split()
    for which, bullet, packages in (
            ("build", "- to build, install and package `VarnelHash`: ", lists["build"]),
            ("windows", "- to build `VarnelSha512.exe`, its zip and its installer, besides those:",
             [name for name in lists["windows"] if name not in lists["build"]])):
        start = readme.find(bullet)
        said = readme[start:readme.find("(`bash scripts/deps.bash list", start)] if start >= 0 else ""
        named = " ".join(re.findall(r"`([^`]+)`", said.replace("\n", " ")[len(bullet):]))
        if named.split() != packages:
            fault(f"README.md: its {which} packages are `{named}`, scripts/deps.bash list {which} says `{' '.join(packages)}`")
    # what "Run every test" says it installs
    count = re.search(r"the (\d+) packages that `bash\s+scripts/deps\.bash list test`", readme)
    if not count or int(count[1]) != len(lists["test"]):
        fault(f"README.md: \"Run every test\" does not say it installs the {len(lists['test'])} packages that "
              "`bash scripts/deps.bash list test` names")
    with open(os.path.join(ROOT, "CMakePresets.json")) as f:
        presets = json.load(f)["configurePresets"]
    for preset in presets:
        if preset.get("cacheVariables", {}).get("BUILD_TESTING") != "ON":
            fault(f"CMakePresets.json: the {preset['name']} preset does not turn BUILD_TESTING on")
    for which in ("build", "test"):
        if subprocess.run(["bash", os.path.join(ROOT, "scripts", "readme-command.bash"), which],
                          stdout=subprocess.DEVNULL).returncode != 0:
            fault(f"README.md: scripts/readme-command.bash {which} finds no command")


def load(paths):
    seen = {}
    for path in paths:
        with open(path) as f:
            record = json.load(f)
        seen.setdefault(record["name"], set()).update(record["seen"])
    return seen


def main():
    global ROOT
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", help="the folder of the built VarnelHash and VarnelSha512")
    parser.add_argument("--seen", nargs="*", default=[], help="what the process tests saw (--record files)")
    parser.add_argument("--wine-seen", help="what the process tests saw under Wine")
    parser.add_argument("--root", default=HERE, help="the tree whose documents are checked (default: this one)")
    parser.add_argument("--parts", default=",".join(PARTS), help=f"which checks run (default: all of {','.join(PARTS)})")
    args = parser.parse_args()
    ROOT = os.path.abspath(args.root)
    parts = args.parts.split(",")
    for part in parts:
        if part not in PARTS:
            parser.error(f"no part {part!r}: the parts are {', '.join(PARTS)}")
    if args.wine_seen:
        check_wine(load([args.wine_seen]))
    else:
        if not (args.bin and args.seen) and {"transcripts", "own-list", "tables", "manual", "windows"} & set(parts):
            parser.error("--bin and --seen are needed, or --wine-seen")
        seen = load(args.seen)
        checks = {"transcripts": lambda: check_transcripts(os.path.abspath(args.bin)),
                  "own-list": lambda: check_own_list(seen), "tables": lambda: check_tables(seen),
                  "manual": lambda: check_manual(seen), "windows": lambda: check_windows(seen),
                  "layout": check_layout, "duplicates": check_duplicates, "versions": check_versions,
                  "readme": check_readme}
        for part in parts:
            checks[part]()
    for text in FAULTS:
        print(f"docs: {text}", file=sys.stderr)
    if FAULTS:
        print(f"docs: {len(FAULTS)} places where a document and the programs differ", file=sys.stderr)
        return 1
    print("docs: README.md, the manual, windows/README.txt and CONTRIBUTING.md hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
