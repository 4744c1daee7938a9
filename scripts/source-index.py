#!/usr/bin/python3
"""A Debian source index's versions and upstream tarball (scripts/source_index.py)."""
import sys

import source_index

source_index.main(sys.argv[1:])
