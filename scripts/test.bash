#!/usr/bin/env bash
# README's test command: what the tests need (scripts/deps.bash test), then
# every test, a leg at a time, and the summary, also when a leg fails or the
# run is interrupted (CONTRIBUTING.md, "Run the tests").
#
#   VARNEL_JOBS   how many jobs each build and test run uses (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib.bash
. scripts/lib.bash
stop_on_signals
jobs=${VARNEL_JOBS:-$(nproc)}
export VARNEL_JOBS=$jobs

# Each leg's time and CPU seconds, for the summary at the end: the CPU
# seconds of what this shell has waited for (its children's, in
# /proc/PID/stat), so a run on many CPUs also says what a leg costs on a
# small machine.
ticks=$(getconf CLK_TCK)
cpu_now() { # sets cpu
    local stat
    read -r -a stat <"/proc/$$/stat"
    cpu=$(((stat[15] + stat[16]) / ticks))
}
legs=() leg='' leg_start=$SECONDS leg_cpu=0
banner() {
    local cpu
    cpu_now
    [ -z "$leg" ] || legs+=("$(printf '%4d s  %5d CPU s  %s' $((SECONDS - leg_start)) $((cpu - leg_cpu)) "$leg")")
    leg=$* leg_start=$SECONDS leg_cpu=$cpu
    printf '\n==== %s ====\n' "$*"
}

# The tests CTest skipped (status 77, SKIP_RETURN_CODE), with why, and the
# cases Wine's tests leave out by design (passing as a whole), read from the
# JUnit file CTest writes (scripts/ctest_results.py), for the summary.
skipped=() by_design=()
run_ctest() { # preset, then ctest's other arguments
    local preset=$1 status=0 found results
    shift
    results="$PWD/build/$preset/Testing/results.xml"
    rm -f "$results"
    # (whole outputs in the JUnit file: a passed test's last lines name the
    # cases it left out by design, and CTest keeps only 1 kB of it otherwise)
    step ctest --preset "$preset" --output-junit "$results" --test-output-size-passed 1048576 \
        --test-output-size-failed 1048576 "$@" || status=$?
    if [ -f "$results" ]; then
        mapfile -t found < <(/usr/bin/python3 scripts/ctest_results.py skipped "$results")
        wait "$!" || status=1
        skipped+=("${found[@]/#/"$preset: "}")
        if [ "$preset" = windows ]; then
            mapfile -t found < <(/usr/bin/python3 scripts/ctest_results.py by-design "$results" | LC_ALL=C sort -u)
            wait "$!" || status=1
            by_design+=("${found[@]/#/"$preset: "}")
        fi
    fi
    return "$status"
}
summary() {
    local status=$?
    set +e
    trap - INT TERM
    stop_owned
    cpu_now
    if [ "$status" != 0 ] && [ -n "$leg" ]; then
        legs+=("$(printf '%4d s  %5d CPU s  %s (stopped here)' $((SECONDS - leg_start)) $((cpu - leg_cpu)) "$leg")")
        case "$status" in
            130 | 143) printf '\n==== interrupted (status %s) in: %s ====\n' "$status" "$leg" ;;
            *) printf '\n==== FAILED (status %s) in: %s ====\n' "$status" "$leg" ;;
        esac
    fi
    if [ "${#skipped[@]}" -gt 0 ]; then
        printf '%s skipped for want of what this machine lacks:\n' "${#skipped[@]}"
        printf '  %s\n' "${skipped[@]}"
    fi
    if [ "${#by_design[@]}" -gt 0 ]; then
        printf 'cases that do not run under Wine by design (their tests pass without them):\n'
        printf '  %s\n' "${by_design[@]}"
    fi
    printf '%s\n' "${legs[@]}"
    printf '%4d s  %5d CPU s  in all\n' "$SECONDS" "$cpu"
    exit "$status"
}
trap summary EXIT

banner "what the tests need"
step bash scripts/deps.bash test

# Each preset's leg: configured, built and its tests run; the release
# check's tests (label release) are a leg of their own below, from the same
# build.
declare -A titles=(
    [release]="native release build: unit, process and memcheck tests; install and .deb"
    [asan]="AddressSanitizer and UndefinedBehaviorSanitizer"
    [fuzz]="fuzzing the encoder and the path quoting"
    [windows]="VarnelSha512.exe and its zip under Wine"
    [arm64]="VarnelHash for arm64 under qemu, and its .deb"
)
declare -A packages=([release]=linux [windows]=windows [arm64]=arm64)
for preset in release asan fuzz windows arm64; do
    banner "${titles[$preset]}"
    step cmake --preset "$preset"
    step cmake --build --preset "$preset" -j "$jobs"
    if [ "$preset" = release ]; then
        run_ctest release -j "$jobs" -LE '^release$'
    else
        run_ctest "$preset" -j "$jobs"
    fi
    [ -z "${packages[$preset]:-}" ] || step bash tests/packaging/check.bash "${packages[$preset]}" "build/$preset"
done

banner "a release: the same folder from two clones, unsigned and signed; its sums, signatures and SPDX document"
run_ctest release -j "$jobs" -L '^release$'

banner "benchmark smoke run (tiny files, one run: only shows the script works)"
step env PYTHONPATH="$PWD" /usr/bin/python3 bench/run.py --smoke --no-build

# (the summary below lists what did not run, and why)
banner "done: every test that ran passed"
leg=
