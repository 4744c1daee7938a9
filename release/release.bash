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
#                                      libcrypto must be built from (see windows-deps)
#   VARNEL_DOWNLOAD_URL                where the project publishes, ending in /:
#                                      URL apt/ the repository, URL VERSION/ the files
#                                      (each file's SPDX download location)
#   VARNEL_JOBS                        parallel build jobs (default: all CPUs)
#
# It needs what scripts/deps.bash test installs, and the Windows libcrypto of
# scripts/windows-deps. Passwords are read by the tools from their files.
set -euo pipefail
say() { printf 'release: %s\n' "$*"; }
die() { printf 'release: %s\n' "$*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
# A fact as its record holds it: a build folder's build-info.json, or the
# libcrypto cache's build.json (null, unknown: an empty line).
fact() { /usr/bin/python3 "$here/../scripts/build-info.py" "$@"; }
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
for tool in cmake cpack dpkg-deb gzip sha256sum sha512sum base64 basenc flock; do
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
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs a step in a process group of its own, so one Ctrl-C or SIGTERM stops
# it whole; its output goes to a log shown when it fails.
step() { # log name, then the command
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
shipped() { # a file now in the release: its name and size
    printf 'release:   %-36s %10d bytes\n' "$1" "$(stat -c %s "$out/$1")"
}
shipped_folder() { # a folder now in the release: each file in it
    local name
    (cd "$out" && find "$1" -type f | LC_ALL=C sort) | while IFS= read -r name; do shipped "$name"; done
}

src="$work/src/varnelhash"
step clone git clone --quiet --no-hardlinks "$root" "$src"
step checkout git -C "$src" -c advice.detachedHead=false checkout --quiet "$commit"
configure() { # preset: configure it in the clone
    local maintained=()
    [ -z "$maintainer_set" ] || maintained=("-DVARNEL_MAINTAINER=$maintainer")
    step "configure-$1" env -u VARNEL_MAINTAINER -C "$src" cmake --preset "$1" -DBUILD_TESTING=OFF \
        "-DVARNEL_PROJECT_URL=$project_url" "${maintained[@]}"
}
build() { # preset, configured: build it
    step "build-$1" cmake --build "$src/build/$1" -j "$jobs"
}
# The version, as the build records it; checked against the CHANGELOG before
# anything is built.
configure release
version=$(fact "$src/build/release" version) || die "no build-info.json in the release build"
[ -n "$version" ] || die "the release build records no version"
top_entry=$(sed -n '1s/^varnelhash (\([^)]*\)).*/\1/p' "$src/CHANGELOG")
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
# anything is built. Its public part ships, armoured, and its fingerprint
# stands in VERIFY.txt and in this output.
key_name=varnelhash-signing-key.asc fingerprint=
if [ -n "$gpg_key" ]; then
    export GNUPGHOME="$work/gnupg"
    mkdir -m 700 "$GNUPGHOME"
    pass=()
    [ -z "$gpg_passphrase" ] || pass=(--pinentry-mode loopback --passphrase-file "$gpg_passphrase")
    step gpg-import gpg --batch "${pass[@]}" --import "$gpg_key"
    [ "$(gpg --batch --list-secret-keys --with-colons | grep -c '^sec:')" = 1 ] ||
        die "VARNEL_SIGNING_KEY must hold one secret key"
    fingerprint=$(gpg --batch --list-secret-keys --with-colons | awk -F: '$1 == "sec" { key = 1 } key && $1 == "fpr" { print $10; exit }')
    [ -n "$fingerprint" ] || die "no fingerprint for the key in VARNEL_SIGNING_KEY"
    gpg --batch --armor --export "$fingerprint" >"$out/$key_name"
    shipped "$key_name"
    say "OpenPGP key $fingerprint"
fi

# The source, as git holds it: names in git's order, owner root, every time
# the commit's, modes 0644 and 0755 whatever the umask, gzip without name or
# time; git fills in cmake/source-info.txt (its release time and commit).
git -C "$src" -c tar.umask=0022 archive --format=tar --prefix="varnelhash-$version/" "$commit" | gzip -9n >"$out/varnelhash-$version.tar.gz"
shipped "varnelhash-$version.tar.gz"
# The licence on its own, at an address of its own: the manifests' licence address.
git -C "$src" show "$commit:LICENSE" >"$out/LICENSE"
shipped LICENSE

deb() { # preset, architecture
    local built
    step "deb-$1" bash -c 'cd "$1" && cpack -G DEB' cpack "$src/build/$1"
    built=("$src/build/$1"/*.deb)
    [ "${#built[@]}" = 1 ] && [ -f "${built[0]}" ] || die "the $1 build made ${#built[@]} .deb files"
    [ "$(dpkg-deb -f "${built[0]}" Architecture)" = "$2" ] || die "${built[0]} is not for $2"
    cp "${built[0]}" "$out/varnelhash_${version}_$2.deb"
    shipped "varnelhash_${version}_$2.deb"
}
build release
deb release amd64
# (unset, the build's default: the one place it is written)
maintainer=$(dpkg-deb -f "$out/varnelhash_${version}_amd64.deb" Maintainer)
[ -n "$maintainer_set" ] || say "no VARNEL_MAINTAINER: the packages name the build's default maintainer, $maintainer"
configure arm64
build arm64
deb arm64 arm64
configure windows
build windows
# The Windows files are signed (when a key is set) once stripped and before
# they are packed: by windows-build/msi.py for the installer, by cpack's
# pre-build script for the zip.
step msi cmake --build "$src/build/windows" --target msi
cp "$src/build/windows/VarnelSha512-$version-x64.msi" "$out/VarnelSha512-$version-x64.msi"
shipped "VarnelSha512-$version-x64.msi"
step zip bash -c 'cd "$1" && cpack -G ZIP' cpack "$src/build/windows"
built=("$src/build/windows"/*.zip)
[ "${#built[@]}" = 1 ] && [ -f "${built[0]}" ] || die "the windows build made ${#built[@]} zip files"
cp "${built[0]}" "$out/VarnelSha512-$version-x64.zip"
shipped "VarnelSha512-$version-x64.zip"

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
# shellcheck source=../scripts/apt-sandbox.bash
. "$src/scripts/apt-sandbox.bash"
apt_sandbox "$work/apt" "$suite"
step apt-update apt-get "${apt_own[@]}" update -qq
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
[ "${#newer_sources[@]}" = 0 ] ||
    say "the archive lists newer OpenSSL $series sources than the one bundled: ${newer_sources[*]} (windows-build/libcrypto.bash --refresh builds the newest)"

# >>> package managers: the APT repository (signed, so only with a key) and
# the winget and Scoop manifests (which name the address, so only with one).
if [ -n "$gpg_key" ]; then
    step apt env VARNEL_SIGNING_KEY="$gpg_key" VARNEL_SIGNING_PASSPHRASE_FILE="$gpg_passphrase" \
        VARNEL_DOWNLOAD_URL="$download_url" bash "$src/release/apt.bash" "$out/apt" "$SOURCE_DATE_EPOCH" \
        "$out/varnelhash_${version}_amd64.deb" "$out/varnelhash_${version}_arm64.deb"
    shipped_folder apt
    [ -n "$download_url" ] || say "no VARNEL_DOWNLOAD_URL: the APT repository has no varnelhash.sources"
else
    say "no VARNEL_SIGNING_KEY: no APT repository (apt/), which must be signed"
fi
if [ -n "$download_url" ]; then
    dpkg-deb -f "$out/varnelhash_${version}_amd64.deb" Description >"$work/description"
    step manifests /usr/bin/python3 "$src/release/manifests.py" --folder "$out" --version "$version" \
        --epoch "$SOURCE_DATE_EPOCH" --changelog "$src/CHANGELOG" --description "$work/description" \
        --download-url "$download_url" --project-url "$project_url" --maintainer "$maintainer"
    shipped_folder winget
    shipped_folder scoop
else
    say "no VARNEL_DOWNLOAD_URL: no winget or Scoop manifests, which name where the files are"
fi
# <<< package managers

sbom="varnelhash-$version.spdx.json"
step sbom /usr/bin/python3 "$src/release/sbom.py" "$out/$sbom" --folder "$out" --version "$version" \
    --commit "$commit" --epoch "$SOURCE_DATE_EPOCH" --build-linux "$src/build/release" \
    --build-arm64 "$src/build/arm64" --build-windows "$src/build/windows" \
    --openssl-source-sha256 "$openssl_tarball_sha256" --openssl-tarball "$openssl_tarball" \
    --project-url "$project_url" \
    --download-url "$download_url"
shipped "$sbom"

# VERIFY.txt: how to check and rebuild this folder, as commands to run in a
# folder holding only the downloaded files (the release check runs them).
zip_name="VarnelSha512-$version-x64.zip" msi_name="VarnelSha512-$version-x64.msi"
zip_folder="VarnelSha512-$version-x64"
dll_name=$(fact "$src/build/windows" windows_files.libcrypto) || die "no libcrypto named in the windows build's build-info.json"
signing_time=
[ -z "$authenticode" ] || signing_time=$(bash "$src/windows-build/authenticode-sign.bash" --signing-time) ||
    die "the Authenticode signing time is unknown"
utc() { date -u -d "@$1" '+%Y-%m-%d %H:%M:%S UTC'; }
# The steps are numbered in order, whichever of them this release has.
step_number=0
next_step() { step_number=$((step_number + 1)); }
# The settings this release was made with, as the rebuild step gives them
# (cmake/settings.cmake keeps quotes out of the values).
word() { case $1 in *[!A-Za-z0-9_./:@%+=~,-]*) printf "'%s'" "$1" ;; *) printf '%s' "$1" ;; esac; }
rebuild_settings="VARNEL_OPENSSL_SOURCE=$(word "$openssl_source")"
[ -z "$maintainer_set" ] || rebuild_settings+=" VARNEL_MAINTAINER=$(word "$maintainer")"
[ -z "$project_url" ] || rebuild_settings+=" VARNEL_PROJECT_URL=$(word "$project_url")"
[ -z "$download_url" ] || rebuild_settings+=" VARNEL_DOWNLOAD_URL=$(word "$download_url")"
signed_settings=()
[ -z "$fingerprint" ] || signed_settings+=("VARNEL_SIGNING_KEY${gpg_passphrase:+ (and VARNEL_SIGNING_PASSPHRASE_FILE)}")
[ -z "$authenticode" ] || signed_settings+=("VARNEL_AUTHENTICODE_PKCS12 with VARNEL_AUTHENTICODE_PASSWORD_FILE")
inner_sha256() { # a file of the zip: its SHA-256 in upper case, as Get-FileHash shows it
    unzip -p "$out/$zip_name" "$zip_folder/$1" | sha256sum | cut -d' ' -f1 | tr a-f A-F
}
{
    printf 'varnelhash %s: how to check this release\n' "$version"
    cat <<END

Made from commit $commit
at $(utc "$SOURCE_DATE_EPOCH") (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH, the commit's time).
END
    [ -z "$project_url" ] || printf 'The project lives at %s\n' "$project_url"
    if [ -n "$fingerprint" ]; then
        printf 'OpenPGP signature of SHA256SUMS: yes, key %s\n' "$fingerprint"
    else
        printf 'OpenPGP signature of SHA256SUMS: no\n'
    fi
    if [ -n "$authenticode" ]; then
        printf 'Authenticode signatures on VarnelSha512.exe, its DLL and the MSI: yes, at %s\n' "$(utc "$signing_time")"
    else
        printf 'Authenticode signatures on VarnelSha512.exe, its DLL and the MSI: no\n'
    fi
    if [ -z "$fingerprint" ] && [ -z "$authenticode" ]; then
        printf '\nThis release is UNSIGNED: only the checksums below vouch for its files,\nas far as you trust where you got SHA256SUMS from.\n'
    fi
    cat <<END

Run each command below (the lines after "\$ ") in order, in a folder that
holds the downloaded files and nothing else. A check that fails says why
and ends with a status other than 0.

On Linux (Debian 12: coreutils, gpg, gpgv, unzip, msitools, osslsigncode,
ca-certificates)
END
    next_step
    sums_step=$step_number
    cat <<END

$step_number. The checksums:

   \$ sha256sum -c SHA256SUMS

   Every line says OK. SHA256SUMS lists every file but itself and its
   signature. SHA512SUMS.sri holds each file's SHA-512 as an integrity
   string (sha512-BASE64  NAME), made with this release's own VarnelHash;
   check it with a SHA-512 tool that is not this one:

   \$ while read -r sum name; do printf 'sha512-%s  %s\n' "\$(sha512sum <"\$name" | cut -d' ' -f1 | tr a-f A-F | basenc --base16 -d | base64 -w0)" "\$name"; done <SHA512SUMS.sri | cmp - SHA512SUMS.sri && echo OK

   It prints OK.
END
    pgp_step=
    if [ -n "$fingerprint" ]; then
        next_step
        pgp_step=$step_number
        cat <<END

$step_number. The OpenPGP signature. The project's public key is $key_name,
   with the fingerprint

     $fingerprint

   A key that comes with the files vouches for nothing by itself: compare
   this fingerprint with the one published where the project lives${project_url:+
   ($project_url)}. gpg shows the file's:

   \$ gpg --show-keys $key_name

   Then:

   \$ gpg --dearmor <$key_name >${key_name%.asc}.gpg
   \$ gpgv --keyring ./${key_name%.asc}.gpg SHA256SUMS.asc SHA256SUMS

   gpgv says "Good signature". The signature covers SHA256SUMS, which
   covers every other file (SHA512SUMS.sri and the key included): step $sums_step
   then vouches for each.
END
    fi
    next_step
    cat <<END

$step_number. The Windows files. The MSI installs the zip's files:

   \$ unzip -q $zip_name
   \$ msiextract -C msi $msi_name >/dev/null
   \$ diff -r $zip_folder msi/Varnel && echo same

   It prints "same".
END
    if [ -n "$authenticode" ]; then
        cat <<END
   Their Authenticode signatures, against the certificate authorities your
   system trusts (Debian's ca-certificates), which the CA that issued the
   project's code-signing certificate is one of:

   \$ osslsigncode verify -CAfile /etc/ssl/certs/ca-certificates.crt -in $msi_name
   \$ osslsigncode verify -CAfile /etc/ssl/certs/ca-certificates.crt -in $zip_folder/VarnelSha512.exe
   \$ osslsigncode verify -CAfile /etc/ssl/certs/ca-certificates.crt -in $zip_folder/$dll_name

   Each ends with "Succeeded". Where the project publishes a CA certificate
   of its own instead${project_url:+ (at $project_url)}, download it, compare its
   fingerprint (openssl x509 -noout -fingerprint -sha256 -in FILE) with the
   one published there, and give that file in place of
   /etc/ssl/certs/ca-certificates.crt. They were signed at $(utc "$signing_time")
   (the commit's time, or the certificate's start when that is later), with
   no time-stamp: Windows checks the certificate as of now.
END
    fi
    next_step
    cat <<END

$step_number. The contents: $sbom is an SPDX 2.3 document naming each
   file with its SHA-256 and SHA-512, the .exe and the DLL inside the zip
   and the MSI, what each bundles (OpenSSL's libcrypto, the MinGW-w64 and
   GCC runtimes) or depends on (libc6, libssl3), with versions, suppliers
   and licences.

   The bundled OpenSSL is $openssl_upstream, built from Debian source package
   openssl $openssl_source, whose upstream tarball $openssl_tarball
   has the SHA-256 $openssl_tarball_sha256.
END
    if [ "${#newer_sources[@]}" != 0 ]; then
        cat <<END
   When this release was made, the archive's $suite source index also
   listed newer OpenSSL $series sources, not bundled here: ${newer_sources[*]}.
END
    fi
    # >>> package managers
    if [ -d "$out/apt" ]; then
        next_step
        cat <<END

$step_number. The APT repository (apt/), signed with the same key: its InRelease (and
   Release.gpg, over Release) signs the SHA-256 of each Packages index, each
   index the SHA-256 of each .deb in pool/ (this folder's .deb files). apt
   checks that chain itself, with apt/varnelhash.gpg (this key) as the
   keyring its .sources names. By hand, after step $pgp_step:

   \$ gpgv --keyring ./${key_name%.asc}.gpg apt/dists/stable/InRelease
   \$ gpgv --keyring ./${key_name%.asc}.gpg apt/dists/stable/Release.gpg apt/dists/stable/Release

   gpgv says "Good signature" for each. SHA256SUMS lists every file of
   apt/ too, so steps $sums_step and $pgp_step cover the repository as they cover the rest.
END
    fi
    if [ -d "$out/winget" ]; then
        next_step
        cat <<END

$step_number. The winget manifests (winget/manifests/v/Varnel/VarnelSha512/$version/) and
   the Scoop manifest (scoop/varnelsha512.json) name the MSI and the zip by
   their SHA-256, as SHA256SUMS gives it, and by their address under
   $download_url$version/.
END
    fi
    # <<< package managers
    cat <<END

On Windows (PowerShell), in the folder of the downloads

   PS> Get-FileHash -Algorithm SHA256 $msi_name, $zip_name

   shows the SHA256 of each as SHA256SUMS gives it (in upper case).

   PS> Get-AuthenticodeSignature $msi_name

   shows Status "Valid" for a signed release whose CA Windows trusts, and
   "NotSigned" for an unsigned one; with the Windows SDK,

   PS> signtool verify /pa /v $msi_name

   ends with "Successfully verified" (signed releases). The files inside,
   without installing them (an administrative install only copies them out):

   PS> Start-Process msiexec -Wait -ArgumentList '/a', '$msi_name', '/qn', "TARGETDIR=\$PWD\\msi"
   PS> Get-ChildItem -Recurse -File msi -Include *.exe, *.dll | Get-FileHash -Algorithm SHA256

   shows these, as do the zip's copies (Expand-Archive $zip_name):

     $(inner_sha256 VarnelSha512.exe)  VarnelSha512.exe
     $(inner_sha256 "$dll_name")  $dll_name

   and Get-AuthenticodeSignature says of each what it says of the MSI.

Rebuilding this release

   On Debian 12 with what the project's \`bash scripts/deps.bash test\` installs,
   in a clone of the project's repository${project_url:+ ($project_url)}:

${project_url:+   \$ git clone $project_url varnelhash && cd varnelhash
}   \$ git checkout $commit
   \$ VARNEL_OPENSSL_SOURCE=$(word "$openssl_source") bash windows-build/libcrypto.bash
   \$ $rebuild_settings bash release/release.bash /tmp/rebuilt
   \$ diff -r /tmp/rebuilt PATH/TO/THIS/FOLDER

   The settings on that line are all those this release was made with,
   but for its keys.
   VARNEL_OPENSSL_SOURCE builds the libcrypto from this release's OpenSSL
   source, by its Debian source version (windows-build/libcrypto.bash would
   otherwise take the newest the archive has). Without keys the rebuilt
   folder lacks the signed parts: the key, SHA256SUMS.asc, the APT
   repository (apt/, which is signed), and the Authenticode signatures
   inside the Windows files, which change those files' sums and so the
   sums, manifests and SPDX document that name them. An unsigned release
   compares whole.
END
    if [ "${#signed_settings[@]}" != 0 ]; then
        cat <<END
   This one was signed: given the same keys in ${signed_settings[0]}${signed_settings[1]:+
   and in ${signed_settings[1]}}, and no time-stamp server, it compares
   whole too.
END
    fi
} >"$out/VERIFY.txt"
shipped VERIFY.txt

# The sums: SHA512SUMS.sri of every file but the sums and the signature,
# SHA-512 by this release's VarnelHash, each checked against sha512sum
# before it is written; then SHA256SUMS of every file but itself and the
# signature, SHA512SUMS.sri included, so the signature covers that too.
varnelhash="$src/build/release/VarnelHash"
(cd "$out" && find . -type f -printf '%P\n' | LC_ALL=C sort | grep -vx -e SHA256SUMS -e SHA512SUMS.sri -e SHA256SUMS.asc) >"$work/names"
: >"$work/SHA512SUMS.sri"
while IFS= read -r name; do
    ours=$("$varnelhash" "$out/$name") || die "VarnelHash failed on $name"
    theirs=$(sha512sum <"$out/$name" | cut -d' ' -f1 | tr a-f A-F | basenc --base16 -d | base64 -w0)
    [ "$ours" = "$theirs" ] || die "VarnelHash says $ours for $name, sha512sum says $theirs"
    printf 'sha512-%s  %s\n' "$ours" "$name" >>"$work/SHA512SUMS.sri"
done <"$work/names"
mv "$work/SHA512SUMS.sri" "$out/"
shipped SHA512SUMS.sri
(cd "$out" && find . -type f -printf '%P\n' | LC_ALL=C sort | grep -vx -e SHA256SUMS -e SHA256SUMS.asc | xargs -d '\n' sha256sum --binary | sed 's/ \*/  /') >"$work/SHA256SUMS"
mv "$work/SHA256SUMS" "$out/"
shipped SHA256SUMS

if [ -n "$gpg_key" ]; then
    # At the commit's time, so the same key signs the same bytes; or, for a
    # key younger than the commit, when the key was made (gpg signs with no
    # key from the future).
    sign_time=$SOURCE_DATE_EPOCH
    for made in $(gpg --batch --list-secret-keys --with-colons | awk -F: '$1 == "sec" || $1 == "ssb" { print $6 }'); do
        [ "$made" -le "$sign_time" ] || sign_time=$made
    done
    step gpg-sign gpg --batch "${pass[@]}" --faked-system-time "$sign_time!" --armor --detach-sign \
        --digest-algo SHA512 --output "$out/SHA256SUMS.asc" "$out/SHA256SUMS"
    shipped SHA256SUMS.asc
else
    say "no VARNEL_SIGNING_KEY: SHA256SUMS is not signed"
fi
[ -n "$authenticode" ] || say "no VARNEL_AUTHENTICODE_PKCS12: the Windows files are not signed"

cp -pR "$out"/* "$folder/"
find "$folder" -mindepth 1 -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
done=1
say "made $folder:"
(cd "$folder" && find . -type f -printf '%M %10s %TY-%Tm-%Td %TH:%TM %P\n' | LC_ALL=C sort -k5)
[ -z "$fingerprint" ] || say "SHA256SUMS.asc is signed by the OpenPGP key $fingerprint"
