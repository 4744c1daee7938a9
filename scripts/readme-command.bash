#!/usr/bin/env bash
# Prints one of README.md's two commands, as README gives it, so that CI and
# scripts/chroot-test.bash run what a reader would and not a copy of it:
#
#   scripts/readme-command.bash build   the command under "Build and run"
#   scripts/readme-command.bash test    the command under "Run every test"
#
# Each is the one line of the first code block after its heading; anything
# else there is an error, so README cannot drift from what is run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
    build) heading='### Build and run' ;;
    test) heading='### Run every test' ;;
    *) echo "usage: scripts/readme-command.bash build|test" >&2; exit 2 ;;
esac
lines=$(awk -v heading="$heading" '
    $0 == heading { found = 1; next }
    found && /^#/ { exit }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
' "$root/README.md")
if [ -z "$lines" ] || [ "$(printf '%s\n' "$lines" | wc -l)" != 1 ]; then
    echo "readme-command: README.md has no one-line code block under '$heading'" >&2
    exit 1
fi
printf '%s\n' "$lines"
