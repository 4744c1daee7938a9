#!/usr/bin/env bash
# Makes the release of the commit checked out here into one folder (default
# dist/VERSION): the source tarball, the .deb for amd64 and arm64, the Windows
# zip and installer, SHA256SUMS and SHA512SUMS.sri, the SPDX document and
# VERIFY.txt, and the signatures (with the OpenPGP key's public part) when
# keys are given; with an OpenPGP key, the signed APT repository (apt/); with
# a download address, the winget and Scoop manifests (winget/, scoop/) and
# apt/varnelhash.sources. Everything is built
# from a fresh clone of HEAD, at the time of its commit, so the same commit
# gives the same folder wherever and whenever it is made (signed ones too,
# with the same keys and no time-stamp server).
#
#   release/release.bash [FOLDER]
#   VARNEL_SIGNING_KEY                 an OpenPGP secret key file: SHA256SUMS.asc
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
#   VARNEL_OPENSSL_SOURCE              the Debian openssl source version the Windows
#                                      libcrypto must be built from (see windows-build/libcrypto.bash)
#   VARNEL_DOWNLOAD_URL                where the project publishes, ending in /:
#                                      URL apt/ the repository, URL VERSION/ the files
#                                      (each file's SPDX download location)
#   VARNEL_JOBS                        parallel build jobs (default: all CPUs)
#   VARNEL_RELEASE_RECORD              a file to copy the release's record to (the facts
#                                      and settings it was made from, release/contents.py),
#                                      from which a check reads its declared files and
#                                      VERIFY.txt's steps (release/verify.py steps)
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
settings=(-DVARNEL_PROJECT_URL="$project_url" -DVARNEL_DOWNLOAD_URL="$download_url")
[ -z "$maintainer_set" ] || settings+=(-DVARNEL_MAINTAINER="$maintainer")
problems=$(cmake "${settings[@]}" -P "$root/cmake/settings.cmake" | sed 's/^-- //') ||
    die "cmake could not check the settings"
if [ -n "$problems" ]; then
    while IFS= read -r problem; do echo "release: $problem"; done <<<"$problems" >&2
    exit 1
