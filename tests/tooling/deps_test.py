#!/usr/bin/python3
"""scripts/deps.bash installs every program that a test or a script runs. The
programs are found in the scripts, the tests, the benchmark, CI and the
CMake files (words in a command's place in bash, read as bash reads it by
bash_commands.py, so that no word in quotes, in a here-document or in another
language's program counts, whatever programs the machine has; the programs
Python runs or looks for; CMake's find_program and COMMAND), and each one this machine
has is traced to its package with dpkg -S. That package is in
`scripts/deps.bash list test`, comes with one there (Depends, or Recommends for
what it installs with them), or is on every Debian system (Essential or
Priority: required). The programs the tests look for before they run them,
and skip without, are declared below with their packages too, so a machine
that lacks one still finds it missing from the list. The files a command
reads by name from the system (FILES_READ: the locale definition localedef
makes the German locale from) come from such a package too; a planted
scripts/deps.bash without locales, or without tmux, is refused. Likewise each module
the Python files import (neither the standard library's nor the project's
own) comes from a package that list installs.

    deps_test.py [--show]   --show prints every program found and its package
"""

import ast
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest
import shutil

ROOT = pathlib.Path(__file__).resolve().parents[2]
from tests.style import check as style
from tests.support import skips
from tests.tooling import bash_commands

# What a test looks for and skips without (a skip that CI turns into a
# failure), and what scripts ask for by name before they run it: the
# package each comes from, for a machine that lacks it (where it has it,
# dpkg -S says).
DECLARED = {
    "tmux": "tmux",  # the console cases under Wine
    "setpriv": "util-linux",  # a case run as another user
    "valgrind": "valgrind",  # the memcheck tests
    "clang-format": "clang-format",  # the style check
    "shellcheck": "shellcheck",
    "pyflakes3": "pyflakes3",
    "hardening-check": "devscripts",  # the package check
    "lintian": "lintian",
    "qemu-aarch64": "qemu-user",  # the arm64 tests
    "osslsigncode": "osslsigncode",  # the release's signatures
    "gpg": "gpg",
    "apt-ftparchive": "apt-utils",
    "msiinfo": "msitools",
    "wixl": "wixl",
    "faketime": "faketime",
    "debootstrap": "debootstrap",
    "x86_64-w64-mingw32-gcc": "g++-mingw-w64-x86-64",
    "dpkg-source": "dpkg-dev",
}
# The files a command reads by name from the system, by its options: the
# locale's definition and character map localedef makes the German locale
# from (the Wine tests' second language), which libc-bin's localedef does
# not bring.
FILES_READ = {"localedef": {"-i": "/usr/share/i18n/locales/{}", "-f": "/usr/share/i18n/charmaps/{}.gz"}}
# The package those files come from, by folder, for a machine that lacks them
# (where it has them, dpkg -S says); and the files the tests read that a
# package makes as it is installed (no package lists them), where they are
# named.
DECLARED_FILES = {"/usr/share/i18n/": "locales"}
MADE_FILES = {"/etc/ssl/certs/ca-certificates.crt": "ca-certificates"}  # VERIFY.txt's -CAfile, its test's CA
# Programs named that come from no package scripts/deps.bash installs.
NOT_NEEDED = {
    "sudo": "scripts/deps.bash installs through it when not root, and names the packages without it",
    "VarnelHash": "the project's own, from the .deb the package checks install while they run",
    "VarnelSha512": "the project's own",
}
SHELL_WORDS = set("""
    if then else elif fi for while until do done case esac in function select time return exit break continue
    local export readonly declare typeset set unset shift source eval exec trap wait read mapfile readarray printf
    echo cd pwd pushd popd test true false command type hash kill let ulimit umask shopt getopts alias builtin
    caller compgen complete disown enable fc fg bg help history jobs logout suspend times
""".split())
NAME = r"[A-Za-z][A-Za-z0-9._+-]*"


def sources():
    """The scripts and tests that run programs, and the CMake files."""
    files = [p for folder in ("scripts", "windows-build", "release", "tests", "bench", ".ci") for p in (ROOT / folder).rglob("*")
             if p.is_file() and "corpus" not in p.parts and "__pycache__" not in p.parts
             and p.suffix not in (".c", ".cpp", ".h", ".in", ".json")]
    return files + [ROOT / "CMakeLists.txt", *(ROOT / "cmake").glob("*.cmake"), *in_tree("CMakeLists.txt", below=True)]


