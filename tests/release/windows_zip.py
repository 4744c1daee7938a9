#!/usr/bin/python3
"""What the release's Windows zip holds, read with zipfile:

  windows_zip.py pe ZIP FOLDER       the .exe and the DLL, taken out into FOLDER
  windows_zip.py readme ZIP VERSION  fails unless its one README.txt starts
                                     with "VarnelSha512 VERSION:"
"""
import os
import sys
import zipfile


def pe_files(path):
    """The zip's .exe and DLL files, by their names without a folder."""
    found = {}
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.lower().endswith((".exe", ".dll")):
                found[os.path.basename(name)] = z.read(name)
    return found


def main(argv):
    if len(argv) == 3 and argv[0] == "pe":
        for name, data in pe_files(argv[1]).items():
            with open(os.path.join(argv[2], name), "wb") as f:
                f.write(data)
        return 0
    if len(argv) == 3 and argv[0] == "readme":
        with zipfile.ZipFile(argv[1]) as z:
            readme = [n for n in z.namelist() if n.endswith("README.txt")]
            return len(readme) != 1 or not z.read(readme[0]).startswith(f"VarnelSha512 {argv[2]}:".encode())
    print("usage: windows_zip.py pe ZIP FOLDER | readme ZIP VERSION", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
