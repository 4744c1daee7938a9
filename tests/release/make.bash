#!/usr/bin/env bash
# The release check's fixture, in three set-up tests: releases of the tree
# as it is now (committed into a repository of its own), with throwaway keys,
# into FOLDER:
#   make       (release.make) the first clone's: unsigned; signed as
#              CONTRIBUTING's try-out makes it; unsigned with a download
#              address (the addressed one);
#   libcrypto  (release.libcrypto, beside it) the Windows libcrypto built
#              again, nine days ahead, into the cache of the user below;
#   again      (release.again, after both) the second clone's, elsewhere,
#              later, with another umask, time zone and language, with that
#              libcrypto: the signed one by its VERIFY.txt's rebuild step as
#              written; the addressed one by a user who is not root and
#              follows its VERIFY.txt whole, to the rebuild's last diff.
# So neither the cache's place, nor the time, nor the folder reaches what
# ships (release.reproducible compares them).
#
# FOLDER then holds fixture.json (the facts the tests read), keys/, the
# clones, and out/ (the releases, each with its output as FOLDER.log).
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
stage=${1:-} state=${2:-}
case $stage in make | libcrypto | again) ;; *) state= ;; esac
[ -n "$state" ] || fail "usage: tests/release/make.bash make|libcrypto|again FOLDER"
mkdir -p "$state"
state=$(cd "$state" && pwd)
cache_one=${VARNEL_WINDOWS_CACHE:-/var/cache/varnel-windows}
user_home="$state/libcrypto/home"
cache_two="$user_home/.cache/varnel-windows"
cached_source=$(fact "$cache_one/openssl-mingw64/build.json" debian_source_version 2>/dev/null) || true
[ -n "$cached_source" ] || fail "no cached libcrypto with a source version in $cache_one: run windows-build/libcrypto.bash"

if [ "$stage" = libcrypto ]; then
    rm -rf "$state/libcrypto"
    mkdir -p "$state/libcrypto"
    # (a process group of its own: faketime forks the build, which a stop ends too)
    VARNEL_WINDOWS_CACHE="$cache_two" VARNEL_OPENSSL_SOURCE="$cached_source" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        setsid -w faketime -f +9d bash "$root/windows-build/libcrypto.bash" >"$state/libcrypto/build.log" 2>&1 </dev/null &
    children+=("$!")
    wait "$!" || { cat "$state/libcrypto/build.log" >&2; fail "building libcrypto into $cache_two nine days ahead"; }
    pass "the Windows libcrypto is built again into $cache_two, nine days ahead"
    exit 0
fi

keys_env=(VARNEL_SIGNING_KEY="$state/keys/release-secret.asc" VARNEL_AUTHENTICODE_PKCS12="$state/keys/signer.p12"
          VARNEL_AUTHENTICODE_PASSWORD_FILE="$state/keys/password")
# (most of a release is one job at a time)
release_jobs=$(((${VARNEL_JOBS:-$(nproc)} + 2) / 3))
release_umask=022
declare -A making=()
start_release() { # clone, folder, then settings; "--verify FOLDER" first: with the settings of
    # that release's VERIFY.txt's rebuild step, as written; "--commands TEXT": those
    # commands instead, which make it in the clone's dist/VERSION
    local clone=$1 folder=$2 written='' commands=''
    shift 2
    if [ "${1:-}" = --verify ]; then
        written=$(follow commands "$2" rebuild | grep ' bash \S*/release/release\.bash ') &&
            [ "$(wc -l <<<"$written")" = 1 ] || fail "$2/VERIFY.txt has no one rebuild command that runs release/release.bash"
        written=${written%% bash *}
        shift 2
    elif [ "${1:-}" = --commands ]; then
        commands="$2 && mv dist/$version \"\$1\""
        shift 2
    fi
    [ -n "$commands" ] || commands="$written bash release/release.bash \"\$1\""
    (umask "$release_umask" && cd "$clone" &&
        exec env "${unset_settings[@]}" VARNEL_JOBS="$release_jobs" "$@" \
            bash -euo pipefail -c "$commands" release "$folder") >"$folder.log" 2>&1 </dev/null &
    making[$folder]=$!
    children+=("$!")
}
finish_release() { # folder
    wait "${making[$1]}" || { cat "$1.log" >&2; fail "making the release $1"; }
}

