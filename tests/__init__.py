"""The tests' Python, packages imported by name from the project's root,
which is on PYTHONPATH wherever they run (from tests.support import oracle)."""