def in_tree(pattern, below=False):
    """The project's files of that name pattern, never those in build/ or
    dist/, where the release check's clones come and go while it runs."""
    folders = [d for d in ROOT.iterdir() if d.is_dir() and not d.name.startswith(".") and d.name not in ("build", "dist")]
    return [*([] if below else ROOT.glob(pattern)), *(p for d in folders for p in d.rglob(pattern))]


def words_in_bash(text, runners=()):
    """The words in a command's place, as bash reads the text
    (bash_commands.py: never a word inside quotes, a here-document's text,
    another language's program); and the tools a loop looks for (`for tool
    in A B; do command -v "$tool"`), with the script's own plain settings
    (cross=...) filled in."""
    found, _ = bash_commands.scan(text, runners)
    settings = dict(re.findall(rf"^(\w+)=({NAME})$", text, re.M))
    for variable, words, looked_for in re.findall(r"\bfor (\w+) in ([^;\n]*); do\s+command -v \"\$(\w+)\"", text):
        if variable == looked_for:
            for word in words.split():
                word = re.sub(r"\$\{?(\w+)\}?", lambda m: settings.get(m[1], m[0]), word.strip('"'))
                if re.fullmatch(NAME, word):
                    found.add(word)
    return found - SHELL_WORDS


def words_in_python(text):
    found = set(re.findall(rf"which\(\s*\"({NAME})\"", text))
    found |= set(re.findall(rf"(?:run|Popen|check_output|check_call|call)\(\s*\[\s*\"({NAME})\"", text))
    return found


def words_in_cmake(text):
    found = set()
    options = r"(?:\s+(?:REQUIRED|NO_\w+|PATHS|HINTS)\b[^)]*)?"
    for names in re.findall(rf"find_program\(\s*\w+\s+(?:NAMES\s+)?([^)]*?){options}\)", text):
        found |= set(re.findall(NAME, names))
    found |= set(re.findall(rf"COMMAND\s+({NAME})", text))
    found |= set(re.findall(rf"set\(CMAKE_CROSSCOMPILING_EMULATOR\s+({NAME})", text))
    return found


def programs_run():
    """Each program named in a command's place, with the files naming it."""
    named = {}
    # (the functions of scripts/lib.bash that run their arguments, such as step)
    _, runners = bash_commands.scan((ROOT / "scripts" / "lib.bash").read_text())
    for path in sources():
        text = path.read_text(errors="replace")
        kind = style.language(str(path.relative_to(ROOT)))
        if path.name == "CMakeLists.txt" or path.suffix == ".cmake":
            words = words_in_cmake(text)
        elif kind == "python":
            words = words_in_python(text)
        elif kind == "bash":
            words = words_in_bash(text, runners)
        else:
            continue  # (text, data: no commands)
        for word in words:
            named.setdefault(word, set()).add(str(path.relative_to(ROOT)))
    return named


def packages_of(programs):
    """The package that installs each program on this machine (None when
    it has no such program), from one dpkg -S."""
    system_path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
    names = {}
    for program in sorted(programs):
        path = shutil.which(program, path=system_path)
        if path:
            # (a merged /usr: dpkg may know the file under /bin or /usr/bin)
            for found in (path, os.path.realpath(path)):
                for name in (found, re.sub(r"^/usr/", "/", found), "/usr" + found):
                    names.setdefault(name, set()).add(program)
    owners = owning_packages(names)
    return {program: owners.get(program) for program in programs}


def owning_packages(names):
    """For a mapping of file to what it is (the programs or modules that
    are that file: cc and gcc may be one), the package that installs each
    thing (by one of its files), from one dpkg -S."""
    owners = {}
    if names:
        listing = subprocess.run(["dpkg", "-S", *names], capture_output=True, text=True).stdout
        for line in listing.splitlines():
            if line.startswith("diversion by ") or ": " not in line:
                continue
            package, path = line.split(": ", 1)
            if path in names:
                for thing in names[path]:
                    owners.setdefault(thing, package.split(",")[0].split(":")[0].strip())
    return owners


def modules_imported():
    """Each module a Python file imports that is neither the standard
    library's nor the project's own, with the files importing it."""
    own = {p.stem for p in in_tree("*.py")} | {p.parent.name for p in in_tree("__init__.py")}
    named = {}
    for path in sources():
        if path.suffix != ".py":
            continue
        for node in ast.walk(ast.parse(path.read_text(), str(path))):
            if isinstance(node, ast.Import):
                found = [alias.name for alias in node.names]
            elif isinstance(node, ast.ImportFrom) and node.level == 0:
                found = [node.module]
            else:
                continue
            for name in {f.split(".")[0] for f in found} - set(sys.stdlib_module_names) - own:
                named.setdefault(name, set()).add(str(path.relative_to(ROOT)))
    return named


