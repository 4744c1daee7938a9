# Sourced by scripts/test, scripts/chroot-test and .ci/run: one Ctrl-C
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
    pids=$(owned_processes)
    [ -n "$pids" ] || return 0
    kill -TERM $pids 2>/dev/null || true
    for ((k = 0; k < 10; k++)); do
        pids=$(owned_processes)
        [ -n "$pids" ] || break
        sleep 0.2
    done
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    wait 2>/dev/null || true
}
