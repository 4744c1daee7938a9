#!/usr/bin/env bash
# Makes the release of the commit checked out here into one folder (default
# dist/VERSION). Every release holds the source tarball, LICENSE, the .deb for
# amd64 and arm64, the Windows zip and installer, VERIFY.txt, the SPDX
# document, RELEASE.json (its record: every file's kind, architecture,
# address and sums, the version, commit, time and libcrypto), SHA512SUMS.sri
# and SHA256SUMS; release/contents.py's table declares each file and when it
# is made. Everything is built from a fresh clone of HEAD, at the time of its
# commit, so the same commit gives the same folder wherever and whenever it
# is made (signed ones too, with the same keys and no time-stamp server).
# Here the shell checks the settings, clones, builds and packs the three
# presets; `python3 -m release make` (release/make.py) makes the rest.
#
#   release/release.bash [FOLDER]
#   VARNEL_SIGNING_KEY                 an OpenPGP secret key file: SHA256SUMS.asc, the key's
#                                      public part (varnelhash-signing-key.asc) and the signed
#                                      APT repository (apt/); with VARNEL_DOWNLOAD_URL too,
#                                      apt/varnelhash.sources and the Scoop manifest's checkver
#                                      and autoupdate (which read that repository)
#   VARNEL_SIGNING_PASSPHRASE_FILE     its passphrase, when it has one
#   VARNEL_AUTHENTICODE_PKCS12         a PKCS#12 file: the .exe, the DLL and the
#   VARNEL_AUTHENTICODE_PASSWORD_FILE  MSI signed with Authenticode, before packing
#   VARNEL_AUTHENTICODE_TIMESTAMP_URL  a time-stamp server for those (no default)
#   VARNEL_PROJECT_URL                 where the project lives (its git repository):
#                                      the .deb's Homepage, the source's SPDX
#                                      download location without an address below,
#                                      VERIFY.txt's clone address, the manifests'
#                                      home addresses
#   VARNEL_MAINTAINER                  who the packages name, Name <address>: the
#                                      .deb's Maintainer, copyright's Upstream-Contact,
#                                      the SPDX creator and supplier, the manifests
#                                      (default: the CMake cache variable's)
#   VARNEL_MAINTAINER_KIND             person or organization: the SPDX creator and
#                                      supplier as a Person or an Organization (default:
#                                      a person for VARNEL_MAINTAINER, an organisation
#                                      for the default maintainer, the Varnel developers)
#   VARNEL_OPENSSL_SOURCE              the Debian openssl source version the Windows
#                                      libcrypto must be built from (see windows-build/libcrypto.bash)
#   VARNEL_DOWNLOAD_URL                where the project publishes, ending in /:
#                                      URL VERSION/ the files (each file's SPDX download
#                                      location and address in RELEASE.json), the winget
#                                      and Scoop manifests (winget/, scoop/) that name them;
#                                      URL apt/ the repository (with VARNEL_SIGNING_KEY)
#   VARNEL_JOBS                        parallel build jobs (default: all CPUs)
#
# It needs what scripts/deps.bash test installs, and the Windows libcrypto of
# windows-build/libcrypto.bash. Passwords are read by the tools from their files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# (say and die, fact, the signals, an apt of its own)
# shellcheck source=../scripts/lib.bash
. "$here/../scripts/lib.bash"
message_prefix release
root=$(git -C "$here/.." rev-parse --show-toplevel 2>/dev/null) || die "$here/.. is not a git checkout"
jobs=${VARNEL_JOBS:-$(nproc)}
# The same folder whoever makes it: the file modes, the time zone, the language.
umask 022
export TZ=UTC LC_ALL=C.UTF-8
unset LANGUAGE

# Staged or not, a change is not in the commit that is built.
git -C "$root" diff --quiet && git -C "$root" diff --cached --quiet ||
    die "the tree has uncommitted changes; a release is made of a commit: commit or stash them"
