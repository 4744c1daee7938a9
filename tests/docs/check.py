#!/usr/bin/python3
"""What the documents say, the programs do: their transcripts run as
written; their tables of outcomes and reasons are what the process tests saw
(their --record files) and name every reason of src/reasons.hpp, which no
code bypasses by writing a reason out; README's package list is deps.bash's.

    tests/docs/check.py --bin build/release --seen SEEN.json...
    tests/docs/check.py --wine-seen SEEN.json   (the Windows build: what Wine showed)

Exit status 0 when every document holds; otherwise 1, one line per fault."""
import argparse
import functools
import json
import os
import re
import subprocess
import sys
import tempfile

from tests.support import reasons

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MANUAL = "man/VarnelHash.1.in"
FAULTS = []


def fault(text):
    FAULTS.append(text)


@functools.cache  # (each document is read by several checks)
def read(name, root=ROOT):
    with open(os.path.join(root, name), encoding="utf-8") as f:
        return f.read()


def unescape_roff(line):
    return line.replace("\\(aq", "'").replace("\\e", "\\")


def transcripts(name):
    """The document's blocks that begin with a `$ ` command, as line lists
    (windows/README.txt's indented `C:\\> ` examples run as the native build)."""
    text = read(name)
    if name == "windows/README.txt":
        found = re.findall(r"^    C:\\> (.*\n(?:    (?!C:\\> ).*\n)*)", text, re.M)
        return [("$ " + block.replace("VarnelSha512.exe", "VarnelSha512", 1)).replace("\n    ", "\n").split("\n")
                for block in found]
    if name.endswith(".md"):
        return [block.split("\n") for block in re.findall(r"^```\n(\$ .*?)\n```$", text, re.M | re.S)]
    return [unescape_roff(block).split("\n") for block in re.findall(r"^\.EX\n(\$ .*?)\n\.EE$", text, re.M | re.S)]


def run_transcript(where, block, bin_dir, folder):
    """Runs the block's commands in one bash, in the document's folder (its
    blocks in turn, as a reader types them), and compares each command's
    output, and its status: 0, unless the next command, `echo $?`, shows it."""
    commands = []
    for line in block:
        if line.startswith("$ "):
            commands.append((line[2:], []))
        elif commands:
            commands[-1][1].append(line)
    script = ["exec 2>&1", "varnel_status=0"]
    for k, (command, _) in enumerate(commands):
        script += [f"printf '@@varnel-command {k}@@\\n'", "(exit $varnel_status)", command,
                   "varnel_status=$?", "printf '\\n@@varnel-status %d@@\\n' \"$varnel_status\""]
    env = {"PATH": f"{bin_dir}:/usr/bin:/bin", "LC_ALL": "C.UTF-8", "HOME": folder}
    out = subprocess.run(["bash", "-c", "\n".join(script)], cwd=folder, env=env, stdout=subprocess.PIPE,
                         stdin=subprocess.DEVNULL, timeout=60).stdout.decode("utf-8", "replace")
    parts = re.findall(r"@@varnel-command (\d+)@@\n(.*?)\n@@varnel-status (\d+)@@\n", out, re.S)
    if len(parts) != len(commands):
        return fault(f"{where}: the transcript did not run whole: {out!r}")
    for k, ((command, expected), (_, got, status)) in enumerate(zip(commands, parts)):
        if got.rstrip("\n") != "\n".join(expected).rstrip("\n"):
            fault(f"{where}: `{command}` printed {got.rstrip(chr(10))!r}, the document says {chr(10).join(expected)!r}")
        if status != "0" and not (k + 1 < len(commands) and commands[k + 1][0] == "echo $?"):
            fault(f"{where}: `{command}` ended with status {status}, and no `$ echo $?` after it shows that")


def check_transcripts(bin_dir):
    for name in ("README.md", MANUAL, "windows/README.txt"):
        blocks = transcripts(name)
        if not blocks:
            fault(f"{name}: no transcript found")
        with tempfile.TemporaryDirectory(prefix="varnel-docs-") as folder:
            with open(os.path.join(folder, "abc.txt"), "wb") as f:
                f.write(b"abc")  # what windows/README.txt says the file holds
            for block in blocks:
                run_transcript(f"{name} ({block[0]})", block, bin_dir, folder)


# The tables ---------------------------------------------------------------

STATUS_TABLE = "| status | standard output | standard error | when |"
HASH_REASONS = "| VarnelHash's REASON | when | what to do |"
EXE_REASONS = "| VarnelSha512.exe's REASON | when | what to do |"
# VarnelSha512.exe's system reasons are Windows' messages, by error number,
# with Wine's words for it: "error 2 (under Wine `File not found.`)"
WINDOWS_ERROR = re.compile(r"error (\d+)[^`]*`([^`]+)`")


