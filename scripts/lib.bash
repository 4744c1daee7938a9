# Sourced by scripts/test.bash, scripts/chroot-test.bash and .ci/run: one Ctrl-C
# (SIGINT) or SIGTERM stops the script and everything it started, within
# seconds, with status 130 or 143.
#
# A command run with `step` runs in the background while the script waits
# for it, so a signal reaches the script's trap at once instead of after the
# command. Every program the script starts carries a mark in its environment
# (VARNEL_RUN_<pid>=1), so what left the process group (a wineserver started
# with setsid) is found and ended too; what cleared its environment (env -i
# in a chroot) the script that made the chroot ends by its root.

steps_mark="VARNEL_RUN_$$"
export "$steps_mark=1"
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a command and waits for it; its status is the command's.
step() {
    "$@" &
    wait "$!"
}

# The processes that carry this script's mark (not the script itself). One
# grep reads every environment; it runs without the mark, so it does not
# find itself.
owned_processes() {
    local files file pid
    files=$(env -u "$steps_mark" grep -lzxF -- "$steps_mark=1" /proc/[0-9]*/environ 2>/dev/null) || true
    for file in $files; do
        pid=${file#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] || echo "$pid"
    done
}

# Ends every process this script started: SIGTERM, then SIGKILL for what is
# left after a few seconds. Safe to call when nothing is left.
stop_owned() {
    local pids k
    mapfile -t pids < <(owned_processes)
    [ "${#pids[@]}" -gt 0 ] || return 0
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for ((k = 0; k < 10; k++)); do
        mapfile -t pids < <(owned_processes)
        [ "${#pids[@]}" -gt 0 ] || break
        sleep 0.2
    done
    [ "${#pids[@]}" -eq 0 ] || kill -KILL "${pids[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
}

# Whether a skip for want of something is a fault: in CI (CI=true), where
# scripts/deps.bash test has installed every tool and the run is root's.
skips_fail() {
    [ "${CI:-}" = true ]
}

# Runs tests/packaging/check.bash (from the checkout's top folder) with these
# arguments. Its status 77 (what it cannot do here, such as installing
# without root) is a skip, added to the caller's array `skipped`, and in CI
# a failure; every other status is the check's own.
package_check() {
    local status=0 log why
    log=$(mktemp)
    step bash -o pipefail -c 'bash tests/packaging/check.bash "$@" | tee "$0"' "$log" "$@" || status=$?
    if [ "$status" = 77 ]; then
        why=$(sed -n 's/^packaging: SKIPPED //p' "$log")
        if skips_fail; then
            echo "packaging $1: CI=true, so a skip is a failure: $why" >&2
            status=1
        else
            skipped+=("packaging $1: $why")
            status=0
        fi
    fi
    rm -f "$log"
    return "$status"
}
