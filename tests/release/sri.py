#!/usr/bin/python3
"""A release's SHA512SUMS.sri against hashlib (tests/support/oracle.py):
each line "sha512-BASE64  NAME", its digest that of the file it names.
Exit status 1 at the first line that is not.

  sri.py FOLDER
"""
import os
import re
import sys

from tests.support import oracle

folder = sys.argv[1]
for line in open(os.path.join(folder, "SHA512SUMS.sri"), encoding="utf-8"):
    m = re.fullmatch(r"sha512-([A-Za-z0-9+/]{86}==)  (.+)\n", line)
    if not m or oracle.line_of_file(os.path.join(folder, m.group(2))) != m.group(1):
        sys.exit(1)
