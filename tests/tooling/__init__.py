"""The scripts' and checkers' own tests and their helpers (tests.tooling.bash_commands)."""
