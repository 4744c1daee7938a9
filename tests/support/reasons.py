"""The reasons the programs give in their own words, read from their one
list, src/reasons.hpp: the process tests and the documents' checks take them
from there, so a new reason is one line in that file."""
import os
import re

LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "reasons.hpp")
PROGRAMS = ("VarnelHash", "VarnelSha512")
# VarnelSha512.exe: a reason only the Windows build gives
LINE = re.compile(r'^inline constexpr char \w+\[\] = "([^"\\]*)";\s*// (both|VarnelHash|VarnelSha512(?:\.exe)?): (own|fallback)$')


def own_reasons(path=LIST):
    """{reason: (programs that give it, "own" or "fallback")}, from path
    (another tree's list, for the documents' check of planted code)"""
    found = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("inline constexpr"):
                match = LINE.match(line.rstrip("\n"))
                if not match:
                    raise ValueError(f"{path}: a reason not in the list's form: {line.strip()}")
                text, programs, kind = match.groups()
                found[text] = (PROGRAMS if programs == "both" else (programs,), kind)
    if not found:
        raise ValueError(f"{path}: no reasons found")
    return found
