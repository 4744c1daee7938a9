"""The style test, imported by name by the tooling tests (tests.style.check)."""