def table(header):
    """The rows (lists of cells) of README's table whose header line is header."""
    lines = read("README.md").split("\n")
    if header not in lines:
        fault(f"README.md: no table headed {header}")
        return []
    rows = []
    for line in lines[lines.index(header) + 2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip().strip("|").split(" | ")])
    return rows


def ticked(cell):
    return re.findall(r"`([^`]+)`", cell)


def first_reasons(header):
    return {reason for row in table(header) for reason in ticked(row[0])}


def compare(where, documented, seen):
    for key in sorted(set(documented) - set(seen)):
        fault(f"{where}: no process-test case made `{key}`")
    for key in sorted(set(seen) - set(documented)):
        fault(f"{where}: lacks `{key}`, which a process-test case made")


def outcomes(seen, programs):
    return {key for program in programs for key in seen.get(program, ())
            if not key.startswith(("reason ", "windows-error "))}


def reasons_seen(seen, program):
    return {key[len("reason "):] for key in seen.get(program, ()) if key.startswith("reason ")}


def own_of(own, program):
    """The reasons src/reasons.hpp gives program (VarnelSha512.exe: its
    entries for VarnelSha512 too, the same code)."""
    names = {program, "VarnelSha512"} if program == "VarnelSha512.exe" else {program}
    return {reason for reason, (programs, _) in own.items() if names & set(programs)}


def outcome(status, error, shown):
    """An outcome keyed as the process tests record it: "1 cannot read 'PATH'"
    (its error line's form), else the text it shows, else the digest or the signal."""
    return f"{status} {error or shown or ('digest' if status == '0' else 'signal')}"


def readme_outcomes():
    keys = set()
    for status, output, error, _ in table(STATUS_TABLE):
        form = re.fullmatch(r"`PROGRAM: (.+?): REASON`", error)
        keys.add(outcome(status, form and form[1], (ticked(output) or [None])[0]))
    return keys


def manual_section(title):
    section = re.search(rf'^\.SH "?{title}"?\n(.*?)(?=^\.SH |\Z)', read(MANUAL), re.S | re.M)
    if not section:
        fault(f"{MANUAL}: no {title} section")
    return section[1] if section else ""


def manual_outcomes():
    """EXIT STATUS's .TP items, keyed as README's status table."""
    keys = set()
    for status, body in re.findall(r"^\.TP\n\.B (\d+)\n(.*?)(?=^\.TP\n\.B \d+$|\Z)",
                                   manual_section("EXIT STATUS"), re.S | re.M):
        error = re.search(r"^\.B VarnelHash: (cannot [^:\\]+?)( \\\(aq|:)", body, re.M)
        shown = re.search(r"^\.B (.+)$", body, re.M)
        keys.add(outcome(status, error and error[1] + (" 'PATH'" if error[2] != ":" else ""),
                         shown and unescape_roff(shown[1])))
    return keys


def windows_own_reasons():
    """windows/README.txt's reasons listed under "The program's own reasons:"."""
    listed = re.search(r"^   The program's own reasons:\n((?: {7}.*\n)+)", read("windows/README.txt"), re.M)
    return {line.strip() for line in listed[1].split("\n") if re.match(r" {7}\S", line)} if listed else set()


def check_tables(seen, own):
    compare("README.md: status table", readme_outcomes(), outcomes(seen, reasons.PROGRAMS))
    compare(f"{MANUAL}: EXIT STATUS", manual_outcomes(), outcomes(seen, ("VarnelHash",)))
    hash_table = first_reasons(HASH_REASONS)
    compare("README.md: VarnelHash's reasons table", hash_table, reasons_seen(seen, "VarnelHash"))
    # The program's own reasons, in every list of them (VarnelSha512.exe's:
    # the native build of the same code gives them too; Wine's words: check_wine)
    for where, listed, program, only_own in (
            ("README.md: VarnelHash's reasons table", hash_table, "VarnelHash", False),
            (f"{MANUAL}: DIAGNOSTICS", {unescape_roff(reason) for reason in re.findall(
                r"^\.T[PQ]\n\.B (.+)$", manual_section("DIAGNOSTICS"), re.M)}, "VarnelHash", True),
            ("README.md: VarnelSha512.exe's reasons table", first_reasons(EXE_REASONS), "VarnelSha512.exe", False),
            ("windows/README.txt: its own reasons", windows_own_reasons(), "VarnelSha512.exe", True)):
        for reason in sorted(own_of(own, program) - listed):
            fault(f"{where}: lacks `{reason}`, which src/reasons.hpp gives {program}")
        for reason in sorted(listed - own_of(own, program)) if only_own else ():
            fault(f"{where}: `{reason}` stands among the program's own reasons, and src/reasons.hpp does not give it")


