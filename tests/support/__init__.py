"""What the tests share, imported by name (tests.support.oracle, tests.support.skips)."""
