#!/usr/bin/env bash
# Builds what the `windows` preset links against: a Windows x64 libcrypto
# from the OpenSSL 3.5 LTS series (Debian 13's own `openssl` source package),
# with the MinGW-w64 that scripts/deps.bash installs.
#
# The source comes from the machine's own package archive: the deb-src
# entries are derived from its apt sources, so a machine behind a mirror uses
# that mirror. The build is cached outside the checkout, one folder per
# source version and recipe, so a second run only checks and returns.
#
#   windows-build/libcrypto.bash            build it unless a build is cached
#   windows-build/libcrypto.bash --refresh  look for a newer 3.5 source and build that
#   VARNEL_WINDOWS_CACHE            where the cache lives (default /var/cache/varnel-windows,
#                                   or, when that cannot be written, the user's:
#                                   $XDG_CACHE_HOME or ~/.cache, /varnel-windows)
#   VARNEL_OPENSSL_SOURCE           build this Debian source version and no other
#                                   (tests/release/make.bash rebuilds the cached one)
#   VARNEL_JOBS                     how many jobs the build runs (default: nproc)
set -euo pipefail

cache_root=${VARNEL_WINDOWS_CACHE:-/var/cache/varnel-windows}
cross=x86_64-w64-mingw32
series=3.5
# The Debian release whose source package carries that series.
source_suite=trixie
# Bump when the build below or what it records changes: the cache folder's
# name carries it, so a build of an older recipe is not taken (11: the
# command that builds it again names this script by its own path).
recipe=11
# Only what the program calls (SHA512_Init, _Update, _Final: SHA-2 from the
# built-in default provider, with threads) and what libcrypto cannot be
# built without (AES and SHA-256 for its random generator, RSA); nothing it
# would load or read on its own. The deprecated API stays: the SHA512_*
# calls are part of it. The assembly code stays: it is what makes SHA-512
# fast. Only the libcrypto target is built.
options=(no-engine no-module no-autoload-config no-winstore no-legacy
         no-ssl no-tls no-dtls no-quic no-sock no-http no-cms no-ocsp no-ts no-cmp no-ct
         no-srp no-psk no-srtp no-nextprotoneg no-ssl-trace no-comp no-rfc3779
         no-aria no-bf no-camellia no-cast no-chacha no-des no-idea no-rc2 no-rc4 no-seed
         no-sm4 no-poly1305 no-ocb no-siv no-integrity-only-ciphers
         no-cmac no-siphash no-blake2 no-md4 no-rmd160 no-whirlpool no-sm3 no-scrypt no-argon2
         no-dh no-dsa no-ec no-ml-dsa no-ml-kem no-slh-dsa no-sm2 no-gost
         no-async no-thread-pool no-ui-console
         no-apps no-tests no-docs)
# What the build costs, cut without changing what it makes. Most of a C
# file's compile time was GCC's intrinsics headers (every AVX-512 one, 2 MB
# of inline functions), which MinGW-w64's winnt.h pulls in through windows.h
# and so into every file; libcrypto calls none of them (the assembly code
# does that work). Defining x86intrin.h's include guard skips them, and the
# SSE2 ones winnt.h needs for itself it includes on its own. Every object
# then compiles to the same bytes as before (GCC 12 and 14, checked), but
# the one that records the compile flags; one that called a skipped
# intrinsic would leave an undefined symbol, which the DLL's link refuses.
# No dependency files either: every build here is a first one. (A lower -O
# saves no measurable time: the time was in the headers.)
options+=(no-makedepend -D_X86INTRIN_H_INCLUDED)
# Where a Windows build of OpenSSL keeps its files: folders under Program
# Files, which only administrators can write. Nothing here loads from them
# (no modules, no engines, no automatic configuration), but a later call that
# did must not look in a folder any user can create, such as C:\var.
windows_prefix="C:/Program Files/OpenSSL"
windows_openssldir="C:/Program Files/Common Files/SSL"

# shellcheck source=../scripts/lib.bash
. "$(dirname "$0")/../scripts/lib.bash"
message_prefix libcrypto

refresh=0
[ "${1:-}" != --refresh ] || refresh=1

# The toolchains come from scripts/deps.bash.
for tool in "$cross-gcc" "$cross-nm" "$cross-dlltool" "$cross-windres" "$cross-strip" make perl dpkg-source; do
    command -v "$tool" >/dev/null 2>&1 || die "$tool is missing: run scripts/deps.bash test"
done