def check_wine(seen, own):
    """VarnelSha512.exe's table is what the cases under Wine saw, Wine's words
    for each error number too, but the fallbacks no fault there can reach."""
    said = seen.get("VarnelSha512", set())
    fallbacks = {reason for reason in own_of(own, "VarnelSha512.exe") if own[reason][1] == "fallback"}
    compare("README.md: VarnelSha512.exe's reasons table under Wine", first_reasons(EXE_REASONS) - fallbacks,
            reasons_seen(seen, "VarnelSha512") - fallbacks)
    for row in table(EXE_REASONS):
        for number, text in WINDOWS_ERROR.findall(row[0]):
            if f"windows-error {number} {text}" not in said:
                fault(f"README.md: VarnelSha512.exe's reasons table: no case under Wine gave `{text}` for error {number}")


# The code -----------------------------------------------------------------

CODE_TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|"((?:\\.|[^"\\\n])*)"|\'(?:\\.|[^\'\\\n])*\'', re.S)
# The calls that carry a reason: every argument, or reportFailure(program,
# what, path, reason)'s fourth.
REASON_CALL = re.compile(r"\b(?:cannotRead|lastFailureReason|reasonFor)\s*\(|\breportFailure\s*\((?:[^,()]*,){3}")


def closing(blanked, start, pair="()"):
    """The offset just past the bracket that closes the one at start."""
    depth = 0
    for k in range(start, len(blanked)):
        depth += (blanked[k] == pair[0]) - (blanked[k] == pair[1])
        if depth == 0:
            return k + 1
    return len(blanked)


def reason_spans(code):
    """Where the code gives a reason: the reason arguments of the calls that
    carry one, the bodies of the functions that make one, and what is
    assigned to a name ending in `reason`."""
    blanked = CODE_TOKENS.sub(lambda m: " " * len(m[0]), code)  # literals and comments hold no brackets
    spans = []
    for match in REASON_CALL.finditer(blanked):
        end = closing(blanked, blanked.rindex("(", 0, match.end()))
        spans.append((match.end(), end))
        if re.match(r"\s*\{", blanked[end:]) and match[0].startswith(("lastFailureReason", "reasonFor")):
            spans.append((end, closing(blanked, blanked.index("{", end), "{}")))  # a definition: what it returns
    for match in re.finditer(r"\b\w*reason\s*=(?!=)", blanked):
        spans.append((match.end(), blanked.find(";", match.end())))
    return spans


def check_code(root=ROOT):
    """No reason of the programs' own written out in their code: a listed one
    anywhere, and any one where a reason is given."""
    own = reasons.own_reasons(os.path.join(root, "src", "reasons.hpp"))
    for folder in ("src", "linux", "windows"):
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if name.endswith((".cpp", ".hpp")) and f"{folder}/{name}" != "src/reasons.hpp":
                code = read(f"{folder}/{name}", root)
                spans = reason_spans(code)
                for match in CODE_TOKENS.finditer(code):
                    if match[0].startswith('"') and (match[1] in own or any(
                            start <= match.start() < end for start, end in spans)):
                        fault(f"{folder}/{name}: the reason `{match[1]}` is written out; give it a line in "
                              "src/reasons.hpp and use its name")


def check_packages():
    """README's list of the build's packages, and the count of every test's,
    as scripts/deps.bash gives them."""
    readme = read("README.md").replace("\n", " ")
    lists = {which: subprocess.run(["bash", os.path.join(ROOT, "scripts", "deps.bash"), "list", which], check=True,
                                   stdout=subprocess.PIPE).stdout.decode().split() for which in ("build", "test")}
    said = re.search(r"((?:`[^`]*`\s*)+)\(`bash\s+scripts/deps\.bash\s+list\s+build`\)", readme)
    named = " ".join(ticked(said[1])).split() if said else []
    if named != lists["build"]:
        fault(f"README.md: its build packages are `{' '.join(named)}`, deps.bash's `{' '.join(lists['build'])}`")
    count = re.search(r"the (\d+) packages that\s+`bash\s+scripts/deps\.bash\s+list\s+test`", readme)
    if not count or int(count[1]) != len(lists["test"]):
        fault(f"README.md: \"Run every test\" does not say it installs the {len(lists['test'])} packages")


def load(paths):
    seen = {}
    for path in paths:
        with open(path) as f:
            record = json.load(f)
        seen.setdefault(record["name"], set()).update(record["seen"])
    return seen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", help="the folder of the built VarnelHash and VarnelSha512")
    parser.add_argument("--seen", nargs="*", default=[], help="what the process tests saw (--record files)")
    parser.add_argument("--wine-seen", help="what the process tests saw under Wine")
    args = parser.parse_args()
    own = reasons.own_reasons()
    if args.wine_seen:
        check_wine(load([args.wine_seen]), own)
    elif args.bin and args.seen:
        check_transcripts(os.path.abspath(args.bin))
        check_tables(load(args.seen), own)
        check_code()
        check_packages()
    else:
        parser.error("--bin and --seen are needed, or --wine-seen")
    for text in FAULTS:
        print(f"docs: {text}", file=sys.stderr)
    if FAULTS:
        print(f"docs: {len(FAULTS)} places where a document and the programs differ", file=sys.stderr)
        return 1
    print("docs: the documents hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
