# The one shell library: sourced by the scripts of scripts/, windows-build/,
# release/ and tests/ for what they share. Its functions are read-only (the
# end of this file): a script that defines one of their names again stops
# there, as bash refuses it, where it would silently replace the library's.
# Sourced again (a script and a library of its own both source it), it does
# nothing.
[ -z "${lib_bash_sourced:-}" ] || return 0
lib_bash_sourced=1

# This library's folder (scripts/), whatever the caller's folder later is.
scripts_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# What a script prints, each line led by its name (given once with
# `message_prefix NAME`, default the script's file name): say and die for a
# tool's news and its stop, pass and fail for a check's verdicts.
messages_from=${0##*/}
messages_from=${messages_from%.bash}
message_prefix() { messages_from=$1; }
say() { printf '%s: %s\n' "$messages_from" "$*"; }
die() { printf '%s: %s\n' "$messages_from" "$*" >&2; exit 1; }
pass() { printf '%s: ok: %s\n' "$messages_from" "$*"; }
fail() { printf '%s: FAILED: %s\n' "$messages_from" "$*" >&2; exit 1; }

# A fact as its record holds it (scripts/build_record.py): a field of a build
# folder's build-info.json or of a JSON record named by its path (the
# libcrypto cache's build.json, the release fixture's fixture.json); null,
# unknown: an empty line. `facts RECORD` reads a whole record once, in one
# Python call; `fact` then prints its fields from what was read, with no
# process, and reads a record not read so for each field.
declare -gA facts_read=()
facts() { # build folder or record
    local pairs k
    mapfile -d '' pairs < <(/usr/bin/python3 "$scripts_folder/build_record.py" "$1")
    wait "$!" || return
    facts_read["$1"]=yes
    for ((k = 0; k + 1 < ${#pairs[@]}; k += 2)); do
        facts_read["$1 ${pairs[k]}"]=${pairs[k + 1]}
    done
}
fact() { # build folder or record, field
    # (a record not read is read for this field alone, as it is now)
    if [ -z "${facts_read[$1]:-}" ]; then
        (facts "$1" && fact "$1" "$2")
    elif [ -n "${facts_read[$1 $2]+set}" ]; then
        printf '%s\n' "${facts_read[$1 $2]}"
    else
        echo "build-info: no field $2 in '$1'" >&2
        return 1
    fi
}

# What git tracks or would in the work tree FROM, as the files are now
# (changes not committed too), copied into the folder TO.
copy_work_tree() { # from, to
    (cd "$1" && git ls-files -z --cached --others --exclude-standard |
        tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$2"
}

# The lines of the first code block after the line AFTER of the Markdown
# file FILE, with each placeholder of the NAME=VALUE arguments replaced by
# its value, quoted for the shell: a document's commands as a reader fills
# them in (status 1 when a heading comes first, so a renamed heading stops
# the caller rather than running nothing).
code_block_as() { # file, after, then NAME=VALUE...
    local text pair value
    text=$(awk -v after="$2" '
        inside && /^```/ { exit }
        inside { print; next }
        $0 == after { found = 1; next }
        found && /^#/ { exit }
        found && /^```/ { inside = 1 }
    ' "$1") && [ -n "$text" ] || return 1
    shift 2
    for pair in "$@"; do
        printf -v value '%q' "${pair#*=}"
        text=${text//"${pair%%=*}"/"$value"}
    done
    printf '%s\n' "$text"
}

# stop_on_signals: one Ctrl-C (SIGINT) or SIGTERM stops the script, with
# status 130 or 143 (its EXIT trap undoing what it made, and stop_owned there
# ending what it started). A command run with `step` runs in the background
# while the script waits for it, so a signal reaches the trap at once, not
# after the command. Every program the script starts carries a mark in its
# environment, so what left the process group (a wineserver started with
# setsid) is found and ended too; what cleared its environment (env -i in a
# chroot) the script that made the chroot ends by its namespace.
steps_mark="VARNEL_RUN_$$"
stop_on_signals() {
    export "$steps_mark=1"
    trap 'exit 130' INT
    trap 'exit 143' TERM
}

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

# Ends a test that cannot do here what it exists for: status 77 (CTest's
# SKIP_RETURN_CODE), which CTest shows as skipped, not passed; with CI=true,
# where scripts/deps.bash test has installed every tool, a failure instead.
skip() { # why
    [ "${CI:-}" != true ] || fail "CI=true, where nothing skips: $*"
    printf '%s: SKIPPED: %s\n' "$messages_from" "$*"
    exit 77
}

# An apt of the script's own in FOLDER, so that the machine's apt sources,
# lists and cache are left alone: FOLDER/sources.list (with a SUITE, its
# deb-src entries from the archives this machine's apt uses; without, empty)
# and sources.list.d/, its lists and cache, and apt.conf. Sets the array
# apt_own to the options that select it. No wait for another apt beyond ten minutes.
apt_sandbox() { # folder [suite]
    local folder=$1 suite=${2:-}
    mkdir -p "$folder/sources.list.d" "$folder/lists/partial" "$folder/cache/archives/partial" || return
    if [ -n "$suite" ]; then
        /usr/bin/python3 "$scripts_folder/apt-sources.py" deb-src "$suite" >"$folder/sources.list" || return
    else
        : >"$folder/sources.list"
    fi
    # (root as apt's download user: the folder may be one only root reads)
    cat >"$folder/apt.conf" <<CONF
Dir::Etc::SourceList "$folder/sources.list";
Dir::Etc::SourceParts "$folder/sources.list.d";
Dir::State::Lists "$folder/lists";
Dir::Cache "$folder/cache";
APT::Sandbox::User "root";
DPkg::Lock::Timeout "600";
CONF
    # shellcheck disable=SC2034 # (the callers' to use)
    apt_own=(-c "$folder/apt.conf")
}

# Every function above (a new one joins this list).
readonly -f message_prefix say die pass fail facts fact copy_work_tree code_block_as stop_on_signals step \
    owned_processes stop_owned skip apt_sandbox
