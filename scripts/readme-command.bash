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
# shellcheck source=lib.bash
. "$root/scripts/lib.bash"
message_prefix readme-command
lines=$(code_block "$root/README.md" "$heading")
[ -n "$lines" ] && [ "$(printf '%s\n' "$lines" | wc -l)" = 1 ] ||
    die "README.md has no one-line code block under '$heading'"
printf '%s\n' "$lines"
