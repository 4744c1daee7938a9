#!/usr/bin/python3
"""Writes the release check's fixture.json, the facts tests/release/make.bash
records for the tests (load_fixture in common.bash reads them), each given
as NAME=VALUE, a string.

  fixture_record.py FILE NAME=VALUE...
"""
import json
import sys

with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump(dict(a.split("=", 1) for a in sys.argv[2:]), f, indent=2)
    f.write("\n")