# Points the link at a build, unless it already points there.
use_build() {
    if [ "$(readlink "$cache_root/openssl-mingw64" 2>/dev/null)" != "$1" ]; then
        ln -sfn "$1" "$cache_root/openssl-mingw64" 2>/dev/null ||
            die "cannot write $cache_root/openssl-mingw64 (set VARNEL_WINDOWS_CACHE to a folder you can write)"
    fi
}

newest_cached() {
    find "$cache_root" -maxdepth 2 -path "*/openssl-$series.*-mingw64-r$recipe/.complete" 2>/dev/null |
        sed 's|/\.complete$||; s|.*/||' | sort -V | tail -n 1
}

pinned=${VARNEL_OPENSSL_SOURCE:-}
cached_ok() { # a cached build that serves this run, in $cached
    cached=$(newest_cached) || return 1
    [ -n "$cached" ] && [ "$refresh" = 0 ] || return 1
    [ -z "$pinned" ] || [ "$(fact "$cache_root/$cached/build.json" debian_source_version)" = "$pinned" ]
}
report_cached() {
    use_build "$cached"
    say "libcrypto for mingw64 (OpenSSL $(fact "$cache_root/$cached/build.json" upstream_version)) already built in $cache_root/$cached"
    exit 0
}
! cached_ok || report_cached
writable() { mkdir -p "$cache_root" 2>/dev/null && [ -w "$cache_root" ]; }
if [ -z "${VARNEL_WINDOWS_CACHE:-}" ] && ! writable; then
    user_cache=${XDG_CACHE_HOME:-$HOME/.cache}/varnel-windows
    say "cannot write the system's cache folder $cache_root: using the user's, $user_cache"
    cache_root=$user_cache
    ! cached_ok || report_cached
fi
writable || die "cannot write the cache folder $cache_root (set VARNEL_WINDOWS_CACHE to a folder you can write)"
# One build at a time per cache (CACHE/.lock); a run that waited takes the
# other's build.
exec {lock}>"$cache_root/.lock"
if ! flock -n "$lock"; then
    say "another run is building into $cache_root: waiting for it"
    flock "$lock"
fi
! cached_ok || report_cached
work=$(mktemp -d "$cache_root/work.XXXXXX")
trap 'rm -rf "$work"' EXIT

# deb-src entries of our own, for the source suite, from the archives this
# machine's apt already uses, so the system's apt configuration is left alone.
apt_sandbox "$work/apt" "$source_suite" && [ -s "$work/apt/sources.list" ] ||
    die "no Debian archive found in this machine's apt sources"
# The archive's signatures and dates are checked by the real clock, also when
# a test runs this build under faketime.
real_clock() {
    if [ -n "${FAKETIME:-}" ]; then env -u LD_PRELOAD -u FAKETIME "$@"; else "$@"; fi
}
say "fetching the OpenSSL source package list for $source_suite"
real_clock apt-get "${apt_own[@]}" update -qq || die "could not read the archive's source lists ($(tr '\n' ';' <"$work/apt/sources.list"))"

# Newest first: the archive keeps only recent sources, and an index can name
# one its pool lacks, so the newest that can be fetched is taken.
candidates=$(real_clock apt-cache "${apt_own[@]}" showsrc openssl |
    /usr/bin/python3 "$(dirname "$0")/../scripts/source_index.py" versions "$series") || true
[ -n "$candidates" ] || die "no OpenSSL $series source package found for $source_suite"
if [ -n "$pinned" ]; then
    grep -qxF "$pinned" <<<"$candidates" ||
        die "the OpenSSL source $pinned is no longer in the archive (it has: ${candidates//$'\n'/ }); windows-build/libcrypto.bash --refresh builds a newer one"
    candidates=$pinned
fi
source_version=
for candidate in $candidates; do
    if (cd "$work" && real_clock apt-get "${apt_own[@]}" source -qq "openssl=$candidate" >/dev/null 2>"$work/source.log"); then
        source_version=$candidate
        break
    fi
done
[ -n "$source_version" ] || { cat "$work/source.log" >&2; die "no OpenSSL source could be fetched (tried: $candidates)"; }
srcdir=$(find "$work" -maxdepth 1 -type d -name 'openssl-*' | head -n 1)
[ -n "$srcdir" ] || die "the OpenSSL source did not unpack"
upstream=$(sed -n 's/^MAJOR=//p; s/^MINOR=//p; s/^PATCH=//p' "$srcdir/VERSION.dat" | paste -sd.)
say "fetched the OpenSSL $source_version source (upstream $upstream)"
name="openssl-$upstream-mingw64-r$recipe"
prefix="$cache_root/$name"

