#!/usr/bin/python3
"""What a CTest run gave, from the JUnit file it wrote (ctest --output-junit):

  ctest_results.py skipped FILE     each test CTest skipped (SKIP_RETURN_CODE),
                                    a line each: NAME: why, as the test said it
                                    (its "SKIPPED: " lines), else CTest's word
  ctest_results.py by-design FILE   the cases a test that ran says it left out
                                    by design (its "SKIPPED BY DESIGN: " lines)
"""
import sys
import xml.etree.ElementTree as ElementTree

PROGRAM = "ctest-results"


def cases(path):
    return ElementTree.parse(path).getroot().iter("testcase")


def said(case, prefix):
    out = case.findtext("system-out") or ""
    return [line[len(prefix):] for line in out.splitlines() if line.startswith(prefix)]


def main(argv):
    if len(argv) != 2 or argv[0] not in ("skipped", "by-design"):
        print(__doc__, file=sys.stderr)
        return 2
    for case in cases(argv[1]):
        skipped = case.find("skipped")
        if argv[0] == "skipped" and skipped is not None:
            why = "; ".join(said(case, "SKIPPED: ")) or skipped.get("message", "skipped")
            print(f"{case.get('name')}: {why}")
        elif argv[0] == "by-design" and case.get("status") == "run":
            for line in said(case, "SKIPPED BY DESIGN: "):
                print(line)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (OSError, ElementTree.ParseError) as error:
        sys.exit(f"{PROGRAM}: cannot read '{sys.argv[2] if len(sys.argv) > 2 else ''}': {error}")
