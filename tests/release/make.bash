#!/usr/bin/env bash
# The release tests' fixture, in three parts that CTest runs as set-up tests
# (the others require them): makes releases of the tree as it is now
# (committed into a throwaway repository) once, with keys made here for the
# run (a throwaway OpenPGP key, a throwaway CA and its code-signing
# certificate), into FOLDER for the tests to read:
#   make        (release.make) the first clone's releases: unsigned, signed
#               (with a project address, a maintainer and a download
#               address), and unsigned with a download address of its own;
#               made at once, each with its share of VARNEL_JOBS (most of a
#               release is one job at a time);
#   libcrypto   (release.libcrypto, beside it) the Windows libcrypto built
#               again, from the cached build's own source, into a cache
#               folder of another name, under a clock nine days ahead;
#   again       (release.again, after both) a second clone's releases, in a
#               folder of another name, at another time, with another umask,
#               time zone and language, built in a temporary folder whose
#               name holds spaces, against that libcrypto: VERIFY.txt's
#               rebuild steps as written, with the libcrypto its
#               libcrypto step names; the addressed one's by a user who is
#               not root, whose own cache (~/.cache) holds that libcrypto.
# What it checks is only what the making needs; the tests check the rest.
#
#   tests/release/make.bash make|libcrypto|again FOLDER
#                                    (needs what scripts/deps.bash test installs)
#
# FOLDER then holds fixture.json (the facts the tests read: the version, the
# port the releases' address names, ...), keys/, one/ and elsewhere/ (the
# clones), libcrypto/ (the second cache), out/ (the releases, each with its
# output beside it as FOLDER.log). Each part first removes what it makes.
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
stage=${1:-} state=${2:-}
case $stage in make | libcrypto | again) ;; *) state= ;; esac
[ -n "$state" ] || fail "usage: tests/release/make.bash make|libcrypto|again FOLDER"
mkdir -p "$state"
state=$(cd "$state" && pwd)
jobs=${VARNEL_JOBS:-$(nproc)}
cache_one=${VARNEL_WINDOWS_CACHE:-/var/cache/varnel-windows}
# (the home of the user who follows the addressed release's VERIFY.txt, the
# second libcrypto in its cache)
user_home="$state/libcrypto/home"
cache_two="$user_home/.cache/varnel-windows"
cached_source=$(fact "$cache_one/openssl-mingw64/build.json" debian_source_version 2>/dev/null) || true
[ -n "$cached_source" ] || fail "no cached libcrypto with a source version in $cache_one: run windows-build/libcrypto.bash"