if [ -f "$prefix/.complete" ]; then
    use_build "$name"
    say "libcrypto for mingw64 from OpenSSL $upstream already built in $prefix"
    exit 0
fi

# libcrypto calls user32 only to show a fatal error; loading user32 costs a
# Windows process start more than a small file's digest (about 40 ms under
# Wine), so its imports are delay-loaded, resolved on first use.
sysroot=/usr/$cross/lib
"$cross-nm" "$sysroot/libuser32.a" 2>/dev/null | sed -n 's/.* I __imp_//p' | sort -u |
    { echo "LIBRARY user32.dll"; echo "EXPORTS"; cat; } >"$work/user32.def"
"$cross-dlltool" --input-def "$work/user32.def" --dllname user32.dll --output-delaylib "$work/libuser32-delay.a"

# The same bytes whatever the folders and the day: the sources are compiled
# by relative names, the build's time is the source package's, the delay-load
# library is linked by a relative name, and the DLL carries no link time.
cp "$work/libuser32-delay.a" "$srcdir/libuser32-delay.a"
epoch=$(dpkg-parsechangelog -l "$srcdir/debian/changelog" -S Timestamp)
jobs=${VARNEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
say "building libcrypto for mingw64 with $jobs jobs (a few minutes), configured with:"
fold -s -w 76 <<<"${options[*]}" | sed 's/^/    /'

(
    cd "$srcdir"
    export SOURCE_DATE_EPOCH=$epoch
    ./Configure mingw64 shared "${options[@]}" --cross-compile-prefix="$cross-" \
        --prefix="$windows_prefix" --libdir=lib -L. -luser32-delay -Wl,--no-insert-timestamp \
        >"$work/configure.log" 2>&1
    # (Configure takes a drive-letter path as relative and would put the
    # prefix in front of it)
    make -j"$jobs" OPENSSLDIR="$windows_openssldir" build_generated >"$work/build.log" 2>&1
    make -j"$jobs" OPENSSLDIR="$windows_openssldir" libcrypto.dll.a >>"$work/build.log" 2>&1
    [ -f libcrypto-3-x64.dll ] || { echo "the build made no libcrypto-3-x64.dll" >>"$work/build.log"; exit 1; }
    # Stripped here, where SOURCE_DATE_EPOCH holds: strip writes the PE
    # header's time stamp anew. (Stripped at all because the debugging
    # sections of the MinGW-w64 runtime's objects and the symbol table name
    # the build machine's folders; the exports stay.)
    "$cross-strip" --strip-all -o libcrypto-3-x64.stripped.dll libcrypto-3-x64.dll
) || { tail -n 40 "$work"/*.log >&2; die "the libcrypto build failed"; }

# Only what linking and shipping need: the headers, the import library, the
# DLL and the licence that must go with every copy of it.
# (assembled in the work folder, then moved in whole)
staged="$work/$name"
rm -rf "$prefix"
mkdir -p "$staged/include" "$staged/lib" "$staged/bin" "$staged/share"
cp -r "$srcdir/include/openssl" "$staged/include/"
cp "$srcdir/libcrypto.dll.a" "$staged/lib/"
cp "$srcdir/libcrypto-3-x64.stripped.dll" "$staged/bin/libcrypto-3-x64.dll"
cp "$srcdir/LICENSE.txt" "$staged/share/LICENSE.txt"
tarball_name='' tarball_sha256=''
for tarball in "$work"/openssl_*.orig.tar.*; do
    [ -f "$tarball" ] && [ "${tarball%.asc}" = "$tarball" ] || continue
    tarball_name=$(basename "$tarball")
    tarball_sha256=$(sha256sum <"$tarball" | cut -d' ' -f1)
done
# Its facts as data, for the windows preset and the scripts (a release's
# SBOM names the source tarball from it, without asking the archive again).
/usr/bin/python3 "$(dirname "$0")/libcrypto-record.py" "$staged/build.json" "$recipe" "$upstream" \
    "$source_version" "$source_suite" "$series" mingw64 \
    "$windows_openssldir" "$windows_prefix" "$tarball_name" "$tarball_sha256" \
    "VARNEL_OPENSSL_SOURCE=$source_version windows-build/libcrypto.bash" shared "${options[@]}" ||
    die "could not write $staged/build.json"
touch "$staged/.complete"
mv "$staged" "$prefix"
use_build "$name"
say "built libcrypto for mingw64 from OpenSSL $upstream ($source_version) into $prefix"