commit=$(git -C "$root" rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH

# The signing settings: checked before anything is built.
gpg_key=${VARNEL_SIGNING_KEY:-} gpg_passphrase=${VARNEL_SIGNING_PASSPHRASE_FILE:-}
if [ -n "$gpg_key" ]; then
    [ -r "$gpg_key" ] || die "cannot read the OpenPGP key file VARNEL_SIGNING_KEY='$gpg_key'"
    [ -z "$gpg_passphrase" ] || [ -r "$gpg_passphrase" ] || die "cannot read VARNEL_SIGNING_PASSPHRASE_FILE='$gpg_passphrase'"
    command -v gpg >/dev/null || die "gpg is missing: run scripts/deps.bash test"
    gpg_key=$(realpath "$gpg_key")
    [ -z "$gpg_passphrase" ] || gpg_passphrase=$(realpath "$gpg_passphrase")
    export VARNEL_SIGNING_KEY="$gpg_key" VARNEL_SIGNING_PASSPHRASE_FILE="$gpg_passphrase"
fi
authenticode=
for setting in VARNEL_AUTHENTICODE_PKCS12 VARNEL_AUTHENTICODE_PASSWORD_FILE; do
    if [ -n "${!setting:-}" ]; then
        [ -r "${!setting}" ] || die "cannot read $setting='${!setting}'"
        export "$setting=$(realpath "${!setting}")"
        authenticode=1
    fi
done
if [ -n "$authenticode" ]; then
    [ -n "${VARNEL_AUTHENTICODE_PKCS12:-}" ] && [ -n "${VARNEL_AUTHENTICODE_PASSWORD_FILE:-}" ] ||
        die "Authenticode needs both VARNEL_AUTHENTICODE_PKCS12 and VARNEL_AUTHENTICODE_PASSWORD_FILE"
    command -v osslsigncode >/dev/null || die "osslsigncode is missing: run scripts/deps.bash test"
elif [ -n "${VARNEL_AUTHENTICODE_TIMESTAMP_URL:-}" ]; then
    die "VARNEL_AUTHENTICODE_TIMESTAMP_URL is set without VARNEL_AUTHENTICODE_PKCS12"
fi
# A pinned OpenSSL source: the libcrypto that the windows preset will find
# must be built from it (checked again on the one the build used).
if [ -n "${VARNEL_OPENSSL_SOURCE:-}" ]; then
    cached=$(fact "${VARNEL_WINDOWS_CACHE:-/var/cache/varnel-windows}/openssl-mingw64/build.json" debian_source_version 2>/dev/null) || true
    [ "$cached" = "$VARNEL_OPENSSL_SOURCE" ] ||
        die "VARNEL_OPENSSL_SOURCE is $VARNEL_OPENSSL_SOURCE but the libcrypto built is from ${cached:-none}: run VARNEL_OPENSSL_SOURCE=$VARNEL_OPENSSL_SOURCE windows-build/libcrypto.bash"
fi
# The settings that reach what ships, held to the forms the build holds
# them to (cmake/settings.cmake prints one line for each that is malformed).
project_url=${VARNEL_PROJECT_URL:-} download_url=${VARNEL_DOWNLOAD_URL:-}
maintainer_set=${VARNEL_MAINTAINER+set} maintainer=${VARNEL_MAINTAINER:-}
command -v cmake >/dev/null || die "cmake is missing: run scripts/deps.bash test"
settings=(-DVARNEL_PROJECT_URL="$project_url" -DVARNEL_DOWNLOAD_URL="$download_url"
          -DVARNEL_MAINTAINER_KIND="${VARNEL_MAINTAINER_KIND:-}")
[ -z "$maintainer_set" ] || settings+=(-DVARNEL_MAINTAINER="$maintainer")
problems=$(cmake "${settings[@]}" -P "$root/cmake/settings.cmake" | sed 's/^-- //') ||
    die "cmake could not check the settings"
if [ -n "$problems" ]; then
    while IFS= read -r problem; do echo "release: $problem"; done <<<"$problems" >&2
    exit 1
fi
# >>> package managers (release/apt.bash, release/manifests.py)
[ -z "$gpg_key" ] || command -v apt-ftparchive >/dev/null || die "apt-ftparchive is missing: run scripts/deps.bash test"
# <<< package managers
for tool in cmake cpack dpkg-deb gzip flock; do
    command -v "$tool" >/dev/null || die "$tool is missing: run scripts/deps.bash test"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/varnel-release.XXXXXX")
child='' done='' folder='' made_folder='' owned=''
finish() {
    local status=$?
    [ -z "$child" ] || kill -TERM -- "-$child" 2>/dev/null || true
    wait 2>/dev/null || true
    [ -z "${GNUPGHOME:-}" ] || gpgconf --kill gpg-agent 2>/dev/null || true
    rm -rf "$work"
    # Half a release is no release: the folder, once it is this release's,
    # is left empty.
    if [ -z "$done" ] && [ -n "$owned" ]; then
        find "$folder" -mindepth 1 -delete 2>/dev/null || true
        [ -z "$made_folder" ] || rmdir "$folder" 2>/dev/null || true
    fi
    exit "$status"
}
trap finish EXIT
stop_on_signals

# Runs a step in a process group of its own, so one Ctrl-C or SIGTERM stops
# it whole; its output goes to a log shown when it fails (or, with no log
# name, where this script's goes).
logged() { # log name or -, then the command
    local log="$work/logs/$1.log" status=0
    [ "$1" != - ] || log=
    shift
    mkdir -p "$work/logs"
    if [ -z "$log" ]; then
        setsid "$@" </dev/null &
    else
        setsid "$@" >"$log" 2>&1 </dev/null &
    fi
    child=$!
    wait "$child" || status=$?
    child=
    if [ "$status" != 0 ]; then
        [ -z "$log" ] || tail -n 40 "$log" >&2
        die "failed ($status): $*"
    fi
}

src="$work/src/varnelhash"
logged clone git clone --quiet --no-hardlinks "$root" "$src"
logged checkout git -C "$src" -c advice.detachedHead=false checkout --quiet "$commit"
configure() { # preset: configure it in the clone
    local maintained=()
    [ -z "$maintainer_set" ] || maintained=("-DVARNEL_MAINTAINER=$maintainer")
    logged "configure-$1" env -u VARNEL_MAINTAINER -C "$src" cmake --preset "$1" -DBUILD_TESTING=OFF \
        "-DVARNEL_PROJECT_URL=$project_url" "${maintained[@]}"
}
build() { # preset, configured: build it
    logged "build-$1" cmake --build "$src/build/$1" -j "$jobs"
}
# The version, as the build records it; checked against the CHANGELOG before
# anything is built.
configure release
version=$(fact "$src/build/release" version) && [ -n "$version" ] || die "the release build records no version"
top_entry=$(dpkg-parsechangelog -l "$src/CHANGELOG" -S Version 2>/dev/null) || true
[ "$top_entry" = "$version" ] ||
    die "the version is $version but the top CHANGELOG entry is '${top_entry:-none}': add the entry for $version"

folder=${1:-$root/dist/$version}
made_folder=
[ -d "$folder" ] || made_folder=1
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
# One release at a time into one folder; it must start empty.
exec 9<"$folder"
flock -n 9 || die "another release is being made into $folder"
[ -z "$(ls -A "$folder")" ] || die "$folder is not empty: remove it or name another folder"
owned=1

say "varnelhash $version, commit $commit, at $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')"
# The OpenPGP key, first: a key that cannot sign stops the release before
# anything is built.
if [ -n "$gpg_key" ]; then
    export GNUPGHOME="$work/gnupg"
    mkdir -m 700 "$GNUPGHOME"
    logged gpg-import bash "$src/release/pgp.bash" import "$gpg_key"
fi

# The source, as git holds it: names in git's order, owner root, every time
# the commit's, modes 0644 and 0755 whatever the umask, gzip without name or
# time; git fills in cmake/source-info.txt (its release time and commit).
git -C "$src" -c tar.umask=0022 archive --format=tar --prefix="varnelhash-$version/" "$commit" | gzip -9n >"$work/source.tar.gz"
pack() { # preset, CPack generator
    logged "pack-$1-$2" bash -c 'cd "$1" && cpack -G "$2"' cpack "$src/build/$1" "$2"
}
build release
pack release DEB
configure arm64
build arm64
pack arm64 DEB
configure windows
build windows
# The Windows files are signed (when a key is set) once stripped and before
# they are packed: by windows-build/msi.py for the installer, by cpack's
# pre-build script for the zip.
logged msi cmake --build "$src/build/windows" --target msi
pack windows ZIP

# The archive's openssl source index (in an apt of this script's own), from
# which the release takes the bundled source's tarball SHA-256 when its
# build did not record it, and the newer sources it lists.
suite=$(fact "$src/build/windows" libcrypto.source_suite) && [ -n "$suite" ] ||
    die "the windows build records no source suite of its libcrypto"
apt_sandbox "$work/apt" "$suite"
logged apt-update apt-get "${apt_own[@]}" update -qq
apt-cache "${apt_own[@]}" showsrc openssl >"$work/openssl.showsrc" 2>/dev/null || true
# An index can list sources whose files the archive does not serve, which
# windows-build/libcrypto.bash --refresh passes over: the ones of the series
# it serves (their .dsc, as apt would fetch it), for release make to say
# whether --refresh is worth running for a newer one.
series=$(fact "$src/build/windows" libcrypto.series) && [ -n "$series" ] ||
    die "the windows build records no libcrypto series"
: >"$work/openssl.served"
while IFS= read -r source; do
    uri=$(cd "$work" && apt-get "${apt_own[@]}" source --print-uris -qq "openssl=$source" 2>/dev/null |
        sed -n "s/^'\([^']*\.dsc\)' .*/\1/p" | head -n 1) || true
    case $uri in
        file:/*) path=${uri#file:} && path=${path//%7e/\~} && [ -f "${path//%7E/\~}" ] ;;
        http://* | https://*) curl -fsS -I -o /dev/null "$uri" 2>/dev/null ;;
        *) false ;;
    esac && echo "$source" >>"$work/openssl.served"
done < <(/usr/bin/python3 "$src/scripts/source-index.py" versions "$series" <"$work/openssl.showsrc")

# The rest, from the builds' records: release/make.py.
logged - env PYTHONPATH="$src" /usr/bin/python3 -m release make "$src" "$work" "$folder"
done=1
