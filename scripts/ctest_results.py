#!/usr/bin/python3
"""What a CTest run gave, from the JUnit file it wrote (ctest --output-junit):

  ctest_results.py skipped FILE     each test CTest skipped (SKIP_RETURN_CODE),
                                    a line each: NAME: why, as the test said it
                                    (its "SKIPPED: " lines, led or not by the
                                    script's name), else CTest's word
  ctest_results.py by-design FILE   the cases a test that ran says it left out
                                    by design (its "SKIPPED BY DESIGN: " lines)
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def said(case, prefix):
    found = (re.match(rf"(?:[^:]*: )?{prefix}(.*)", line) for line in (case.findtext("system-out") or "").splitlines())
    return [match[1] for match in found if match]


def main(what, path):
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        skipped = case.find("skipped")
        # (a test not run because another failed, "Fixture dependency
        # failed", is no skip: the run fails)
        if what == "skipped" and skipped is not None and skipped.get("message", "").startswith("SKIP_RETURN_CODE"):
            why = "; ".join(said(case, "SKIPPED: ")) or skipped.get("message")
            print(f"{case.get('name')}: {why}")
        elif what == "by-design" and case.get("status") == "run":
            for line in said(case, "SKIPPED BY DESIGN: "):
                print(line)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("skipped", "by-design"):
        sys.exit(__doc__)
    try:
        main(*sys.argv[1:])
    except (OSError, ElementTree.ParseError) as error:
        sys.exit(f"ctest-results: cannot read '{sys.argv[2]}': {error}")
