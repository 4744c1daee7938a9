#!/usr/bin/env bash
# Runs a Windows program under Wine, 64-bit and quiet, in the prefix named by
# VARNEL_WINEPREFIX (default: a private one in ~/.cache).
#   wine-run --init       make the prefix anew and start its wineserver
#   wine-run --shutdown   stop that wineserver
#   wine-run PROGRAM ARGS run a program
set -euo pipefail
export WINEARCH=win64 WINEDEBUG=-all
export WINEPREFIX=${VARNEL_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/varnel-wine}
# No Mono or Gecko: the programs need neither, and there is no network to fetch them.
export WINEDLLOVERRIDES="mscoree=d;mshtml=d"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wine" ] || { echo "wine-run: cannot run '$wine': it is missing (bash scripts/deps.bash windows installs Wine)" >&2; exit 1; }

case "${1:-}" in
--init)
    "$wineserver" -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # A server that outlives each program, detached from the caller's pipes;
    # wineboot then starts Wine's own services under it with nothing
    # inherited, so a test that runs a program later is not left waiting on
    # them. It ends by itself a minute after its last program, even when the
    # run that started it was interrupted before --shutdown.
    setsid "$wineserver" -p60 </dev/null >/dev/null 2>&1 &
    # Wine's programs find the server through the folder that the prefix's
    # file `wineserver` names in the temporary folder; one that starts after
    # the server wrote that file but before it made its socket there fails
    # at once ("chdir to .../server-...: No such file or directory"), so the
    # socket is waited for (10 s at most; past that wineboot starts a server
    # itself).
    read -r device inode < <(stat -c '%d %i' "$WINEPREFIX")
    server=$(printf 'server-%x-%x' "$device" "$inode")
    for ((wait = 0; wait < 100; wait++)); do
        if [ -s "$WINEPREFIX/wineserver" ] &&
            [ -S "${TMPDIR:-/tmp}/$(cat "$WINEPREFIX/wineserver")/$server/socket" ]; then
            break
        fi
        sleep 0.1
    done
    # (a failure names itself: it would otherwise end a test without a word)
    status=0
    "$wine" wineboot --init </dev/null >"$WINEPREFIX.wineboot.log" 2>&1 || status=$?
    if [ "$status" != 0 ]; then
        tail -n 20 "$WINEPREFIX.wineboot.log" >&2
        echo "wine-run: wineboot --init failed in $WINEPREFIX (status $status)" >&2
        rm -f "$WINEPREFIX.wineboot.log"
        exit 1
    fi
    rm -f "$WINEPREFIX.wineboot.log"
    echo "wine-run: prefix ready in $WINEPREFIX"
    ;;
--shutdown)
    "$wineserver" -k >/dev/null 2>&1 || true
    ;;
*)
    # Wine makes a missing prefix on first use and says so in lines that read
    # like failures (its 32-bit half is not installed); --init makes it
    # quietly, in a few seconds, once. One that exists, whoever made it, is
    # used as it is, never made anew.
    [ -e "$WINEPREFIX" ] || "$0" --init >&2
    exec "$wine" "$@"
    ;;
esac