def packages_of_modules(modules):
    """The package that installs each module where Debian's python3 loads
    it (None when it finds no such module: an import tried, then done without)."""
    # (Debian's modules load under /usr/bin/python3, not whichever runs this)
    origins = json.loads(subprocess.run(
        ["/usr/bin/python3", "-c", "import importlib.util, json, sys\n"
         "def origin(name):\n"
         "    try:\n"
         "        return importlib.util.find_spec(name).origin\n"
         "    except (ImportError, AttributeError):\n"
         "        return None\n"
         "print(json.dumps({name: origin(name) for name in sys.argv[1:]}))", *modules],
        check=True, capture_output=True, text=True).stdout)
    names = {}
    for module, origin in origins.items():
        if origin:
            for found in (origin, os.path.realpath(origin)):
                names.setdefault(found, set()).add(module)
    owners = owning_packages(names)
    return {module: owners.get(module) for module in modules}


def installed_fields(packages, fields):
    """Each installed package's fields, read by dpkg-query."""
    result = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\\t" + "\\t".join(f"${{{f}}}" for f in fields)
                             + "\\n", *packages], capture_output=True, text=True)
    return {line.split("\t")[0]: line.split("\t")[1:] for line in result.stdout.splitlines()}


def relations(text):
    """The package names in a Depends-like field (every alternative)."""
    return {re.split(r"[\s(:]", alternative.strip())[0] for alternative in re.split(r"[,|]", text)
            if alternative.strip()}


def coming_with(listed, with_recommends):
    """The packages that installing listed brings: their Depends and
    Pre-Depends, and the Recommends of those installed with them."""
    have, todo = set(), set(listed)
    while todo:
        fields = installed_fields(sorted(todo), ["Depends", "Pre-Depends", "Recommends", "Provides"])
        have |= todo
        found = set()
        for package, (depends, pre_depends, recommends, provides) in fields.items():
            found |= relations(depends) | relations(pre_depends) | relations(provides)
            if package in with_recommends:
                found |= relations(recommends)
        todo = found - have
    return have


def files_read():
    """Each system file a command in the bash files reads by name
    (FILES_READ), or that a file names (MADE_FILES), with the files naming it."""
    named = {}
    for path in sources():
        if path == pathlib.Path(__file__).resolve():
            continue  # (the table's own names)
        text = path.read_text(errors="replace")
        for name in MADE_FILES:
            if name in text:
                named.setdefault(name, set()).add(str(path.relative_to(ROOT)))
    _, runners = bash_commands.scan((ROOT / "scripts" / "lib.bash").read_text())
    for path in sources():
        if style.language(str(path.relative_to(ROOT))) != "bash":
            continue
        for command, *words in bash_commands.calls(path.read_text(errors="replace"), runners):
            options = FILES_READ.get(command, {})
            for option, value in zip(words, words[1:]):
                if option in options and value is not None:
                    named.setdefault(options[option].format(value), set()).add(str(path.relative_to(ROOT)))
    return named


def packages_of_files(files):
    """The package that installs each file: dpkg -S's, or where this machine
    lacks it, DECLARED_FILES'."""
    names = {}
    for name in sorted(files):
        for found in {name, os.path.realpath(name)}:
            names.setdefault(found, set()).add(name)
    owners = owning_packages(names)
    return {name: owners.get(name) or MADE_FILES.get(name) or next(
        (package for folder, package in DECLARED_FILES.items() if name.startswith(folder)), None) for name in files}


def deps_list(deps):
    listed = subprocess.run(["bash", str(deps), "list", "test"], check=True, capture_output=True,
                            text=True).stdout.split()
    listed = {name.split(":")[0] for name in listed}
    recommends = re.search(r"^windows_packages_with_recommends=\(([^)]*)\)", deps.read_text(), re.M)
    return listed, set(recommends[1].split()) if recommends else set()


