"""SHA256SUMS' names against a release folder's files, for
tooling.release.contents (contents_test.py): each returns the problems it
finds, as sentences; none means it holds."""
import os

# The files a release's SHA256SUMS does not list: itself and its signature.
UNLISTED = ("SHA256SUMS", "SHA256SUMS.asc")


def sums_names(sums_text, names):
    """SHA256SUMS lists each file of the folder (but itself and its
    signature) once, by its name, and nothing else."""
    listed = []
    problems = []
    lines = sums_text.split("\n")
    # (sha256sum ends each line with a line feed: only the end is empty)
    for number, line in enumerate(lines[:-1] if lines[-1] == "" else lines, 1):
        digest, sep, name = line.partition("  ")
        if not sep or len(digest) != 64 or any(c not in "0123456789abcdef" for c in digest):
            problems.append(f"SHA256SUMS line {number} is no 'SHA-256  NAME' line: {line!r}")
            continue
        listed.append(name)
    expected = sorted(n for n in names if n not in UNLISTED)
    missing = sorted(set(expected) - set(listed))
    extra = sorted(set(listed) - set(expected))
    twice = sorted({n for n in listed if listed.count(n) > 1})
    if missing:
        problems.append(f"SHA256SUMS does not list {missing}")
    if extra:
        problems.append(f"SHA256SUMS lists {extra}, which the folder does not hold")
    if twice:
        problems.append(f"SHA256SUMS lists {twice} more than once")
    return problems


def folder_names(folder):
    """Every file under the folder, by its name relative to it."""
    found = []
    for base, _, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(base, f), folder) for f in files]
    return sorted(found)
