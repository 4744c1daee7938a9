#!/usr/bin/env bash
# Makes the release of the commit checked out here into one folder (default
# dist/VERSION), as CONTRIBUTING.md says, with its settings. Everything is
# built from a fresh clone of HEAD, at the time of its commit, so the same
# commit gives the same folder wherever and whenever it is made on the same
# system. Here: the settings checked (release/settings.py), the clone, the
# three presets built and packed; `python3 -m release make` makes the rest.
#   release/release.bash [FOLDER]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../scripts/lib.bash
. "$here/../scripts/lib.bash"
message_prefix release
root=$(git -C "$here/.." rev-parse --show-toplevel 2>/dev/null) || die "$here/.. is not a git checkout"
jobs=${VARNEL_JOBS:-$(nproc)}
# The same folder whoever makes it: the file modes, the owners the zip records
# (root, under fakeroot, in pack below), the time zone, the language.
umask 022
export TZ=UTC LC_ALL=C.UTF-8
unset LANGUAGE
# Staged or not, a change is not in the commit that is built.
git -C "$root" diff --quiet && git -C "$root" diff --cached --quiet ||
    die "the tree has uncommitted changes; a release is made of a commit: commit or stash them"
commit=$(git -C "$root" rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH

work=$(mktemp -d "${TMPDIR:-/tmp}/varnel-release.XXXXXX")
child='' done='' folder='' made_folder='' owned=''
finish() {
    local status=$?
    [ -z "$child" ] || kill -TERM -- "-$child" 2>/dev/null || true
    wait 2>/dev/null || true
    gpgconf --kill gpg-agent 2>/dev/null || true
    rm -rf "$work"
    # Half a release is no release: the folder, once this release's, is left empty.
    if [ -z "$done" ] && [ -n "$owned" ]; then
        find "$folder" -mindepth 1 -delete 2>/dev/null || true
        [ -z "$made_folder" ] || rmdir "$folder" 2>/dev/null || true
    fi
    exit "$status"
}
trap finish EXIT
stop_on_signals
export GNUPGHOME="$work/gnupg"
PYTHONPATH="$root" /usr/bin/python3 -m release settings "$work" >"$work/exports" || exit 1
mapfile -d '' settings <"$work/exports"
export "${settings[@]}"

# A step runs in a process group of its own, so one Ctrl-C or SIGTERM stops
# it whole; its output goes to a log shown when it fails (name -: no log).
logged() { # log name or -, then the command
    local log="$work/logs/$1.log" status=0
    shift
    mkdir -p "$work/logs"
    if [[ $log == */-.log ]]; then setsid "$@" </dev/null & else setsid "$@" >"$log" 2>&1 </dev/null & fi
    child=$!
    wait "$child" || status=$?
    child=
    if [ "$status" != 0 ]; then
        [[ $log == */-.log ]] || tail -n 40 "$log" >&2
        die "failed ($status): $*"
    fi
}
src="$work/src/varnelhash"
logged clone git clone --quiet --no-hardlinks "$root" "$src"
logged checkout git -C "$src" -c advice.detachedHead=false checkout --quiet "$commit"
configure() { logged "configure-$1" env -C "$src" cmake --preset "$1" -DBUILD_TESTING=OFF; }
build() { logged "build-$1" cmake --build "$src/build/$1" -j "$jobs"; }
pack() { logged "pack-$1-$2" fakeroot -- bash -c 'cd "$1" && cpack -G "$2"' cpack "$src/build/$1" "$2"; }
# The version, as the build records it, is the top CHANGELOG entry's.
configure release
version=$(fact "$src/build/release" version) && [ -n "$version" ] || die "the release build records no version"
top_entry=$(dpkg-parsechangelog -l "$src/CHANGELOG" -S Version 2>/dev/null) || true
[ "$top_entry" = "$version" ] ||
    die "the version is $version but the top CHANGELOG entry is '${top_entry:-none}': add the entry for $version"
folder=${1:-$root/dist/$version}
[ -d "$folder" ] || made_folder=1
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
# One release at a time into one folder; it must start empty.
exec 9<"$folder"
flock -n 9 || die "another release is being made into $folder"
[ -z "$(ls -A "$folder")" ] || die "$folder is not empty: remove it or name another folder"
owned=1
say "varnelhash $version, commit $commit, at $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')"
# The source as git holds it: modes 0644 and 0755 whatever the umask, gzip without name or time.
git -C "$src" -c tar.umask=0022 archive --format=tar --prefix="varnelhash-$version/" "$commit" | gzip -9n >"$work/source.tar.gz"
build release && pack release DEB
configure arm64 && build arm64 && pack arm64 DEB
# The Windows files are signed (with a key) once stripped, before they are packed.
configure windows && build windows
logged msi cmake --build "$src/build/windows" --target msi
pack windows ZIP
logged - env PYTHONPATH="$src" /usr/bin/python3 -m release make "$src" "$work" "$folder"
done=1