fi
# >>> package managers (release/apt.bash, release/manifests.py)
[ -z "$gpg_key" ] || command -v apt-ftparchive >/dev/null || die "apt-ftparchive is missing: run scripts/deps.bash test"
[ -z "$download_url" ] || command -v msiinfo >/dev/null || die "msiinfo is missing: run scripts/deps.bash test"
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
# it whole; its output goes to a log shown when it fails.
logged() { # log name, then the command
    local log="$work/logs/$1.log" status=0
    shift
    mkdir -p "$work/logs"
    setsid "$@" >"$log" 2>&1 </dev/null &
    child=$!
    wait "$child" || status=$?
    child=
    if [ "$status" != 0 ]; then
        tail -n 40 "$log" >&2
        die "failed ($status): $*"
    fi
}
out="$work/out"
mkdir -p "$out"
shipped() { # files now in the release: each one's name and size
    local name
    for name in "$@"; do printf 'release:   %-36s %10d bytes\n' "$name" "$(stat -c %s "$out/$name")"; done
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
version=$(fact "$src/build/release" version) || die "no build-info.json in the release build"
# (LICENSE's licence by its SPDX name, as the build states it for every package)
license=$(fact "$src/build/release" project.license) && [ -n "$license" ] || die "the release build records no licence"
[ -n "$version" ] || die "the release build records no version"
top_entry=$(dpkg-parsechangelog -l "$src/CHANGELOG" -S Version 2>/dev/null) || true
[ "$top_entry" = "$version" ] ||
    die "the version is $version but the top CHANGELOG entry is '${top_entry:-none}': add the entry for $version"

# The files of the release, declared once (release/contents.py): the path of
# the one of a kind, for an architecture.
declared=(--version "$version" ${gpg_key:+--signed} --download-url "$download_url")
named() { /usr/bin/python3 "$src/release/contents.py" path "${declared[@]}" "$@"; }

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
# anything is built. Its public part ships, armoured, and its fingerprint
# stands in VERIFY.txt and in this output.
fingerprint=
pgp=(env VARNEL_SIGNING_PASSPHRASE_FILE="$gpg_passphrase" bash "$src/release/pgp.bash")
if [ -n "$gpg_key" ]; then
    export GNUPGHOME="$work/gnupg"
    mkdir -m 700 "$GNUPGHOME"
    logged gpg-import "${pgp[@]}" import "$gpg_key"
    fingerprint=$("${pgp[@]}" fingerprint)
    key_name=$(named "openpgp key")
    gpg --batch --armor --export "$fingerprint" >"$out/$key_name"
    shipped "$key_name"
    say "OpenPGP key $fingerprint"
fi

# The source, as git holds it: names in git's order, owner root, every time
# the commit's, modes 0644 and 0755 whatever the umask, gzip without name or
# time; git fills in cmake/source-info.txt (its release time and commit).
tarball=$(named "source tarball")
git -C "$src" -c tar.umask=0022 archive --format=tar --prefix="varnelhash-$version/" "$commit" | gzip -9n >"$out/$tarball"
shipped "$tarball"
# The licence on its own, at an address of its own: the manifests' licence address.
licence=$(named licence)
git -C "$src" show "$commit:LICENSE" >"$out/$licence"
shipped "$licence"

deb() { # preset, architecture
    local built name
    logged "deb-$1" bash -c 'cd "$1" && cpack -G DEB' cpack "$src/build/$1"
    built=("$src/build/$1"/*.deb)
    [ "${#built[@]}" = 1 ] && [ -f "${built[0]}" ] || die "the $1 build made ${#built[@]} .deb files"
    [ "$(dpkg-deb -f "${built[0]}" Architecture)" = "$2" ] || die "${built[0]} is not for $2"
    name=$(named deb "$2")
    cp "${built[0]}" "$out/$name"
    shipped "$name"
}
build release
deb release amd64
# (unset, the build's default: the one place it is written)
maintainer=$(dpkg-deb -f "$out/$(named deb amd64)" Maintainer)
[ -n "$maintainer_set" ] || say "no VARNEL_MAINTAINER: the packages name the build's default maintainer, $maintainer"
configure arm64
build arm64
deb arm64 arm64
configure windows
build windows
# The Windows files are signed (when a key is set) once stripped and before
# they are packed: by windows-build/msi.py for the installer, by cpack's
# pre-build script for the zip.
msi_name=$(named msi x64) zip_name=$(named zip x64)
logged msi cmake --build "$src/build/windows" --target msi
cp "$src/build/windows/$msi_name" "$out/$msi_name"
shipped "$msi_name"
logged zip bash -c 'cd "$1" && cpack -G ZIP' cpack "$src/build/windows"
built=("$src/build/windows"/*.zip)
[ "${#built[@]}" = 1 ] && [ -f "${built[0]}" ] || die "the windows build made ${#built[@]} zip files"
cp "${built[0]}" "$out/$zip_name"
shipped "$zip_name"

# The OpenSSL source the Windows libcrypto was built from, as the windows
# build records the libcrypto it used (windows-build/libcrypto.bash' build.json, with
# its folder): the Debian source version, and the upstream tarball's SHA-256
# as that build recorded it or else as the archive's source index gives it.
# The index also tells whether a newer source of the series is out, which
# the output and VERIFY.txt say.
libcrypto() { fact "$src/build/windows" "libcrypto.$1"; }
openssl_root=$(libcrypto folder) && [ -n "$openssl_root" ] || die "the windows build records no libcrypto folder"
openssl_source=$(libcrypto debian_source_version) && [ -n "$openssl_source" ] ||
    die "the windows build records no Debian source version of its libcrypto ($openssl_root)"
[ -z "${VARNEL_OPENSSL_SOURCE:-}" ] || [ "$VARNEL_OPENSSL_SOURCE" = "$openssl_source" ] ||
    die "VARNEL_OPENSSL_SOURCE is $VARNEL_OPENSSL_SOURCE but the libcrypto built is from $openssl_source: run VARNEL_OPENSSL_SOURCE=$VARNEL_OPENSSL_SOURCE windows-build/libcrypto.bash"
openssl_upstream=$(libcrypto upstream_version) && [ -n "$openssl_upstream" ] ||
    die "the windows build records no OpenSSL version of its libcrypto ($openssl_root)"
suite=$(libcrypto source_suite) && series=$(libcrypto series) && [ -n "$suite" ] && [ -n "$series" ] ||
    die "the windows build records no source suite or series of its libcrypto ($openssl_root)"
apt_sandbox "$work/apt" "$suite"
logged apt-update apt-get "${apt_own[@]}" update -qq
apt-cache "${apt_own[@]}" showsrc openssl >"$work/openssl.showsrc" 2>/dev/null || true
index() { /usr/bin/python3 "$src/scripts/source-index.py" "$@" <"$work/openssl.showsrc"; }
openssl_tarball=$(libcrypto tarball) && openssl_tarball_sha256=$(libcrypto tarball_sha256) ||
    die "the windows build's libcrypto record ($openssl_root) is unreadable"
if [ -z "$openssl_tarball_sha256" ]; then
    read -r openssl_tarball_sha256 openssl_tarball < <(index tarball "$openssl_source" 2>/dev/null) || true
fi
[ -n "$openssl_tarball_sha256" ] ||
    die "the archive's $suite source index holds no openssl $openssl_source: the checksum of the source tarball of the libcrypto in $openssl_root is unknown"
say "OpenSSL $openssl_upstream, from Debian source package openssl $openssl_source ($openssl_tarball, SHA-256 $openssl_tarball_sha256)"
mapfile -t newer_sources < <(index newer "$openssl_source" "$series")
# An index can list sources whose files the archive does not serve, which
# windows-build/libcrypto.bash --refresh passes over: only those it serves
# (their .dsc, as apt would fetch it) make --refresh worth running.
served=()
for source in "${newer_sources[@]}"; do
    uri=$(cd "$work" && apt-get "${apt_own[@]}" source --print-uris -qq "openssl=$source" 2>/dev/null |
        sed -n "s/^'\([^']*\.dsc\)' .*/\1/p" | head -n 1) || true
    case $uri in
        file:/*) path=${uri#file:} && path=${path//%7e/\~} && [ -f "${path//%7E/\~}" ] ;;
        http://* | https://*) curl -fsS -I -o /dev/null "$uri" 2>/dev/null ;;
        *) false ;;
    esac && served+=("$source")
done
if [ "${#served[@]}" != 0 ]; then
    say "the archive lists newer OpenSSL $series sources than the one bundled: ${newer_sources[*]} (it serves ${served[*]}: windows-build/libcrypto.bash --refresh builds the newest)"
elif [ "${#newer_sources[@]}" != 0 ]; then
    say "the archive lists newer OpenSSL $series sources than the one bundled: ${newer_sources[*]} (but serves none of their files: the one bundled is the newest it serves)"
fi

# The record of what this release is made from, which the SPDX document, the
# manifests and VERIFY.txt are made from, with the files it declares
# (release/contents.py).
dll_name=$(fact "$src/build/windows" windows_files.libcrypto) && [ -n "$dll_name" ] ||
    die "no libcrypto named in the windows build's build-info.json"
signing_time=
[ -z "$authenticode" ] || signing_time=$(bash "$src/windows-build/authenticode-sign.bash" --signing-time) ||
    die "the Authenticode signing time is unknown"
record="$work/record.json"
/usr/bin/python3 "$src/release/contents.py" record "$record" --version "$version" --commit "$commit" \
    --epoch "$SOURCE_DATE_EPOCH" --project-url "$project_url" --download-url "$download_url" \
    --maintainer "$maintainer" ${maintainer_set:+--maintainer-given} --license "$license" \
    --openpgp-fingerprint "$fingerprint" ${gpg_passphrase:+--openpgp-passphrase} \
    --authenticode-time "$signing_time" --libcrypto-dll "$dll_name" \
    --openssl-upstream "$openssl_upstream" --openssl-source "$openssl_source" \
    --openssl-tarball "$openssl_tarball" --openssl-tarball-sha256 "$openssl_tarball_sha256" \
    --openssl-suite "$suite" --openssl-series "$series" --openssl-newer "${newer_sources[@]}" ||
    die "cannot write the release's record"
shipped_under() { # a folder now in the release: each file declared in it
    local names
    mapfile -t names < <(/usr/bin/python3 "$src/release/contents.py" paths --record "$record" "$1")
    shipped "${names[@]}"
}

# >>> package managers: the APT repository (signed, so only with a key) and
# the winget and Scoop manifests (which name the address, so only with one).
if [ -n "$gpg_key" ]; then
    logged apt env VARNEL_SIGNING_KEY="$gpg_key" VARNEL_SIGNING_PASSPHRASE_FILE="$gpg_passphrase" \
        VARNEL_DOWNLOAD_URL="$download_url" bash "$src/release/apt.bash" "$out/apt" "$SOURCE_DATE_EPOCH" \
        "$out/$(named deb amd64)" "$out/$(named deb arm64)"
    shipped_under apt
    [ -n "$download_url" ] || say "no VARNEL_DOWNLOAD_URL: the APT repository has no varnelhash.sources"
else
    say "no VARNEL_SIGNING_KEY: no APT repository (apt/), which must be signed"
fi
if [ -n "$download_url" ]; then
    dpkg-deb -f "$out/$(named deb amd64)" Description >"$work/description"
    logged manifests /usr/bin/python3 "$src/release/manifests.py" --record "$record" --folder "$out" \
        --changelog "$src/CHANGELOG" --description "$work/description"
    shipped_under winget
    shipped_under scoop
else
    say "no VARNEL_DOWNLOAD_URL: no winget or Scoop manifests, which name where the files are"
fi
# <<< package managers

sbom=$(named spdx)
logged sbom /usr/bin/python3 "$src/release/sbom.py" "$out/$sbom" --record "$record" --folder "$out" \
    --build-linux "$src/build/release" --build-arm64 "$src/build/arm64" --build-windows "$src/build/windows"
shipped "$sbom"

# VERIFY.txt: how to check and rebuild this folder, as commands to run in a
# folder holding only the downloaded files (the release check runs them).
verify=$(named verify)
logged verify /usr/bin/python3 "$src/release/verify.py" render "$out/$verify" --record "$record" --folder "$out"
shipped "$verify"

# The sums: SHA512SUMS.sri of every file but the sums and the signature,
# SHA-512 by this release's VarnelHash, each checked against hashlib's;
# then SHA256SUMS of every file but itself and the signature,
# SHA512SUMS.sri included, so the signature covers that too.
logged sums /usr/bin/python3 "$src/release/contents.py" sums --record "$record" --folder "$out" \
    --varnelhash "$src/build/release/VarnelHash"
shipped "$(named "sri sums")" "$(named "sha256 sums")"

if [ -n "$gpg_key" ]; then
    # At the commit's time, so the same key signs the same bytes.
    signature=$(named signature)
    logged gpg-sign "${pgp[@]}" sign "$SOURCE_DATE_EPOCH" detach "$out/$(named "sha256 sums")" "$out/$signature"
    shipped "$signature"
else
    say "no VARNEL_SIGNING_KEY: SHA256SUMS is not signed"
fi
[ -n "$authenticode" ] || say "no VARNEL_AUTHENTICODE_PKCS12: the Windows files are not signed"

# The folder is the release declared: every file it declares, and no other.
logged check /usr/bin/python3 "$src/release/contents.py" check --record "$record" --folder "$out"
cp -pR "$out"/* "$folder/"
find "$folder" -mindepth 1 -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
[ -z "${VARNEL_RELEASE_RECORD:-}" ] || cp "$record" "$VARNEL_RELEASE_RECORD" ||
    die "cannot copy the release's record to VARNEL_RELEASE_RECORD='$VARNEL_RELEASE_RECORD'"
done=1
say "made $folder:"
/usr/bin/python3 "$src/release/contents.py" listing --record "$record" --folder "$folder"
[ -z "$fingerprint" ] || say "SHA256SUMS.asc is signed by the OpenPGP key $fingerprint"
