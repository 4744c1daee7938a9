#!/usr/bin/env bash
# Runs the process tests from a copy of the tree whose folder's name holds
# spaces, as a checkout there would run them: each leg configured, built and
# its process tests run (the large-file ones left out). That the packages
# come out byte for byte the same wherever and whenever they are built is
# the release check's (tests/release/make.bash makes them twice).
#
#   tests/e2e/spaced-checkout.bash [linux] [arm64] [windows]   (default: all three)
#   VARNEL_WINDOWS_CACHE   the cached libcrypto (as windows-build/libcrypto.bash; only read)
#   VARNEL_JOBS            jobs per build and test run (default: nproc)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
legs=("$@")
[ "${#legs[@]}" -gt 0 ] || legs=(linux arm64 windows)
jobs=${VARNEL_JOBS:-$(nproc)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() { echo "spaced-checkout: FAILED: $*" >&2; exit 1; }

# A checkout whose own folder's name holds spaces (scripts/chroot-test.bash makes
# one), where scripts/test.bash has just run every leg (VARNEL_LEGS_RAN_HERE=1):
# nothing to build again.
case "$root" in
    *" "*)
        if [ "${VARNEL_LEGS_RAN_HERE:-}" = 1 ]; then
            echo "spaced-checkout: ok: this checkout's folder, '$root', holds spaces: the legs above ran from it"
            exit 0
        fi
        ;;
esac

tree="$scratch/elsewhere/a folder with spaces/src"
mkdir -p "$tree"
# What git tracks or would, as the work tree has it now.
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$tree"

for leg in "${legs[@]}"; do
    case "$leg" in
        linux) preset=release ;;
        arm64 | windows) preset=$leg ;;
        *) fail "unknown leg $leg" ;;
    esac
    (
        cd "$tree"
        cmake --preset "$preset" -DBUILD_TESTING=ON >/dev/null
        cmake --build --preset "$preset" -j "$jobs" >/dev/null
        ctest --preset "$preset" -R '^(wine\.|cli\.)' -E large -j "$jobs"
    ) >"$scratch/$leg.log" 2>&1 || { cat "$scratch/$leg.log" >&2; fail "the $leg process tests from a folder with spaces in its name"; }
    echo "spaced-checkout: ok: the $leg process tests pass from a folder with spaces in its name"
done
