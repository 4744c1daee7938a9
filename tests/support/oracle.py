#!/usr/bin/python3
"""The line a correct program prints for a file, from Python's hashlib and
base64 (an implementation that is not ours): the tests and the benchmark
check every digest against it.

    oracle.py FILE...   one line per file ("-" reads standard input)
"""

import base64
import hashlib
import sys


def line_of_bytes(data: bytes) -> str:
    return base64.b64encode(hashlib.sha512(data).digest()).decode("ascii")


def line_of_stream(stream) -> str:
    return base64.b64encode(hashlib.file_digest(stream, "sha512").digest()).decode("ascii")


def line_of_file(path: str) -> str:
    with open(path, "rb") as f:
        return line_of_stream(f)


def main(paths):
    if not paths:
        sys.exit("usage: oracle.py FILE...")
    for path in paths:
        print(line_of_stream(sys.stdin.buffer) if path == "-" else line_of_file(path))


if __name__ == "__main__":
    main(sys.argv[1:])
