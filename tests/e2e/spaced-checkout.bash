#!/usr/bin/env bash
# Runs the process tests from a copy of the tree whose folder's name holds
# spaces, as a checkout there would run them: each leg configured, built and
# its process tests run (the large-file ones left out). That the packages
# come out byte for byte the same wherever and whenever they are built is
# the release check's (tests/release/make.bash makes them twice).
#
#   tests/e2e/spaced-checkout.bash [--legs-ran-here] [linux] [arm64] [windows]   (default: all three)
#   --legs-ran-here        every leg has just run from this checkout (scripts/test.bash
#                          says so): when its folder's name holds spaces, nothing is
#                          built again
#   VARNEL_WINDOWS_CACHE   the cached libcrypto (as windows-build/libcrypto.bash; only read)
#   VARNEL_JOBS            jobs per build and test run (default: nproc)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
legs_ran_here=
if [ "${1:-}" = --legs-ran-here ]; then
    legs_ran_here=1
    shift
fi
legs=("$@")
[ "${#legs[@]}" -gt 0 ] || legs=(linux arm64 windows)
jobs=${VARNEL_JOBS:-$(nproc)}
# shellcheck source=../../scripts/lib.bash
. "$root/scripts/lib.bash"
message_prefix spaced-checkout
scratch=$(mktemp -d)
# (each leg runs as a step: a signal stops it at once, not when it ends)
trap 'stop_owned; rm -rf "$scratch"' EXIT
stop_on_signals

# A checkout whose own folder's name holds spaces (scripts/chroot-test.bash makes
# one), where scripts/test.bash has just run every leg (--legs-ran-here):
# nothing to build again.
case "$root" in
    *" "*)
        if [ -n "$legs_ran_here" ]; then
            pass "this checkout's folder, '$root', holds spaces: the legs above ran from it"
            exit 0
        fi
        ;;
esac

tree="$scratch/elsewhere/a folder with spaces/src"
mkdir -p "$tree"
# What git tracks or would, as the work tree has it now.
copy_work_tree "$root" "$tree"

# A leg in the copy: configured, built, its process tests run (as a step, in
# a subshell of its own).
leg_tests() { # preset
    cd "$tree" && cmake --preset "$1" -DBUILD_TESTING=ON >/dev/null &&
        cmake --build --preset "$1" -j "$jobs" >/dev/null &&
        ctest --preset "$1" -R '^(wine\.|cli\.)' -E large -j "$jobs"
}
for leg in "${legs[@]}"; do
    case "$leg" in
        linux) preset=release ;;
        arm64 | windows) preset=$leg ;;
        *) fail "unknown leg $leg" ;;
    esac
    step leg_tests "$preset" >"$scratch/$leg.log" 2>&1 ||
        { cat "$scratch/$leg.log" >&2; fail "the $leg process tests from a folder with spaces in its name"; }
    pass "the $leg process tests pass from a folder with spaces in its name"
done
