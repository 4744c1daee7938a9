#!/usr/bin/python3
"""Changes one byte of a file, the one in the middle (one bit of it); done
twice, the file is as it was. The release check's tampering.

  flip.py FILE
"""
import sys

path = sys.argv[1]
with open(path, "rb") as f:
    data = bytearray(f.read())
data[len(data) // 2] ^= 1
with open(path, "wb") as f:
    f.write(data)
