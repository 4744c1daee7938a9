"""The release check's Python helpers, imported by name (tests.release.verdicts)."""
