#!/usr/bin/python3
"""The Windows zip's text files, as check.bash reads them:

  zip_texts.py crlf FILE             fails unless FILE's lines all end in CR LF
  zip_texts.py options README VERSION
      fails unless README.txt has one line that names OpenSSL VERSION and ends
      in "with these options:", followed by a list of one option a line
"""
import sys


def crlf(path):
    """CR LF line ends throughout: the last line's too, no bare LF or CR."""
    with open(path, "rb") as f:
        data = f.read()
    return not data.endswith(b"\r\n") or b"\n" in data.replace(b"\r\n", b"") or b"\r" in data.replace(b"\r\n", b"")


def options(path, version):
    """None, or why README.txt's sentence on the DLL's options is wrong."""
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\r\n")
    at = [i for i, line in enumerate(lines) if line.endswith("with these options:")]
    if len(at) != 1 or "OpenSSL " + version + "," not in lines[at[0]]:
        return f"no one line that names OpenSSL {version} and ends in \"with these options:\": {at}"
    items = []
    for line in lines[at[0] + 1:]:
        if not line.startswith("  - "):
            break
        items.append(line[4:])
    if not items or any(not item or " " in item for item in items) or "Configured:" in "".join(lines):
        return f"the options after it are no list of one option a line: {items}"
    return None


def main(argv):
    if len(argv) == 2 and argv[0] == "crlf":
        return crlf(argv[1])
    if len(argv) == 3 and argv[0] == "options":
        return options(argv[1], argv[2])
    print("usage: zip_texts.py crlf FILE | options README VERSION", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
