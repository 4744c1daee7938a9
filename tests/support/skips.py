"""Skips for want of a tool. On a developer's machine a case that lacks one
skips, and its test exits with SKIP_STATUS, which CTest shows as skipped. In
CI (CI=true) scripts/deps.bash test has installed every tool, so such a skip is a
fault there and fails instead: nothing passes in CI without having run.
Skips for want of memory, and cases a platform cannot have, are not these."""

import os
import shutil
import sys
import unittest

SKIP_STATUS = 77  # what CTest's SKIP_RETURN_CODE is set to


def in_ci():
    return os.environ.get("CI") == "true"


def refuse_in_ci(reason):
    """Fails the case in CI, where a skip for want of a tool is a fault;
    elsewhere returns, for the caller to skip."""
    if in_ci():
        raise AssertionError(f"CI=true, where nothing skips for want of a tool: {reason}")


def want_tool(reason):
    """Skips the case for want of a tool; in CI fails it."""
    refuse_in_ci(reason)
    raise unittest.SkipTest(reason)


def need_programs(*names):
    """Skips (in CI fails) the case unless every program is on PATH."""
    missing = [name for name in names if shutil.which(name) is None]
    if missing:
        want_tool(f"{', '.join(missing)} missing (scripts/deps.bash test installs it)")


def exit_for_want(label, reason):
    """Ends a whole test run for want of a tool: SKIP_STATUS, in CI 1."""
    if in_ci():
        print(f"FAILED: {label}: CI=true, where nothing skips for want of a tool: {reason}")
        sys.exit(1)
    print(f"SKIPPED: {label}: {reason}")
    sys.exit(SKIP_STATUS)


def main(module="__main__"):
    """unittest's main for the tooling tests: a run that skipped a case
    exits with SKIP_STATUS, so CTest shows it skipped rather than passed."""
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[module])
    if len(sys.argv) > 1:
        suite = unittest.defaultTestLoader.loadTestsFromNames(sys.argv[1:], sys.modules[module])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    for test, reason in result.skipped:
        print(f"SKIPPED: {test.id()}: {reason}")
    sys.exit(SKIP_STATUS if result.skipped else 0)