def not_installed(deps=ROOT / "scripts" / "deps.bash"):
    """What the tests and scripts run or read that the list of DEPS (a
    scripts/deps.bash) does not install, a line each."""
    listed, with_recommends = deps_list(deps)
    brought = coming_with(listed, with_recommends)
    named = programs_run()
    packages = {p: found or DECLARED.get(p) for p, found in packages_of(named).items()}
    read = files_read()
    file_packages = packages_of_files(read)
    base = {package for package, (essential, priority) in
            installed_fields(sorted({p for p in [*packages.values(), *file_packages.values()] if p}),
                             ["Essential", "Priority"]).items()
            if essential == "yes" or priority == "required"}
    missing = []
    for program, package in sorted(packages.items()):
        if package is None or os.path.basename(program) in NOT_NEEDED:
            continue  # not a program on this machine (a word of a message), or used only when present
        if package not in brought and package not in base:
            missing.append(f"{program} (package {package}), run by {', '.join(sorted(named[program]))}")
    for name, package in sorted(file_packages.items()):
        if package not in brought and package not in base:
            missing.append(f"{name} (package {package}), read by {', '.join(sorted(read[name]))}")
    return missing


# Planted bash texts and the words in a command's place the scanner must
# find in each, no more: words in quotes, another language's program (python3
# -c, a here-document), data and definitions are no commands.
BASH_TEXTS = [
    ("Python in quotes", """py=/usr/bin/python3\n"$py" -c 'import json, sys; print(open(sys.argv[1]).read())' f\n"""
                         """python3 -c "print(open('x').read()); exit(1)" | grep -q x""", {"python3", "grep"}),
    ("a Python here-document", "python3 - \"$@\" <<'PY'\nopen(sys.argv[1])\nprint(1)\nPY\nsort f", {"python3", "sort"}),
    ("a text here-document, tabs stripped", "cat <<-EOF >out\n\tthen open it; do print\n\tEOF\nls", {"cat", "ls"}),
    ("two here-documents on a line", "paste <(cat <<A\nopen\nA\n) - <<B\nprint\nB\nwc -l", {"paste", "cat", "wc"}),
    ("words in a string", 'echo "then open the file; do print it" \'| open\'\necho \\"open\\" ; ls', {"echo", "ls"}),
    ("comments", "# open the file\nls # ; print it\necho a#b", {"ls", "echo"}),
    ("substitutions", 'day="$(date -u)" host=`hostname` n=$(( open + 1 ))\n(( print = 2 ))\ndiff <(sort a) >(tee b)',
     {"date", "hostname", "diff", "sort", "tee"}),
    ("a here-document inside $( )", "x=$(cat <<EOF\nopen\nEOF\n)\nls", {"cat", "ls"}),
    ("${ } with quotes", 'echo "${name:-"open ) print"}" ${x:+$(uname)}', {"echo", "uname"}),
    ("redirections", "ls >open 2>&1 <print\nexec {lock}>file\nflock -n \"$lock\"", {"ls", "exec", "flock"}),
    ("bash -c reads its program", "bash -o pipefail -c 'tar -cf - x | gzip' label\nsh -c \"$line\"",
     {"bash", "tar", "gzip", "sh"}),
    ("arrays are data, until run", "packages=(xdg-utils mailcap)\nns=(unshare --mount)\n"
                                   "[ \"$u\" = 0 ] || ns=(unshare --user --mount)\n\"${ns[@]}\" mount x",
     {"unshare", "mount"}),
    ("an array that may be empty", "as_root=()\n[ \"$u\" = 0 ] || as_root=(sudo)\n\"${as_root[@]}\" localedef -i de_DE",
     {"sudo", "localedef"}),
    ("case patterns", 'case "$1" in\n    open | print) cat ;;\n    (xdg-open) ls ;;\n    *) wc ;;\nesac\ntrue',
     {"cat", "ls", "wc", "true"}),
    ("[[ ]] and for", "[[ $a == open && -n $b ]] && ls\nfor open in print file; do sort; done\n"
                      "for ((i = 0; i < 2; i++)); do od; done", {"ls", "sort", "od"}),
    ("commands that run commands", "env -u X A=1 tar x\ncommand -v gpg >/dev/null\nsudo -u nobody id\n"
                                   "chroot \"$dir\" /usr/bin/env -i HOME=/ uname\nfind . -name x -exec touch {} +\n"
                                   "timeout 5 sleep 1; setsid -w faketime -f +9d make",
     {"env", "tar", "command", "gpg", "sudo", "id", "chroot", "/usr/bin/env", "uname", "find", "touch", "timeout",
      "sleep", "setsid", "faketime", "make"}),
    ("functions: their names are no programs, and one runs its arguments",
     'open() { xdg-open "$1"; }\nlogged() { # name, then the command\n    local log=$1\n    shift\n    setsid "$@" >"$log"\n}\n'
     "open x\nlogged print tar -x\nfunction print { cat; }\nprint\nbash -c 'logged label gzip'\nx=`logged label od`",
     {"xdg-open", "local", "shift", "setsid", "tar", "cat", "bash", "gzip", "od"}),
    ("a line continued", "tar \\\n    -x open\nenv A=1 \\\n    gzip", {"tar", "env", "gzip"}),
]