# The Windows libcrypto once more, from the cached build's own source, into a
# cache folder of another name and under a clock nine days ahead, while the
# first releases are made: it must be the cached DLL byte for byte
# (release.reproducible), and the second clone's releases are built with it,
# in a temporary folder whose name holds spaces, so neither the cache's
# place, nor a build's time, nor the folder it is built in reaches what ships.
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
# The releases made at once: each in the background, its output in
# FOLDER.log, with its share of the jobs and the umask given.
release_jobs=$(((jobs + 2) / 3))
release_umask=022
declare -A making=()
start_release() { # clone, folder, then settings; settings that start with "--verify FOLDER" are
    # first those of that release's VERIFY.txt's rebuild step, as written;
    # "--commands TEXT": those commands instead, which make it in the clone's dist/VERSION
    local clone=$1 folder=$2 written='' commands=''
    shift 2
    if [ "${1:-}" = --verify ]; then
        written=$(rebuild_settings "$2" release/release.bash) || fail "$2/VERIFY.txt has no one rebuild command with its settings"
        shift 2
    elif [ "${1:-}" = --commands ]; then
        commands="$2 && mv dist/$version \"\$1\""
        shift 2
    fi
    [ -n "$commands" ] || commands="$written bash release/release.bash \"\$1\""
    (umask "$release_umask" && cd "$clone" &&
        exec env "${unset_settings[@]}" VARNEL_JOBS="$release_jobs" "$@" \
            bash -euo pipefail -c "$commands" release "$folder") >"$folder.log" 2>&1 </dev/null &
    making[$folder]="$! $written"
    children+=("$!")
}
finish_release() { # folder
    local pid=${making[$1]%% *} written=${making[$1]#* }
    wait "$pid" || { cat "$1.log" >&2; fail "release/release.bash into $1 ${written:+($written)}"; }
}

if [ "$stage" = again ]; then
    load_fixture "$state"
    rm -rf "$out"/two\ *
    # (in the scratch folder: a deep one would leave gpg-agent's socket path too long)
    tmp_two="$scratch/elsewhere/a temporary folder"
    mkdir -p "$tmp_two"
    sleep 1 # the second releases at another time
    two_env=(TZ=Pacific/Chatham LC_ALL=C LANG=C VARNEL_WINDOWS_CACHE="$cache_two" TMPDIR="$tmp_two")
    # The signed one's second release is VERIFY.txt's rebuild step, run as
    # written with the keys, as it says, and the libcrypto its libcrypto
    # step names; the unsigned one names no repository, so its rebuild step
    # has none to clone: the second clone's, with the libcrypto built.
    deps_settings=$(rebuild_settings "$out/one-signed" windows-build/libcrypto.bash) && [ -n "$deps_settings" ] ||
        fail "the signed VERIFY.txt has no rebuild step for the libcrypto"
    (cd "$two" && env "${unset_settings[@]}" VARNEL_WINDOWS_CACHE="$cache_two" bash -c "$deps_settings bash windows-build/libcrypto.bash") \
        >"$scratch/deps.log" 2>&1 && grep -q "already built" "$scratch/deps.log" ||
        { cat "$scratch/deps.log" >&2; fail "the signed VERIFY.txt's libcrypto step ($deps_settings) is not the libcrypto built"; }
    release_umask=077
    start_release "$two" "$out/two unsigned" "${two_env[@]}" VARNEL_OPENSSL_SOURCE="$cached_source"
    start_release "$two" "$out/two signed" --verify "$out/one-signed" "${two_env[@]}" "${keys_env[@]}"
    # The addressed one's, by a user who follows its VERIFY.txt whole, not
    # root (nobody, with a home whose cache holds the libcrypto built, and no
    # settings): the release downloaded from where it is published into an
    # empty folder (in a folder whose name holds spaces), then every Linux
    # command, the rebuild's too (from the repository it names), as
    # written, in order, in that folder; the rebuild is its second release.
    serve
    user="$state/follow/a folder with spaces/varnelhash-$version"
    user_tmp="$scratch/user/a temporary folder"
    rm -rf "$state/follow"
    mkdir -p "$user" "$user_tmp"
    chown -R 65534:65534 "$state/follow" "$user_home" "$user_tmp"
    steps_of "$out/one-addressed" "$scratch/steps.json" || fail "release/verify.py cannot give the addressed release's steps"
    follow commands "$scratch/steps.json" download linux rebuild >"$scratch/commands" ||
        fail "the addressed release's steps have no commands"
    (umask "$release_umask" && follow_in "$scratch/commands" "$user" "$out/two addressed.log" HOME="$user_home" \
        TZ=Pacific/Chatham LC_ALL=C LANG=C TMPDIR="$user_tmp" VARNEL_JOBS="$release_jobs") &
    following=$!
    children+=("$following")
    finish_release "$out/two unsigned"
    finish_release "$out/two signed"
    wait "$following" || { cat "$out/two addressed.log" >&2; fail "the addressed release's VERIFY.txt, followed as written"; }
    follow judge "$scratch/steps.json" "$out/two addressed.log" download linux rebuild ||
        { cat "$out/two addressed.log" >&2; fail "the addressed release's VERIFY.txt's commands do not print what it says"; }
    ln -s "$(dirname "$user")/varnelhash-$version-rebuilt" "$out/two addressed"
    pass "the addressed release's VERIFY.txt, followed whole as written from an empty folder by a user who is not root, downloads, checks and rebuilds it: its last diff passes"
    pass "the second clone's releases are made in $out, the signed one by VERIFY.txt's rebuild steps, the addressed one by following its VERIFY.txt whole"
    exit 0
fi

rm -rf "$state/fixture.json" "$state/one" "$state/elsewhere" "$state/keys" "$state/out"
one="$state/one/varnelhash"
two="$state/elsewhere/a folder with spaces/varnelhash"
copy_tree "$one"
mkdir -p "$(dirname "$two")"
git clone --quiet "$one" "$two"

# Throwaway keys, as a maintainer makes them to try a release.
# (made with the signed release below, by CONTRIBUTING's commands)
keys="$state/keys"

# The address the signed releases are published at: a port on 127.0.0.1
# that the tests which serve them take in turn (outside the range the
# system hands out for connections, so none holds it by chance).
port=
for _ in $(seq 100); do
    candidate=$((20000 + RANDOM % 12000))
    (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { port=$candidate && break; }
done
[ -n "$port" ] || fail "no free port on 127.0.0.1"
download_url="http://127.0.0.1:$port/"
maintainer="Pat Packager <pat@example.invalid>"
# The signed releases name where the project lives, where it publishes and
# who maintains it; the unsigned ones do not. The addressed one does, unsigned:
# published at an address of its own, with no APT repository, its maintainer
# an organisation.
addressed_url="${download_url}addressed/"
# (where the project lives: its repository, served with them)
project_url="${download_url}varnelhash.git"
signed_env=(VARNEL_PROJECT_URL="$project_url"
            VARNEL_MAINTAINER="$maintainer")
addressed_env=(VARNEL_DOWNLOAD_URL="$addressed_url" VARNEL_PROJECT_URL="$project_url" VARNEL_MAINTAINER="$maintainer"
               VARNEL_MAINTAINER_KIND=organization)

# The version and the default maintainer, as the build records them: the
# tree's release preset configured on its own, with none of the settings
# (so not by the releases under test, whose names must agree with it).
(cd "$one" && env "${unset_settings[@]}" cmake --preset release -DBUILD_TESTING=OFF -B "$state/facts") \
    >"$state/facts.log" 2>&1 || { cat "$state/facts.log" >&2; fail "configuring the release preset"; }
version=$(fact "$state/facts" version) && [ -n "$version" ] || fail "the release build records no version"
default_maintainer=$(fact "$state/facts" project.maintainer) && [ -n "$default_maintainer" ] ||
    fail "the release build configured without VARNEL_MAINTAINER records no maintainer"
rm -rf "$state/facts" "$state/facts.log"

# The first clone's releases, unsigned and signed.
out="$state/out"
mkdir -p "$out"
start_release "$one" "$out/one-unsigned"
# The signed one as CONTRIBUTING's try-out makes it, with its throwaway keys
# (and where the project lives and who maintains it) and this address.
signed_commands=$(code_block_as "$one/CONTRIBUTING.md" "<!-- release: try -->" KEYS="$keys" \
    http://127.0.0.1:8000/="$download_url") || fail "CONTRIBUTING.md has no <!-- release: try --> commands"
grep -qxF "bash release/test-keys.bash $(printf '%q' "$keys")" <<<"$signed_commands" && grep -qF "$download_url" <<<"$signed_commands" ||
    fail "CONTRIBUTING.md's try-out does not make the keys and name the address: $signed_commands"
start_release "$one" "$out/one-signed" --commands "$signed_commands" "${signed_env[@]}"
start_release "$one" "$out/one-addressed" "${addressed_env[@]}"
for kind in unsigned signed addressed; do finish_release "$out/one-$kind"; done

# What the tests read, recorded last: no record, no fixture.
"$py" -c 'import json, sys
json.dump(dict(a.split("=", 1) for a in sys.argv[2:]), open(sys.argv[1], "w"), indent=2)' "$state/fixture.json" \
    version="$version" epoch="$epoch" default_maintainer="$default_maintainer" cached_source="$cached_source" \
    cache_one="$cache_one" cache_two="$cache_two" port="$port" download_url="$download_url" \
    addressed_url="$addressed_url" project_url="$project_url" maintainer="$maintainer"
pass "the first clone's releases are made in $state/out"
