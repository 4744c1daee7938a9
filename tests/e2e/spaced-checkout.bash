#!/usr/bin/env bash
# Runs the process tests from a copy of the tree whose folder's name holds
# spaces, as a checkout there would run them: each leg (release, arm64,
# windows) configured, built and its process tests run (the large-file ones
# left out).
#
#   tests/e2e/spaced-checkout.bash [--legs-ran-here]
#   --legs-ran-here        every leg has just run from this checkout (scripts/test.bash
#                          says so): when its folder's name holds spaces, nothing is
#                          built again
#   VARNEL_WINDOWS_CACHE   the cached libcrypto (as windows-build/libcrypto.bash; only read)
#   VARNEL_JOBS            jobs per build and test run (default: nproc)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${VARNEL_JOBS:-$(nproc)}
# shellcheck source=../../scripts/lib.bash
. "$root/scripts/lib.bash"
message_prefix spaced-checkout
# (CI's clones are in such a folder)
if [ "${1:-}" = --legs-ran-here ] && [[ $root == *" "* ]]; then
    pass "this checkout's folder, '$root', holds spaces: the legs above ran from it"
    exit 0
fi
scratch=$(mktemp -d)
# (each leg runs as a step: a signal stops it at once, not when it ends)
trap 'stop_owned; rm -rf "$scratch"' EXIT
stop_on_signals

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
for preset in release arm64 windows; do
    step leg_tests "$preset" >"$scratch/$preset.log" 2>&1 ||
        { cat "$scratch/$preset.log" >&2; fail "the $preset process tests from a folder with spaces in its name"; }
    pass "the $preset process tests pass from a folder with spaces in its name"
done
