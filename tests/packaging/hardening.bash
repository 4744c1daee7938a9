#!/usr/bin/env bash
# Whether a Linux program has the hardening the release build promises, in
# hardening-check's words: a position-independent executable, the stack
# protector, read-only relocations and immediate binding. Fortified
# functions and control-flow integrity are not among them (see the README).
# tests/packaging/check.bash holds the .deb's program to it; the tooling tests
# hold planted programs to it.
#
#   tests/packaging/hardening.bash PROGRAM
#
# Exit status 0 when it has them all; otherwise 1, with one line on stderr
# for each it lacks, then hardening-check's report.
set -euo pipefail
program=${1:?the program}
command -v hardening-check >/dev/null ||
    { echo "hardening: hardening-check is missing (the Debian package devscripts; scripts/deps.bash test installs it)" >&2; exit 1; }
# (its objdump reads only the host's code; the checks below need none)
report=$(hardening-check "$program" 2>/dev/null || true)
status=0
for feature in "Position Independent Executable" "Stack protected" "Read-only relocations" "Immediate binding"; do
    if ! grep -q "^ $feature: yes" <<<"$report"; then
        echo "hardening-check: $feature is not yes" >&2
        status=1
    fi
done
[ "$status" = 0 ] || printf '%s\n' "$report" >&2
exit "$status"