class BashCommandWords(unittest.TestCase):
    def test_the_words_in_a_commands_place(self):
        for name, text, expected in BASH_TEXTS:
            with self.subTest(name):
                self.assertEqual(bash_commands.scan(text)[0], expected)

    def test_each_bash_file_is_read_to_its_end(self):
        # (a quote or a here-document read as never closed would hide the rest)
        for text, unended in (("echo 'abc\nls", "the quote"), ("cat <<EOF\nx\n", "the here-document <<EOF"),
                              ("x=$(ls\n", "the substitution"), ('echo "a', "a double quote")):
            with self.subTest(text):
                self.assertTrue(bash_commands.unended(text)[0].startswith(unended))
        read = {str(path.relative_to(ROOT)): bash_commands.unended(path.read_text(errors="replace")) for path in sources()
                if style.language(str(path.relative_to(ROOT))) == "bash"}
        self.assertIn("scripts/deps.bash", read)
        self.assertEqual({name: found for name, found in read.items() if found}, {})

    def test_a_function_of_a_sourced_library_that_runs_its_arguments(self):
        _, runners = bash_commands.scan('step() {\n    "$@" &\n    wait "$!"\n}\nsay() { printf "%s\\n" "$*"; }\n')
        self.assertEqual(runners, {"step": 0})
        self.assertEqual(bash_commands.scan("step tar -x\nsay open", runners)[0], {"step", "tar", "say"})


# scripts/deps.bash without a line of its list: what must then be missing.
PLANTED_LISTS = [
    ("without locales", "    locales", "/usr/share/i18n/locales/de_DE (package locales), read by scripts/deps.bash"),
    ("without tmux", "    tmux", "tmux (package tmux), run by tests/e2e/cli_test.py"),
    ("without the release's signing tools", "    osslsigncode gpg gpg-agent gpgv openssl python3-license-expression",
     "osslsigncode (package osslsigncode)"),
]


class DepsInstallsWhatRuns(unittest.TestCase):
    def setUp(self):
        skips.need_programs("dpkg", "dpkg-query")

    def test_every_program_run_and_file_read_comes_from_a_package_deps_installs(self):
        self.assertIn("tmux", DECLARED)
        self.assertEqual({"/usr/share/i18n/locales/de_DE", *MADE_FILES} - set(files_read()), set())
        self.assertEqual(not_installed(), [], "scripts/deps.bash list test does not install these")

    def test_a_list_without_what_is_needed_is_refused(self):
        for name, line, expected in PLANTED_LISTS:
            with self.subTest(name), tempfile.TemporaryDirectory() as top:
                planted = pathlib.Path(top, "scripts")
                planted.mkdir()
                shutil.copy(ROOT / "scripts" / "lib.bash", planted)
                text = (ROOT / "scripts" / "deps.bash").read_text()
                self.assertIn(f"\n{line}\n", text)
                (planted / "deps.bash").write_text(text.replace(f"\n{line}\n", "\n"))
                self.assertIn(expected, "\n".join(not_installed(planted / "deps.bash")))

    def test_every_module_imported_comes_from_a_package_deps_installs(self):
        listed, with_recommends = deps_list(ROOT / "scripts" / "deps.bash")
        brought = coming_with(listed, with_recommends)
        named = modules_imported()
        self.assertIn("jsonschema", named)
        packages = packages_of_modules(named)
        self.assertEqual(packages["yaml"], "python3-yaml")
        missing = [f"{module} (package {package}), imported by {', '.join(sorted(named[module]))}"
                   for module, package in sorted(packages.items()) if package and package not in brought]
        self.assertEqual(missing, [], "scripts/deps.bash list test does not install these")

    def test_every_declared_program_is_found_in_what_runs(self):
        # a program the table names that no longer runs is a stale row
        self.assertEqual(sorted(set(DECLARED) - set(programs_run())), [])


if __name__ == "__main__":
    if sys.argv[1:] == ["--show"]:
        named = programs_run()
        packages = {p: found or DECLARED.get(p) for p, found in packages_of(named).items()}
        for program, files in sorted(named.items()):
            if packages[program]:
                print(f"{program:28} {packages[program]:24} {' '.join(sorted(files))}")
        sys.exit(0)
    skips.main()
