#!/usr/bin/env bash
# The one list of what the project needs from Debian 12 or 13, and its
# installer: each set below, by name, installed as root or through sudo
# (with neither, it names the missing packages and fails); with everything
# in place it only checks.
#
#   scripts/deps.bash build|windows|release|test [--packages-only]
#       windows, release and test also build the Windows libcrypto
#       (windows-build/libcrypto.bash) unless --packages-only
#   scripts/deps.bash list [build|windows|release|test]   only print the set
set -euo pipefail
cd "$(dirname "$0")/.."

# Building VarnelHash, installing it and making its .deb (cpack needs file and dpkg-dev).
build_packages=(cmake g++ make pkg-config libssl-dev git file dpkg-dev)
test_packages=(
    # unit, process, memcheck and sanitizer tests, the fuzzers
    googletest libgtest-dev python3 valgrind clang libclang-rt-dev util-linux coreutils time bash
    # the style check: the C++ layout, the bash and Python linters
    clang-format shellcheck pyflakes3
    # the package checks
    binutils gzip unzip groff-base man-db lintian devscripts diffoscope-minimal python3-pefile
    # a terminal for what a console shows
    tmux
    # a second language for Windows' messages under Wine (its German locale)
    locales
    # the checks of the release's signatures and its SPDX document's licences
    gpgv python3-license-expression
    python3-jsonschema  # the manifests against their package managers' published schemas
    debootstrap         # the fresh chroot of the other release (scripts/chroot-test.bash)
    qemu-user           # VarnelHash for arm64, run under qemu
)
# A release: VarnelHash for arm64; the signatures (and reading the time and
# time-stamp of the Authenticode one); the zip packed as root's whoever packs
# it; the APT repository, the manifests, and the archive's openssl sources
# asked after.
release_packages=(
    g++-aarch64-linux-gnu libssl-dev:arm64
    osslsigncode gpg gpg-agent openssl python3-asn1crypto
    fakeroot
    apt-utils xz-utils python3-yaml curl
)
# VarnelSha512.exe: MinGW-w64, perl and make for the libcrypto build, the
# installer's tools, and the PE reader that gives the MSI the files' versions;
# python3-debian reads the archive's source index for the libcrypto's source.
windows_packages=(
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev perl
    wixl msitools faketime python3 python3-pefile python3-debian
)
# Installed with their recommended packages, as they are tested here.
windows_packages_with_recommends=(wine64)

# shellcheck source=lib.bash
. scripts/lib.bash
message_prefix deps

# The names above are the same on both releases; this is what is not.
. /etc/os-release
case "${ID:-}:${VERSION_CODENAME:-}" in
    debian:bookworm | debian:trixie) ;;
    *) die "this is ${PRETTY_NAME:-an unknown system}; the supported systems are Debian 12 (bookworm) and Debian 13 (trixie)" ;;
esac

packages_for() { # build, windows, release or test: sets plain and recommended
    case "$1" in
        build) plain=("${build_packages[@]}") recommended=() ;;
        windows) plain=("${build_packages[@]}" "${windows_packages[@]}") recommended=("${windows_packages_with_recommends[@]}") ;;
        release) plain=("${build_packages[@]}" "${windows_packages[@]}" "${release_packages[@]}") recommended=() ;;
        test) plain=("${build_packages[@]}" "${windows_packages[@]}" "${release_packages[@]}" "${test_packages[@]}")
            recommended=("${windows_packages_with_recommends[@]}") ;;
        *) die "build, windows, release or test, not $1" ;;
    esac
    # (a package two sets name, once)
    mapfile -t plain < <(printf '%s\n' "${plain[@]}" | awk '!seen[$0]++')
}
if [ "${1:-}" = list ]; then
    packages_for "${2:-test}"
    printf '%s\n' "${plain[@]}" "${recommended[@]}"
    exit 0
fi
what=${1:?build, windows, release or test}
packages_for "$what"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing_plain=() missing_recommended=()
for p in "${plain[@]}"; do installed "$p" || missing_plain+=("$p"); done
for p in "${recommended[@]}"; do installed "$p" || missing_recommended+=("$p"); done
missing=("${missing_plain[@]}" "${missing_recommended[@]}")

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        as_root=(sudo)
    elif [ "${#missing[@]}" -gt 0 ]; then
        die "these Debian packages are missing: ${missing[*]}; run 'bash scripts/deps.bash $what' as root, which installs them (and what they need set up)"
    fi
fi

if [ "${#missing[@]}" -gt 0 ]; then
    say "installing ${missing[*]}"
    if printf '%s\n' "${missing[@]}" | grep ':arm64$' >/dev/null && ! dpkg --print-foreign-architectures | grep -x arm64 >/dev/null; then
        "${as_root[@]}" dpkg --add-architecture arm64
    fi
    # A fresh container has no package lists yet.
    "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    apt_install=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq)
    [ "${#missing_plain[@]}" = 0 ] || "${apt_install[@]}" --no-install-recommends "${missing_plain[@]}" >/dev/null
    [ "${#missing_recommended[@]}" = 0 ] || "${apt_install[@]}" "${missing_recommended[@]}" >/dev/null
else
    say "every package for '$what' is installed"
fi

# Wine speaks the language of the locale that LANG names only when that
# locale is generated; the process tests run once in German.
if [ "$what" = test ] && ! locale -a 2>/dev/null | grep -ix 'de_DE\.utf-\?8' >/dev/null; then
    say "generating the locale de_DE.UTF-8"
    "${as_root[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 || die "cannot generate the locale de_DE.UTF-8"
fi

if [ "$what" != build ] && [ "${2:-}" != --packages-only ]; then
    # The Windows libcrypto, in the cache the windows preset looks in (the
    # user's when the system's cannot be written: libcrypto.bash's choice).
    bash windows-build/libcrypto.bash
fi