if [ "$stage" = again ]; then
    load_fixture "$state"
    rm -rf "$out"/two\ * "$state/follow"
    # (in the scratch folder: a deep one would leave gpg-agent's socket path too long)
    tmp_two="$scratch/elsewhere/a temporary folder" user_tmp="$scratch/user/a temporary folder"
    user="$state/follow/a folder with spaces/varnelhash-$version"
    mkdir -p "$tmp_two" "$user_tmp" "$user"
    sleep 1 # the second releases at another time
    two_env=(TZ=Pacific/Chatham LC_ALL=C LANG=C TMPDIR="$tmp_two")
    release_umask=077
    # (the unsigned one names no repository: its rebuild step has none to clone)
    start_release "$two" "$out/two unsigned" "${two_env[@]}" VARNEL_WINDOWS_CACHE="$cache_two" \
        VARNEL_OPENSSL_SOURCE="$cached_source"
    start_release "$two" "$out/two signed" --verify "$out/one-signed" "${two_env[@]}" VARNEL_WINDOWS_CACHE="$cache_two" \
        "${keys_env[@]}"
    # The addressed one's user: not root (nobody), no settings, a home of
    # its own whose cache holds the libcrypto; the release downloaded from
    # where it is published into an empty folder, then every Linux command,
    # the rebuild's too, as written, in order, in that folder.
    serve
    chown -R 65534:65534 "$state/follow" "$user_home" "$user_tmp"
    setpriv --reuid=65534 --regid=65534 --clear-groups test -w "$user" -a -w "$user_home" ||
        fail "the user who is not root cannot reach $state: a folder on its way is closed to others (as /root is); make the build where others may pass"
    follow commands "$out/one-addressed" download linux rebuild >"$scratch/commands" ||
        fail "release/verify.py cannot give the addressed release's steps"
    (umask "$release_umask" && follow run --as 65534 "$out/one-addressed" "$scratch/commands" "$user" \
        "$out/two addressed.log" HOME="$user_home" \
        "${two_env[@]}" TMPDIR="$user_tmp" VARNEL_JOBS="$release_jobs") &
    following=$!
    children+=("$following")
    finish_release "$out/two unsigned"
    finish_release "$out/two signed"
    wait "$following" ||
        { cat "$out/two addressed.log" >&2; fail "the addressed release's VERIFY.txt, followed as written, or what it prints"; }
    ln -s "$(dirname "$user")/varnelhash-$version-rebuilt" "$out/two addressed"
    pass "the addressed release's VERIFY.txt, followed whole as written from an empty folder, downloads, checks and rebuilds it: its last diff passes"
    exit 0
fi

rm -rf "$state/fixture.json" "$state/one" "$state/elsewhere" "$state/keys" "$state/out"
one="$state/one/varnelhash"
two="$state/elsewhere/a folder with spaces/varnelhash"
copy_tree "$one"
mkdir -p "$(dirname "$two")"
git clone --quiet "$one" "$two"
keys="$state/keys"
# The address the signed releases are published at: a port on 127.0.0.1
# that the tests which serve them take in turn, outside the range the
# system hands out for connections.
port=
for _ in $(seq 100); do
    candidate=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { port=$candidate && break; }
done
[ -n "$port" ] || fail "no free port on 127.0.0.1"
download_url="http://127.0.0.1:$port/" addressed_url="http://127.0.0.1:$port/addressed/"
project_url="${download_url}varnelhash.git"
maintainer="Pat Packager <pat@example.invalid>"

# The version: the top CHANGELOG entry's, as the release requires.
version=$(dpkg-parsechangelog -l "$one/CHANGELOG" -S Version) || fail "the CHANGELOG gives no version"

out="$state/out"
mkdir -p "$out"
start_release "$one" "$out/one-unsigned"
signed_commands=$(code_block_as "$one/CONTRIBUTING.md" "<!-- release: try -->" KEYS="$keys" \
    http://127.0.0.1:8000/="$download_url") || fail "CONTRIBUTING.md has no <!-- release: try --> commands"
start_release "$one" "$out/one-signed" --commands "$signed_commands" VARNEL_PROJECT_URL="$project_url" \
    VARNEL_MAINTAINER="$maintainer"
start_release "$one" "$out/one-addressed" VARNEL_DOWNLOAD_URL="$addressed_url" VARNEL_PROJECT_URL="$project_url" \
    VARNEL_MAINTAINER="$maintainer" VARNEL_MAINTAINER_KIND=organization
for kind in unsigned signed addressed; do finish_release "$out/one-$kind"; done

# What the tests read, recorded last: no record, no fixture.
"$py" -c 'import json, sys
json.dump(dict(a.split("=", 1) for a in sys.argv[2:]), open(sys.argv[1], "w"), indent=2)' "$state/fixture.json" \
    version="$version" epoch="$epoch" cached_source="$cached_source" \
    cache_one="$cache_one" cache_two="$cache_two" port="$port" download_url="$download_url" \
    addressed_url="$addressed_url" project_url="$project_url" maintainer="$maintainer"
pass "the first clone's releases are made in $out"
