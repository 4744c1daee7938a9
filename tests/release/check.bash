#!/usr/bin/env bash
# Makes releases of the tree as it is now (committed into a throwaway
# repository) and checks what a release promises, with keys made here for
# the run: a throwaway OpenPGP key, a throwaway CA and its code-signing
# certificate.
#   - it refuses a tree with unstaged or staged changes, a version the
#     CHANGELOG's top entry does not name, and a folder that is not empty;
#   - two clones in folders of different names, released at different times
#     (another umask, time zone and language too, built in a folder whose
#     name holds spaces, against a libcrypto built again nine days ahead,
#     which must be the cached one), give the same folder, unsigned and
#     signed with the same keys (and a project address), and unsigned with a
#     download address; the second clone's are VERIFY.txt's rebuild steps as
#     written, which name every setting the first were made with;
#   - it refuses a malformed maintainer or address, as cmake does; the
#     maintainer given is every place's that names one;
#   - VERIFY.txt's Linux commands, run as written in a folder holding only
#     the release's files (the throwaway CA where the system's CAs are),
#     pass; each fails when one byte of its file changes, or when a file is
#     missing; every file it names is there; its steps are numbered in order;
#   - sha256sum -c passes, and SHA256SUMS names every file (verdicts.py);
#     each sha512- line is sha512sum's and hashlib's;
#   - the OpenPGP signature verifies with the shipped key alone (gpgv), whose
#     fingerprint VERIFY.txt and the output give; the .exe, the DLL and the
#     MSI verify with the CA (osslsigncode) as of their signing time, taken
#     out of the zip and as an MSI installed under Wine (over the unsigned
#     one) puts them;
#   - one changed byte in any file makes the check that covers it fail;
#   - every value of the SPDX document is the one found another way (the
#     files, the archive's source index, dpkg for each architecture), and
#     every licence is valid;
#   - the source tarball's entries are 0644 and 0755, and a build from it
#     inside another git checkout takes the tarball's time; its style test
#     passes without git.
#
#   tests/release/check.bash   (needs what scripts/deps.bash test installs)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
export VARNEL_WINEPREFIX="$scratch/wineprefix"
dll_build='' server=''
cleanup() {
    [ -z "$dll_build" ] || kill -TERM -- "-$dll_build" 2>/dev/null || true
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    "$root/scripts/wine-run.bash" --shutdown 2>/dev/null || true
    GNUPGHOME="$scratch/gnupg" gpgconf --kill gpg-agent 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
fail() { echo "release: FAILED: $*" >&2; exit 1; }
pass() { echo "release: ok: $*"; }
py=/usr/bin/python3
# A fact as its record holds it (a build folder's build-info.json, the
# libcrypto cache's build.json); null, unknown: an empty line.
fact() { "$py" "$root/scripts/build-info.py" "$@"; }

# >>> package managers: the address the signed releases are published at, a
# server on 127.0.0.1 that stops when this check does (its input closes).
www="$scratch/www"
mkdir -p "$www"
# (the server's input, held open by this script alone)
# shellcheck disable=SC2034
exec {serving}> >(exec "$py" "$root/tests/release/serve.py" "$www" "$scratch/port" 3600)
server=$!
for _ in $(seq 100); do [ -s "$scratch/port" ] && break; sleep 0.1; done
[ -s "$scratch/port" ] || fail "the HTTP server on 127.0.0.1 did not start"
download_url="http://127.0.0.1:$(cat "$scratch/port")/"
# <<< package managers

# The tree under test, as what git tracks or would, committed at its last
# commit's time into a repository of its own, and a clone of that elsewhere.
one="$scratch/one/varnelhash"
two="$scratch/elsewhere/a folder with spaces/varnelhash"
mkdir -p "$one"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$one"
epoch=$(git -C "$root" log -1 --format=%ct)
commit_all() { # repository, message
    git -C "$1" add -A
    GIT_AUTHOR_DATE="@$epoch +0000" GIT_COMMITTER_DATE="@$epoch +0000" git -C "$1" \
        -c user.name=Tester -c user.email=tester@example.invalid commit --quiet -m "$2"
}
git -C "$one" init --quiet
commit_all "$one" "the tree under test"
mkdir -p "$(dirname "$two")"
# The Windows libcrypto once more, from the cached build's own source, into a
# cache folder of another name and under a clock nine days ahead, while the
# first releases are made: it must be the cached DLL byte for byte, and the
# second clone's releases are built with it, in a temporary folder whose name
# holds spaces, so neither the cache's place, nor a build's time, nor the
# folder it is built in reaches what ships.
cache_one=${VARNEL_WINDOWS_CACHE:-/var/cache/varnel-windows}
cache_two="$scratch/elsewhere/another-cache-folder"
tmp_two="$scratch/elsewhere/a temporary folder"
mkdir -p "$tmp_two"
libcrypto_record="$cache_one/openssl-mingw64/build.json"
cached_source=$(fact "$libcrypto_record" debian_source_version 2>/dev/null) || true
[ -n "$cached_source" ] || fail "no cached libcrypto with a source version in $cache_one: run windows-build/libcrypto.bash"
# (a process group of its own: faketime forks the build, which a stop ends too)
VARNEL_WINDOWS_CACHE="$cache_two" VARNEL_OPENSSL_SOURCE="$cached_source" FAKETIME_DONT_FAKE_MONOTONIC=1 \
    setsid -w faketime -f +9d bash "$root/windows-build/libcrypto.bash" >"$scratch/dll.log" 2>&1 </dev/null &
dll_build=$!
git clone --quiet "$one" "$two"

# Throwaway keys, as a maintainer makes them to try a release.
keys="$scratch/keys"
bash "$root/release/test-keys.bash" "$keys" >/dev/null || fail "release/test-keys.bash"
password=$(cat "$keys/password")
# The signed releases name where the project lives, where it publishes and
# who maintains it; the unsigned ones do not. The addressed one does, unsigned:
# published at an address of its own, with no APT repository.
project_url=https://example.invalid/varnel/varnelhash.git
maintainer="Pat Packager <pat@example.invalid>"
addressed_url="${download_url}addressed/"
keys_env=(VARNEL_SIGNING_KEY="$keys/release-secret.asc" VARNEL_AUTHENTICODE_PKCS12="$keys/signer.p12"
          VARNEL_AUTHENTICODE_PASSWORD_FILE="$keys/password")
signed_env=("${keys_env[@]}" VARNEL_DOWNLOAD_URL="$download_url" VARNEL_PROJECT_URL="$project_url"
            VARNEL_MAINTAINER="$maintainer")
addressed_env=(VARNEL_DOWNLOAD_URL="$addressed_url" VARNEL_PROJECT_URL="$project_url" VARNEL_MAINTAINER="$maintainer")

# (none of the settings but those given)
unset_settings=(-u VARNEL_SIGNING_KEY -u VARNEL_SIGNING_PASSPHRASE_FILE -u VARNEL_AUTHENTICODE_PKCS12
                -u VARNEL_AUTHENTICODE_PASSWORD_FILE -u VARNEL_AUTHENTICODE_TIMESTAMP_URL -u VARNEL_PROJECT_URL
                -u VARNEL_DOWNLOAD_URL -u VARNEL_MAINTAINER -u VARNEL_OPENSSL_SOURCE)
# The version and the default maintainer, as the build records them: the
# tree's release preset configured on its own, with none of the settings
# (so not by the releases under test, whose names must agree with it).
(cd "$one" && env "${unset_settings[@]}" cmake --preset release -DBUILD_TESTING=OFF -B "$scratch/facts") \
    >"$scratch/facts.log" 2>&1 || { cat "$scratch/facts.log" >&2; fail "configuring the release preset"; }
version=$(fact "$scratch/facts" version) && [ -n "$version" ] || fail "the release build records no version"
default_maintainer=$(fact "$scratch/facts" project.maintainer) && [ -n "$default_maintainer" ] ||
    fail "the release build configured without VARNEL_MAINTAINER records no maintainer"
rm -rf "$scratch/facts"
rebuild_settings() { # VERIFY.txt: the settings its rebuild step gives release/release.bash, as written
    local found
    found=$(sed -n 's|^   \$ \(VARNEL_[A-Z_]*=.*\) bash release/release.bash /tmp/rebuilt$|\1|p' "$1")
    [ -n "$found" ] && [ "$(grep -c . <<<"$found")" = 1 ] || return 1
    printf '%s\n' "$found"
}
release() { # clone, folder, then settings: makes the release, its output in FOLDER.log; settings
    # that start with "--verify FILE" are first those of that VERIFY.txt's rebuild step, as written
    local clone=$1 folder=$2 written=
    shift 2
    if [ "${1:-}" = --verify ]; then
        written=$(rebuild_settings "$2") || fail "$2 has no one rebuild command with its settings"
        shift 2
    fi
    (cd "$clone" && env "${unset_settings[@]}" "$@" bash -c "$written bash release/release.bash \"\$1\"" release "$folder") \
        >"$folder.log" 2>&1 || { cat "$folder.log" >&2; fail "release/release.bash in $clone into $folder ${written:+($written)}"; }
    ! grep -qF "$password" "$folder.log" || fail "the release's output shows the Authenticode password"
    ! grep -rqF "$password" "$folder" || fail "the release folder holds the Authenticode password"
}
refuses() { # what, clone, expected message, then settings
    local what=$1 clone=$2 expected=$3 status=0
    shift 3
    (cd "$clone" && env "${unset_settings[@]}" "$@" bash release/release.bash "$scratch/refused") >"$scratch/refused.log" 2>&1 || status=$?
    [ "$status" != 0 ] || fail "the release did not refuse $what"
    grep -q "$expected" "$scratch/refused.log" || { cat "$scratch/refused.log" >&2; fail "refusing $what, it did not say '$expected'"; }
    [ ! -d "$scratch/refused" ] || [ -z "$(ls -A "$scratch/refused")" ] || fail "refusing $what, it left files"
    pass "it refuses $what"
}
files_in() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort); }
same_folders() { # what, one folder, the other
    [ "$(files_in "$2")" = "$(files_in "$3")" ] || fail "$1: the two folders hold other names: $(files_in "$2") / $(files_in "$3")"
    local name
    for name in $(files_in "$2"); do
        cmp -s "$2/$name" "$3/$name" || {
            diffoscope "$2/$name" "$3/$name" >&2 || true
            fail "$1: $name differs between the two releases"
        }
    done
    pass "$1: both clones give the same $(files_in "$2" | wc -l) files, byte for byte"
}

# Refusals, before anything is built.
echo "# a change" >>"$two/README.md"
refuses "a tree with unstaged changes" "$two" "uncommitted changes"
git -C "$two" add README.md
refuses "a tree with staged changes" "$two" "uncommitted changes"
git -C "$two" reset --quiet --hard
mkdir -p "$scratch/full" && touch "$scratch/full/something"
(cd "$two" && bash release/release.bash "$scratch/full") >"$scratch/full.log" 2>&1 && fail "the release wrote into a folder that is not empty"
grep -q "is not empty" "$scratch/full.log" || fail "refusing a full folder, it said: $(cat "$scratch/full.log")"
[ "$(ls -A "$scratch/full")" = something ] || fail "refusing a full folder, it changed it"
pass "it refuses a folder that is not empty, and leaves it alone"
other="$scratch/other-version"
git clone --quiet "$one" "$other"
sed -i 's/^project(Varnel VERSION [0-9.]*/project(Varnel VERSION 99.0.0/' "$other/CMakeLists.txt"
commit_all "$other" "a version without its changelog entry"
refuses "a version that the CHANGELOG's top entry does not name" "$other" "top CHANGELOG entry"
# A malformed setting, refused before anything is built, saying the form it needs.
while IFS='|' read -r what expected setting; do
    refuses "$what" "$two" "$expected" "$setting"
done <<CASES
half the Authenticode settings|needs both|VARNEL_AUTHENTICODE_PKCS12=$keys/signer.p12
a download address that does not end in /|address ending in /|VARNEL_DOWNLOAD_URL=${download_url%/}
a download address that is not http(s)|is no http:// or https:// address ending in /|VARNEL_DOWNLOAD_URL=ftp://example.invalid/
a download address with a blank|is no http:// or https:// address ending in /|VARNEL_DOWNLOAD_URL=https://example.invalid/a b/
a project address that is not http(s)|is no http:// or https:// address|VARNEL_PROJECT_URL=git://example.invalid/varnelhash.git
a project address with a quote|is no http:// or https:// address|VARNEL_PROJECT_URL=https://example.invalid/it's
a maintainer without an address|is not of the form 'Name <address>'|VARNEL_MAINTAINER=Pat Packager
a maintainer that is an address alone|is not of the form 'Name <address>'|VARNEL_MAINTAINER=<pat@example.invalid>
a maintainer with a quote|is not of the form 'Name <address>'|VARNEL_MAINTAINER=Pat O'Brien <pat@example.invalid>
a maintainer whose address is no address|is not of the form 'Name <address>'|VARNEL_MAINTAINER=Pat Packager <pat>
an empty maintainer|is not of the form 'Name <address>'|VARNEL_MAINTAINER=
a libcrypto from another OpenSSL source than VARNEL_OPENSSL_SOURCE|VARNEL_OPENSSL_SOURCE is|VARNEL_OPENSSL_SOURCE=3.5.0-0
CASES
# The build refuses them as the release does.
while IFS='|' read -r what setting; do
    rm -rf "$scratch/configured"
    ! cmake -S "$two" -B "$scratch/configured" -DBUILD_TESTING=OFF "-D$setting" >"$scratch/configure.log" 2>&1 ||
        fail "cmake configured with $what"
    # (cmake wraps its messages)
    tr -s ' \n' '  ' <"$scratch/configure.log" | grep -q "is not of the form 'Name <address>'\|is no http:// or https:// address" ||
        { cat "$scratch/configure.log" >&2; fail "refusing $what, cmake did not say the form it needs"; }
done <<'CASES'
a maintainer without an address|VARNEL_MAINTAINER=Pat Packager
a project address that is not http(s)|VARNEL_PROJECT_URL=git://example.invalid/varnelhash.git
CASES
rm -rf "$scratch/configured"
pass "cmake refuses a malformed maintainer or project address, as the release does"

# Two releases each, unsigned and signed; the second clone at another time,
# with another umask, time zone and language.
out="$scratch/out"
mkdir -p "$out"
release "$one" "$out/one-unsigned"
release "$one" "$out/one-signed" "${signed_env[@]}"
release "$one" "$out/one-addressed" "${addressed_env[@]}"
wait "$dll_build" || { cat "$scratch/dll.log" >&2; fail "building libcrypto into $cache_two nine days ahead"; }
dll_build=
if ! cmp -s "$cache_one/openssl-mingw64/bin/libcrypto-3-x64.dll" "$cache_two/openssl-mingw64/bin/libcrypto-3-x64.dll"; then
    diffoscope "$cache_one/openssl-mingw64/bin/libcrypto-3-x64.dll" "$cache_two/openssl-mingw64/bin/libcrypto-3-x64.dll" >&2 || true
    fail "the Windows libcrypto built again, nine days ahead in another folder, is not the cached one"
fi
pass "the Windows libcrypto built again, nine days ahead in another folder, is the cached one byte for byte"
sleep 1 # the second releases at another time
two_env=(TZ=Pacific/Chatham LC_ALL=C LANG=C VARNEL_WINDOWS_CACHE="$cache_two" TMPDIR="$tmp_two")
# The second clone's releases are VERIFY.txt's rebuild steps, run as
# written (with the keys, for the signed one, as it says), with the
# libcrypto its windows-deps step names.
for kind in unsigned signed addressed; do
    deps_settings=$(sed -n 's|^   \$ \(VARNEL_OPENSSL_SOURCE=.*\) bash windows-build/libcrypto.bash$|\1|p' "$out/one-$kind/VERIFY.txt")
    [ -n "$deps_settings" ] || fail "the $kind VERIFY.txt has no rebuild step for the libcrypto"
    (cd "$two" && env "${unset_settings[@]}" VARNEL_WINDOWS_CACHE="$cache_two" bash -c "$deps_settings bash windows-build/libcrypto.bash") \
        >"$scratch/deps.log" 2>&1 && grep -q "already built" "$scratch/deps.log" ||
        { cat "$scratch/deps.log" >&2; fail "the $kind VERIFY.txt's libcrypto step ($deps_settings) is not the libcrypto built"; }
done
(umask 077 && release "$two" "$out/two unsigned" --verify "$out/one-unsigned/VERIFY.txt" "${two_env[@]}")
(umask 077 && release "$two" "$out/two signed" --verify "$out/one-signed/VERIFY.txt" "${two_env[@]}" "${keys_env[@]}")
(umask 077 && release "$two" "$out/two addressed" --verify "$out/one-addressed/VERIFY.txt" "${two_env[@]}")
same_folders "unsigned" "$out/one-unsigned" "$out/two unsigned"
same_folders "signed with the same keys" "$out/one-signed" "$out/two signed"
same_folders "unsigned with a download address" "$out/one-addressed" "$out/two addressed"
# Every setting each was made with, and no other, as the shell reads the step.
for kind in unsigned signed addressed; do
    written=$(rebuild_settings "$out/one-$kind/VERIFY.txt") || fail "the $kind VERIFY.txt has no one rebuild command"
    given=("VARNEL_OPENSSL_SOURCE=$cached_source")
    [ "$kind" = unsigned ] ||
        given+=("VARNEL_DOWNLOAD_URL=$([ "$kind" = signed ] && echo "$download_url" || echo "$addressed_url")"
                "VARNEL_MAINTAINER=$maintainer" "VARNEL_PROJECT_URL=$project_url")
    [ "$(env -i bash -c "$written env" | grep '^VARNEL_' | LC_ALL=C sort)" = "$(printf '%s\n' "${given[@]}" | LC_ALL=C sort)" ] ||
        fail "the $kind VERIFY.txt's rebuild step gives '$written'; the release was made with ${given[*]}"
done
grep -q "VARNEL_SIGNING_KEY" "$out/one-signed/VERIFY.txt" && grep -q "VARNEL_AUTHENTICODE_PKCS12" "$out/one-signed/VERIFY.txt" ||
    fail "the signed VERIFY.txt does not name the settings of the keys it was signed with"
pass "VERIFY.txt's rebuild step names every setting each release was made with (the Debian source version of OpenSSL too), and run as written it gives the same folder"

files=("varnelhash-$version.tar.gz" LICENSE "varnelhash_${version}_amd64.deb" "varnelhash_${version}_arm64.deb"
       "VarnelSha512-$version-x64.zip" "VarnelSha512-$version-x64.msi")
sbom="varnelhash-$version.spdx.json"
top_names() { find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort; }
expected_names() { printf '%s\n' "${files[@]}" "$sbom" VERIFY.txt SHA256SUMS SHA512SUMS.sri "$@" | LC_ALL=C sort; }
[ "$(top_names "$out/one-unsigned")" = "$(expected_names)" ] ||
    fail "the unsigned release holds: $(ls -A "$out/one-unsigned")"
[ "$(top_names "$out/one-signed")" = "$(expected_names SHA256SUMS.asc varnelhash-signing-key.asc apt scoop winget)" ] ||
    fail "the signed release holds: $(ls -A "$out/one-signed")"
[ "$(top_names "$out/one-addressed")" = "$(expected_names scoop winget)" ] ||
    fail "the unsigned release with a download address holds: $(ls -A "$out/one-addressed")"
grep -q "UNSIGNED" "$out/one-unsigned/VERIFY.txt" || fail "the unsigned release's VERIFY.txt does not say it is unsigned"
grep -q "^OpenPGP signature of SHA256SUMS: yes" "$out/one-signed/VERIFY.txt" || fail "the signed VERIFY.txt does not say it is signed"
! grep -q "UNSIGNED" "$out/one-signed/VERIFY.txt" || fail "the signed release's VERIFY.txt says it is unsigned"
grep -q "no VARNEL_SIGNING_KEY: no APT repository" "$out/one-unsigned.log" &&
    grep -q "no VARNEL_DOWNLOAD_URL: no winget or Scoop manifests" "$out/one-unsigned.log" ||
    fail "the unsigned release without an address does not say it has no APT repository and no manifests"
grep -Eq "^[0-9]+\. The APT repository" "$out/one-signed/VERIFY.txt" || fail "the signed VERIFY.txt does not say how the APT repository is signed"
# Its steps numbered in order, whatever the release has; each step it
# refers to by number is the one it means.
for kind in unsigned signed addressed; do
    numbers=$(grep -oE '^[0-9]+\.' "$out/one-$kind/VERIFY.txt" | tr -d . | tr '\n' ' ')
    [ "$numbers" = "$(seq -s ' ' "$(wc -w <<<"$numbers")") " ] || fail "the $kind VERIFY.txt numbers its steps $numbers"
    sums_step=$(sed -n 's/^\([0-9]*\)\. The checksums:$/\1/p' "$out/one-$kind/VERIFY.txt")
    pgp_step=$(sed -n 's/^\([0-9]*\)\. The OpenPGP signature\..*/\1/p' "$out/one-$kind/VERIFY.txt")
    for ref in $(tr '\n' ' ' <"$out/one-$kind/VERIFY.txt" | grep -oE 'steps? [0-9]+( and [0-9]+)?' | grep -oE '[0-9]+'); do
        [ "$ref" = "$sums_step" ] || [ "$ref" = "$pgp_step" ] || fail "the $kind VERIFY.txt refers to step $ref"
    done
done
pass "each release holds the files it should, and VERIFY.txt says whether it is signed and numbers its steps in order"

# The version, where a user reads it: the manual, README.txt, the .deb, the
# MSI, the program's version resource (the SPDX check reads that one).
folder="$out/one-unsigned"
dpkg-deb --fsys-tarfile "$folder/varnelhash_${version}_amd64.deb" | tar -xOf - ./usr/share/man/man1/VarnelHash.1.gz |
    gzip -dc | grep -q "^\.TH VARNELHASH 1 .*\"VarnelHash $version\"" || fail "the manual page does not say $version"
[ "$(dpkg-deb -f "$folder/varnelhash_${version}_arm64.deb" Version)" = "$version" ] || fail "the arm64 .deb is not $version"
"$py" - "$folder/VarnelSha512-$version-x64.zip" "$version" <<'PY' || fail "README.txt in the zip does not start with VarnelSha512 $version"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    readme = [n for n in z.namelist() if n.endswith("README.txt")]
    sys.exit(len(readme) != 1 or not z.read(readme[0]).startswith(f"VarnelSha512 {sys.argv[2]}:".encode()))
PY
msiinfo export "$folder/VarnelSha512-$version-x64.msi" Property | tr -d '\r' | grep -qx "ProductVersion	$version" ||
    fail "the MSI's ProductVersion is not $version"
pass "the manual, README.txt, the .deb and the MSI say version $version"

# The OpenPGP key ships, and its fingerprint, as gpg gives it for the
# throwaway key, stands in VERIFY.txt and in the release's output.
mkdir -m 700 "$scratch/gnupg-show"
fingerprint=$(GNUPGHOME="$scratch/gnupg-show" gpg --batch --with-colons --show-keys "$keys/release-public.gpg" 2>/dev/null |
    awk -F: '$1 == "fpr" { print $10; exit }')
[ -n "$fingerprint" ] || fail "no fingerprint for the throwaway key"
shipped_fingerprint=$(GNUPGHOME="$scratch/gnupg-show" gpg --batch --with-colons --show-keys \
    "$out/one-signed/varnelhash-signing-key.asc" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
[ "$shipped_fingerprint" = "$fingerprint" ] || fail "the shipped key is '$shipped_fingerprint', not the signing key $fingerprint"
grep -q "^OpenPGP signature of SHA256SUMS: yes, key $fingerprint\$" "$out/one-signed/VERIFY.txt" &&
    grep -qx " *$fingerprint" "$out/one-signed/VERIFY.txt" || fail "VERIFY.txt does not give the key's fingerprint $fingerprint"
grep -q "$fingerprint" "$out/one-signed.log" || fail "the release's output does not give the key's fingerprint"
pass "the signed release ships its OpenPGP key; VERIFY.txt and the output give its fingerprint"

# Where the project lives: in the signed releases' .deb (Homepage, and
# Source in copyright) and VERIFY.txt; left out, never a placeholder, in the
# unsigned ones. (The SPDX download locations: check_sbom.)
# (a header field of its copyright, read as the machine-readable format it is)
copyright() { dpkg-deb --fsys-tarfile "$1" | tar -xOf - ./usr/share/doc/varnelhash/copyright | "$py" "$root/tests/support/dep5.py" - header "$2"; }
for arch in amd64 arm64; do
    deb="varnelhash_${version}_$arch.deb"
    [ "$(dpkg-deb -f "$out/one-signed/$deb" Homepage)" = "$project_url" ] || fail "the signed $deb's Homepage is not $project_url"
    [ "$(copyright "$out/one-signed/$deb" Source)" = "$project_url" ] || fail "the signed $deb's copyright has no Source: $project_url"
    [ -z "$(dpkg-deb -f "$out/one-unsigned/$deb" Homepage)" ] || fail "the unsigned $deb has a Homepage"
    unsigned_source=$(copyright "$out/one-unsigned/$deb" Source) && [ -z "$unsigned_source" ] || fail "the unsigned $deb's copyright has a Source (or is unreadable): $unsigned_source"
done
grep -qxF "   \$ git clone $project_url varnelhash && cd varnelhash" "$out/one-signed/VERIFY.txt" ||
    fail "the signed VERIFY.txt does not clone $project_url"
# Who maintains it: VARNEL_MAINTAINER where it is given, the build's default where not.
for kind in unsigned signed addressed; do
    expected=$maintainer
    [ "$kind" != unsigned ] || expected=$default_maintainer
    for arch in amd64 arm64; do
        deb="$out/one-$kind/varnelhash_${version}_$arch.deb"
        [ "$(dpkg-deb -f "$deb" Maintainer)" = "$expected" ] || fail "the $kind $arch .deb's Maintainer is not $expected"
        [ "$(copyright "$deb" Upstream-Contact)" = "$expected" ] || fail "the $kind $arch .deb's copyright has no Upstream-Contact: $expected"
    done
done
! grep -rqF "$default_maintainer" "$out/one-signed" "$out/one-addressed" ||
    fail "a release made with VARNEL_MAINTAINER names the default maintainer: $(grep -rlF "$default_maintainer" "$out/one-signed" "$out/one-addressed")"
! grep -q "git clone\|REPOSITORY\|example\.invalid" "$out/one-unsigned/VERIFY.txt" || fail "the unsigned VERIFY.txt names a repository"
pass "VARNEL_PROJECT_URL is the .deb's Homepage, copyright's Source and VERIFY.txt's clone address; unset, they are left out; VARNEL_MAINTAINER is the .deb's Maintainer and copyright's Upstream-Contact, and no file names the default then"

# The source tarball: modes 0644 and 0755 whatever the umask; its own time,
# also unpacked inside another git checkout (one dated 2001); its style
# test without git.
tarball="$out/two unsigned/varnelhash-$version.tar.gz"
modes=$(tar -tvzf "$tarball" | awk '{ print substr($1, 2) }' | sort -u | tr '\n' ' ')
[ "$modes" = "rw-r--r-- rwxr-xr-x " ] || fail "the tarball's entries have the modes $modes"
enclosing="$scratch/enclosing"
mkdir -p "$enclosing"
git -C "$enclosing" init --quiet
tar -xzf "$tarball" -C "$enclosing"
GIT_AUTHOR_DATE="@978307200 +0000" GIT_COMMITTER_DATE="@978307200 +0000" git -C "$enclosing" \
    -c user.name=Tester -c user.email=tester@example.invalid commit --quiet --allow-empty -m "another repository"
unpacked="$enclosing/varnelhash-$version"
(cd "$unpacked" && env -u SOURCE_DATE_EPOCH cmake --preset release -DBUILD_TESTING=OFF) >"$scratch/unpacked.log" 2>&1 ||
    { cat "$scratch/unpacked.log" >&2; fail "configuring the unpacked tarball"; }
grep -qxF "  set(ENV{SOURCE_DATE_EPOCH} \"$epoch\")" "$unpacked/build/release/cpack-project.cmake" ||
    fail "the build of the unpacked tarball does not take its time $epoch: $(grep SOURCE_DATE_EPOCH "$unpacked/build/release/cpack-project.cmake")"
# (a PATH that holds the linters the style test runs, and no git)
mkdir -p "$scratch/no-git"
for tool in shellcheck pyflakes3; do
    ln -s "$(command -v "$tool")" "$scratch/no-git/$tool" || fail "$tool is missing: run scripts/deps.bash test"
done
(cd "$unpacked" && PATH="$scratch/no-git" /usr/bin/python3 tests/style/check.py --clang-format="$(command -v clang-format)") \
    >"$scratch/style.log" 2>&1 || { cat "$scratch/style.log" >&2; fail "the style test in the unpacked tarball, without git"; }
pass "the tarball's entries are 0644 and 0755; unpacked inside another checkout, its build takes its own time; its style test passes without git"

# The OpenSSL source, another way: the archive's source index, read here.
suite=$(fact "$libcrypto_record" source_suite) && [ -n "$suite" ] || fail "$libcrypto_record gives no source suite"
# shellcheck source=../../scripts/apt-sandbox.bash
. "$root/scripts/apt-sandbox.bash"
apt_sandbox "$scratch/apt" "$suite" || fail "making an apt of the check's own"
apt-get "${apt_own[@]}" update -qq || fail "reading the archive's source index"
apt-cache "${apt_own[@]}" showsrc openssl >"$scratch/openssl.showsrc"
openssl_source=$cached_source
index() { /usr/bin/python3 "$root/scripts/source-index.py" "$@" <"$scratch/openssl.showsrc"; }
read -r index_sha256 index_tarball < <(index tarball "$openssl_source") ||
    fail "the archive's index no longer lists openssl $openssl_source, the bundled one: its tarball's SHA-256 cannot be checked (windows-build/libcrypto.bash --refresh)"
newer=$(index newer "$openssl_source" 3.5 | tr '\n' ' ')
for kind in unsigned signed; do
    verify="$out/one-$kind/VERIFY.txt"
    tr '\n' ' ' <"$verify" | tr -s ' ' | grep -F >/dev/null "openssl $openssl_source, whose upstream tarball $index_tarball has the SHA-256 $index_sha256" ||
        fail "the $kind VERIFY.txt does not name the OpenSSL source $openssl_source, $index_tarball, $index_sha256"
    if [ -n "$newer" ]; then
        tr '\n' ' ' <"$verify" | tr -s ' ' | grep -F >/dev/null "newer OpenSSL 3.5 sources, not bundled here: ${newer% }." ||
            fail "the $kind VERIFY.txt does not say that the archive lists newer sources: $newer"
        grep -qF "newer OpenSSL 3.5 sources than the one bundled: ${newer% }" "$out/one-$kind.log" ||
            fail "the $kind release's output does not say that the archive lists newer sources: $newer"
    else
        ! grep -q "newer OpenSSL" "$verify" || fail "the $kind VERIFY.txt names newer sources; the archive lists none"
    fi
done
pass "VERIFY.txt names the OpenSSL source $openssl_source and its tarball's SHA-256 as the archive's index gives them, and the newer ones it lists: ${newer:-none}"

# The checks a user makes; each prints nothing and fails on a mismatch.
check_sha256() { # folder
    (cd "$1" && sha256sum --strict --quiet -c SHA256SUMS >/dev/null 2>&1) || return 1
    # every file but itself and the signature is listed, SHA512SUMS.sri too
    "$py" "$root/tests/release/verdicts.py" sums "$1"
}
check_sri() { # folder: each line against sha512sum and against hashlib
    local line name digest theirs
    [ "$(cut -d' ' -f3- "$1/SHA512SUMS.sri")" = "$(cut -d' ' -f3- "$1/SHA256SUMS" | grep -vx SHA512SUMS.sri)" ] || return 1
    while IFS= read -r line; do
        name=${line#*  } digest=${line%%  *}
        [ -f "$1/$name" ] || return 1
        theirs=$(sha512sum <"$1/$name" | cut -d' ' -f1 | tr a-f A-F | basenc --base16 -d | base64 -w0)
        [ "$digest" = "sha512-$theirs" ] || return 1
    done <"$1/SHA512SUMS.sri"
    "$py" - "$1" <<'PY'
import base64, hashlib, os, re, sys
folder = sys.argv[1]
for line in open(os.path.join(folder, "SHA512SUMS.sri"), encoding="utf-8"):
    m = re.fullmatch(r"sha512-([A-Za-z0-9+/]{86}==)  (.+)\n", line)
    if not m:
        sys.exit(1)
    with open(os.path.join(folder, m.group(2)), "rb") as f:
        if base64.b64encode(hashlib.sha512(f.read()).digest()).decode() != m.group(1):
            sys.exit(1)
PY
}
check_pgp() { # folder: with the public key alone, in an empty home
    local home
    home=$(mktemp -d "$scratch/gpgv.XXXXXX")
    GNUPGHOME="$home" gpgv --keyring "$keys/release-public.gpg" "$1/SHA256SUMS.asc" "$1/SHA256SUMS" >/dev/null 2>&1
}
# What the Windows packages hold, taken out: the .exe and the DLL of the zip.
unzip_pe() { # zip, folder
    "$py" - "$1" "$2" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in z.namelist():
        if name.lower().endswith((".exe", ".dll")):
            with open(os.path.join(sys.argv[2], os.path.basename(name)), "wb") as f:
                f.write(z.read(name))
PY
}
# The signing time: the commit's, or the certificate's start when that is
# later (here it is: the certificate was made now), so that the signature
# verifies as of its own time.
cert_start=$(date -u -d "$(openssl x509 -in "$keys/signer.pem" -noout -startdate | sed 's/^notBefore=//')" +%s)
signing_time=$((epoch > cert_start ? epoch : cert_start))
authenticode() { # file: signed by the throwaway CA's certificate, at the signing time
    osslsigncode verify -CAfile "$keys/ca.pem" -time "$signing_time" -in "$1" >"$scratch/verify.log" 2>&1 || return 1
    grep -q "^Signature verification: ok" "$scratch/verify.log" &&
        grep -qF "Signing time: $(LC_ALL=C TZ=UTC date -d "@$signing_time" '+%b %e %H:%M:%S %Y') GMT" "$scratch/verify.log"
}
# Each runtime linked into the programs, by the package of its own
# architecture: the native compiler's libstdc++ for amd64, the cross
# compiler's for arm64, the MinGW-w64 ones for Windows.
runtime_package() { # compiler, package pattern with N for its major version: "PACKAGE VERSION"
    local package
    package=${2//N/$("$1" -dumpversion | cut -d. -f1)}
    printf '%s %s\n' "${package%:*}" "$(dpkg-query -W -f='${Version}' "$package")"
}
runtimes=("amd64=$(runtime_package g++ 'libstdc++-N-dev:amd64')"
          "arm64=$(runtime_package aarch64-linux-gnu-g++ 'libstdc++-N-dev-arm64-cross')"
          "windows=$(runtime_package x86_64-w64-mingw32-g++-win32 'g++-mingw-w64-x86-64-win32')"
          "mingw=mingw-w64-x86-64-dev $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)")
check_sbom() { # folder, project URL or nothing, download URL or nothing, maintainer (where served, each file is fetched)
    local managed
    mapfile -t managed < <(files_in "$1" | grep -E '^(apt|winget|scoop)/')
    "$py" - "$1" "$sbom" "OpenSSL $(fact "$libcrypto_record" upstream_version)" \
        "$2" "$3" "$4" "$(git -C "$one" rev-parse HEAD)" "$index_sha256" "$index_tarball" "${runtimes[*]}" \
        "${files[@]}" "${managed[@]}" <<'PY'
import hashlib, json, os, re, subprocess, sys, tempfile, urllib.request, zipfile
from license_expression import get_spdx_licensing
folder, sbom, openssl_line, project_url, download_url, maintainer, commit, index_sha256, index_tarball, runtimes, \
    *files = sys.argv[1:]
# "amd64=PACKAGE VERSION arm64=..." as the check found them
runtimes = dict((k, tuple(v.split())) for k, v in re.findall(r"(\w+)=(\S+ \S+)", runtimes))
def fail(why):
    print("sbom:", why, file=sys.stderr)
    sys.exit(1)
doc = json.load(open(os.path.join(folder, sbom), encoding="utf-8"))
if doc.get("spdxVersion") != "SPDX-2.3" or doc.get("dataLicense") != "CC0-1.0" or doc.get("SPDXID") != "SPDXRef-DOCUMENT":
    fail("not an SPDX 2.3 document")
for key in ("name", "documentNamespace", "creationInfo", "packages", "relationships"):
    if key not in doc:
        fail(f"no {key}")
packages = {p["SPDXID"]: p for p in doc["packages"]}
if len(packages) != len(doc["packages"]):
    fail("an SPDXID is used twice")
described = {r["relatedSpdxElement"] for r in doc["relationships"]
             if r["spdxElementId"] == "SPDXRef-DOCUMENT" and r["relationshipType"] == "DESCRIBES"}
by_file = {p.get("packageFileName"): p for p in packages.values() if p["SPDXID"] in described}
if sorted(by_file) != sorted(files):
    fail(f"it describes {sorted(by_file)}, not {sorted(files)}")
for name in files:
    data = open(os.path.join(folder, name), "rb").read()
    sums = {c["algorithm"]: c["checksumValue"] for c in by_file[name]["checksums"]}
    if sums.get("SHA256") != hashlib.sha256(data).hexdigest():
        fail(f"the SHA-256 of {name} is not the file's")
    if sums.get("SHA512") != hashlib.sha512(data).hexdigest():
        fail(f"the SHA-512 of {name} is not the file's (VERIFY.txt promises both sums)")
def related(element, kind):
    return [packages[r["relatedSpdxElement"]] for r in doc["relationships"]
            if r["spdxElementId"] == element and r["relationshipType"] == kind]
def one(found, what):
    if len(found) != 1:
        fail(f"{len(found)} of {what}")
    return found[0]
def refs(p, kind):
    return [r["referenceLocator"] for r in p.get("externalRefs", []) if r["referenceType"] == kind]
def runtime(p, what):
    """A Debian runtime package: the one found for its architecture, as version and purl."""
    name, version = runtimes[what]
    if p.get("versionInfo") != version or f"Debian package {name} {version}," not in p.get("comment", "") or \
            not any(r.startswith(f"pkg:deb/debian/{name}@{version}?") and "distro=" in r for r in refs(p, "purl")):
        fail(f"{p['name']}: {p.get('versionInfo')} ({p.get('comment')}, {refs(p, 'purl')}), installed {name} {version}")
openssl_version = openssl_line.removeprefix("OpenSSL ")
version = files[0].removeprefix("varnelhash-").removesuffix(".tar.gz")
def location(name):
    """Where a file of the release is downloaded from: the download address;
    without it, the source from git (its git archive), the rest nowhere known."""
    if download_url:
        return f"{download_url}{version}/{name}"
    return f"git+{project_url}@{commit}" if project_url and name == files[0] else "NOASSERTION"
# The project's supplier and the document's creator: the maintainer.
m = re.fullmatch(r"(.+) <(.+)>", maintainer)
project_supplier = f"Organization: {m.group(1)} ({m.group(2)})"
if project_supplier not in doc["creationInfo"]["creators"]:
    fail(f"the creators {doc['creationInfo']['creators']} do not name the maintainer {maintainer}")
# The .exe and the DLL, as the zip and the MSI (msiextract) hold them.
inner = {}
with zipfile.ZipFile(os.path.join(folder, next(f for f in files if f.endswith(".zip")))) as z:
    for member in z.namelist():
        if member.endswith((".exe", ".dll")):
            inner[os.path.basename(member)] = z.read(member)
with tempfile.TemporaryDirectory() as extracted:
    subprocess.run(["msiextract", "-C", extracted, os.path.join(folder, next(f for f in files if f.endswith(".msi")))],
                   check=True, capture_output=True)
    for name, data in inner.items():
        if open(os.path.join(extracted, "Varnel", name), "rb").read() != data:
            fail(f"{name} in the MSI is not the zip's")
def same_file(p, data, what):
    sums = {c["algorithm"]: c["checksumValue"] for c in p.get("checksums", [])}
    if sums != {"SHA256": hashlib.sha256(data).hexdigest(), "SHA512": hashlib.sha512(data).hexdigest()}:
        fail(f"{what}: the SPDX checksums are not the file's")
for name in files:
    p = by_file[name]
    if p.get("downloadLocation") != location(name) or p.get("supplier") != project_supplier:
        fail(f"{name}: downloadLocation {p.get('downloadLocation')}, supplier {p.get('supplier')}; "
             f"expected {location(name)}, {project_supplier}")
    if download_url:
        with urllib.request.urlopen(location(name), timeout=30) as r:
            if r.read() != open(os.path.join(folder, name), "rb").read():
                fail(f"{name}'s downloadLocation {location(name)} does not download it")
    if name.startswith("apt/dists/") and "/binary-" in name:
        # an architecture's index describes that architecture's package alone
        arch = re.search(r"/binary-([a-z0-9]+)/", name).group(1)
        described = [q.get("packageFileName") for q in related(p["SPDXID"], "METAFILE_OF")]
        if described != [f"varnelhash_{version}_{arch}.deb"]:
            fail(f"{name} is METAFILE_OF {described}, not the {arch} .deb")
    if "/" in name:
        # the APT repository's and the manifests' files: a .deb in pool/ is a
        # copy of the release's own; the others describe what they name
        kind = "COPY_OF" if name.endswith(".deb") else "METAFILE_OF"
        others = [q.get("packageFileName") for q in related(p["SPDXID"], kind)]
        if not others or not all(o in files for o in others):
            fail(f"{name} is no {kind} of a file of the release: {others}")
        if kind == "COPY_OF" and others != [os.path.basename(name)]:
            fail(f"{name} is named a copy of {others}")
    elif name.endswith((".zip", ".msi")):
        parts = related(p["SPDXID"], "CONTAINS")
        o = one([q for q in parts if "OpenSSL" in q["name"]], f"OpenSSL in {name}")
        if o.get("versionInfo") != openssl_version or o["licenseDeclared"] != "Apache-2.0":
            fail(f"OpenSSL in {name}: {o.get('versionInfo')} {o['licenseDeclared']}, expected {openssl_version} Apache-2.0")
        if not re.search(r"Debian source package openssl \S+|openssl \d\S*-\S+", o.get("sourceInfo", "")):
            fail("OpenSSL's Debian source version is not given")
        same_file(o, inner[o.get("packageFileName", "")], f"the DLL in {name}")
        if f"cpe:2.3:a:openssl:openssl:{openssl_version}:*:*:*:*:*:*:*" not in refs(o, "cpe23Type") or \
                f"pkg:generic/openssl@{openssl_version}" not in refs(o, "purl") or \
                not any(re.fullmatch(r"pkg:deb/debian/openssl@\S+\?arch=source&distro=[a-z]+", r) for r in refs(o, "purl")):
            fail(f"OpenSSL has not the CPE and purls a scanner matches: {o.get('externalRefs')}")
        src = one(related(o["SPDXID"], "GENERATED_FROM"), "OpenSSL's source tarball")
        if src.get("checksums") != [{"algorithm": "SHA256", "checksumValue": index_sha256}] or \
                src.get("packageFileName") != index_tarball:
            fail(f"OpenSSL's source tarball: {src.get('packageFileName')} {src.get('checksums')}; "
                 f"the archive's index says {index_tarball} {index_sha256}")
        exe = one([q for q in parts if q["name"] == "VarnelSha512.exe"], f"VarnelSha512.exe in {name}")
        same_file(exe, inner["VarnelSha512.exe"], f"VarnelSha512.exe in {name}")
        if exe.get("downloadLocation") != "NOASSERTION":
            fail(f"VarnelSha512.exe, which comes in {name}: downloadLocation {exe.get('downloadLocation')}")
        # the program needs the DLL, and not the other way round
        if related(exe["SPDXID"], "DEPENDS_ON") != [o] or related(o["SPDXID"], "DEPENDS_ON"):
            fail(f"VarnelSha512.exe DEPENDS_ON {[q['name'] for q in related(exe['SPDXID'], 'DEPENDS_ON')]}, "
                 f"OpenSSL DEPENDS_ON {[q['name'] for q in related(o['SPDXID'], 'DEPENDS_ON')]}")
        if any(r["relationshipType"] == "DEPENDENCY_OF" for r in doc["relationships"]):
            fail("a DEPENDENCY_OF relationship: dependencies are given as DEPENDS_ON")
        linked = related(exe["SPDXID"], "CONTAINS")
        runtime(one([q for q in linked if "MinGW-w64" in q["name"]], "the MinGW-w64 runtime in the .exe"), "mingw")
        runtime(one([q for q in linked if "GCC runtime" in q["name"]], "the GCC runtime in the .exe"), "windows")
    elif name.endswith(".deb"):
        arch = re.search(r"_(\w+)\.deb$", name).group(1)
        runtime(one([q for q in related(p["SPDXID"], "CONTAINS") if "GCC runtime" in q["name"]],
                    f"the GCC runtime in {name}"), arch)
        deps = related(p["SPDXID"], "DEPENDS_ON")
        depends = subprocess.run(["dpkg-deb", "-f", os.path.join(folder, name), "Depends"], check=True,
                                 capture_output=True, text=True).stdout
        names = re.findall(r"(?:^|,)\s*([a-z0-9][a-z0-9+.-]*)", depends)
        # libssl3 by the name the .deb gives it (libssl3t64 where it is built on Debian 13)
        if not any(re.fullmatch(r"libssl3(t64)?", n) for n in names):
            fail(f"{name} does not depend on libssl3: {depends}")
        if sorted(q["name"] for q in deps) != sorted(names):
            fail(f"{name} depends on {names}; the SPDX document says {[q['name'] for q in deps]}")
        for q in deps:
            installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", f"{q['name']}:{arch}"],
                                       capture_output=True, text=True).stdout
            if not installed or q.get("versionInfo") != installed:
                fail(f"{name}'s dependency {q['name']} is version {q.get('versionInfo')}; {arch} has {installed or 'none'}")
            if not refs(q, "purl") or not all(re.fullmatch(rf"pkg:deb/debian/{re.escape(q['name'])}@{re.escape(installed)}"
                                                          rf"\?arch={arch}&distro=[a-z]+", r) for r in refs(q, "purl")):
                fail(f"{name}'s dependency {q['name']} has the purls {refs(q, 'purl')}, not of {arch}")
    else:
        if p["licenseDeclared"] != "MIT":
            fail(f"the source is under {p['licenseDeclared']}, not MIT")
# Who supplied each package, who made the document and with what.
for p in packages.values():
    if not re.fullmatch(r"Organization: .+", p.get("supplier", "")) or not p.get("versionInfo"):
        fail(f"{p['name']} has no supplier or no version: {p.get('supplier')} {p.get('versionInfo')}")
    if p["name"].startswith(("OpenSSL", "openssl")) != (p["supplier"] == "Organization: The OpenSSL Project"):
        fail(f"{p['name']} is supplied by {p['supplier']}")
    if any(r.startswith("pkg:deb/") for r in refs(p, "purl")) and not p["name"].startswith(("OpenSSL", "openssl")) \
            and p["supplier"] != "Organization: Debian":
        fail(f"the Debian package {p['name']} is supplied by {p['supplier']}")
creators = doc["creationInfo"]["creators"]
if not any(c.startswith("Organization: ") for c in creators) or \
        not any(re.fullmatch(r"Tool: \S+-\d+\.\d+\.\d+", c) for c in creators):
    fail(f"the creators are {creators}: no Organization, or no tool with its version")
if not re.fullmatch(r"urn:uuid:[0-9a-f-]{36}", doc["documentNamespace"]):
    fail(f"the namespace {doc['documentNamespace']} is no URN of a UUID")
# Every licence field a valid SPDX expression; a LicenseRef only when the
# document gives its text.
licensing = get_spdx_licensing()
refs = {e["licenseId"]: e for e in doc.get("hasExtractedLicensingInfos", [])}
for ref, e in refs.items():
    if not re.fullmatch(r"LicenseRef-[A-Za-z0-9.-]+", ref) or not e.get("extractedText"):
        fail(f"extracted licence {ref} is malformed or has no text")
for p in packages.values():
    for field in ("licenseConcluded", "licenseDeclared"):
        expression = p.get(field)
        if expression is None:
            fail(f"{p['name']} has no {field}")
        if expression in ("NOASSERTION", "NONE"):
            continue
        info = licensing.validate(expression)
        bad = [k for k in info.invalid_symbols if not (k.startswith("LicenseRef-") and k in refs)]
        other = [e for e in info.errors if not e.startswith("Unknown license key")]
        if bad or other:
            fail(f"{p['name']}: {field} '{expression}' is not valid SPDX: {bad + other}")
PY
}

# >>> package managers: the signed release published at the address it names,
# the addressed one at its own.
ln -s "$out/one-signed" "$www/$version"
ln -s "$out/one-signed/apt" "$www/apt"
mkdir -p "$www/addressed"
ln -s "$out/one-addressed" "$www/addressed/$version"
# <<< package managers
for kind in unsigned signed addressed; do
    folder="$out/one-$kind"
    check_sha256 "$folder" || fail "$kind: sha256sum -c SHA256SUMS, and its names"
    check_sri "$folder" || fail "$kind: the SHA512SUMS.sri lines are not sha512sum's and hashlib's"
    case $kind in
        unsigned) check_sbom "$folder" "" "" "$default_maintainer" ;;
        signed) check_sbom "$folder" "$project_url" "$download_url" "$maintainer" ;;
        addressed) check_sbom "$folder" "$project_url" "$addressed_url" "$maintainer" ;;
    esac || fail "$kind: the SPDX document"
    pass "$kind: sha256sum -c passes and SHA256SUMS lists every file; every sha512- line is sha512sum's and hashlib's; the SPDX document names every file with both checksums, its download location and supplier, and what they bundle and depend on with versions, purls and valid licences"
done
check_pgp "$out/one-signed" || fail "gpgv with the public key alone rejects SHA256SUMS.asc"
pass "the OpenPGP signature of SHA256SUMS verifies with the public key alone (gpgv)"
namespace() { "$py" -c 'import json, sys; print(json.load(open(sys.argv[1]))["documentNamespace"])' "$1/$sbom"; }
[ "$(namespace "$out/one-signed")" != "$(namespace "$out/one-unsigned")" ] ||
    fail "the signed and the unsigned SPDX documents share their namespace"
pass "the signed and the unsigned SPDX documents have namespaces of their own (and two clones the same)"

# VERIFY.txt as a user follows it: its Linux commands, as written, in order,
# in a folder holding only the release's files, with an empty home; for a
# signed release, with the throwaway CA where a user's system keeps the CAs
# it trusts (bound over /etc/ssl/certs/ca-certificates.crt in a mount
# namespace of the command's own, which ends with it).
system_cas=/etc/ssl/certs/ca-certificates.crt
[ -f "$system_cas" ] || fail "no $system_cas: install ca-certificates (scripts/deps.bash test)"
system_cas_sum=$(sha256sum <"$system_cas")
namespace=(unshare --mount --propagation private)
[ "$(id -u)" = 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
verify_commands() { # VERIFY.txt: the lines after "$ " before the rebuilding part
    sed -n '/^Rebuilding this release$/q; s/^ *\$ //p' "$1"
}
run_verify() { # commands file, folder of files, [CA]: the log in $scratch/verify-run.log
    local commands=$1 copy="$scratch/downloads" ca=${3:-} home line
    rm -rf "$copy" && mkdir -p "$copy" && cp -r "$2"/* "$copy/"
    home=$(mktemp -d "$scratch/home.XXXXXX")
    : >"$scratch/verify-run.log"
    while IFS= read -r line; do
        printf '$ %s\n' "$line" >>"$scratch/verify-run.log"
        (cd "$copy" && "${namespace[@]}" -- /bin/sh -c '[ -z "$1" ] || mount --bind "$1" "$2" || exit 99
            shift 2
            exec "$@"' sh "$ca" "$system_cas" env -i PATH=/usr/bin:/bin HOME="$home" LC_ALL=C.UTF-8 bash -c "$line") \
            >>"$scratch/verify-run.log" 2>&1 </dev/null || return 1
    done <"$commands"
}
for kind in unsigned signed addressed; do
    folder="$out/one-$kind"
    verify_commands "$folder/VERIFY.txt" >"$scratch/commands-$kind"
    ca=
    [ "$kind" != signed ] || ca="$keys/ca.pem"
    run_verify "$scratch/commands-$kind" "$folder" ${ca:+"$ca"} || { cat "$scratch/verify-run.log" >&2; fail "$kind: VERIFY.txt's commands as written"; }
    log="$scratch/verify-run.log"
    [ "$(grep -c ': OK$' "$log")" = "$(wc -l <"$folder/SHA256SUMS")" ] && grep -qx OK "$log" && grep -qx same "$log" ||
        { cat "$log" >&2; fail "$kind: VERIFY.txt's commands do not print what it says"; }
    if [ "$kind" = signed ]; then
        grep -q "Good signature" "$log" && grep -q "$fingerprint" "$log" && [ "$(grep -cx Succeeded "$log")" = 3 ] ||
            { cat "$log" >&2; fail "signed: the signature commands of VERIFY.txt do not print what it says"; }
    else
        ! grep -q "gpgv\|osslsigncode" "$scratch/commands-$kind" || fail "the $kind VERIFY.txt asks for signatures"
    fi
    # The Windows step hashes with the algorithm SHA256SUMS holds (SHA-256:
    # 64 hex digits), which is Get-FileHash's own unless it names another.
    [ "$(cut -d' ' -f1 "$folder/SHA256SUMS" | awk '{ print length($0) }' | sort -u)" = 64 ] ||
        fail "$kind: SHA256SUMS holds no SHA-256 sums"
    grep -q 'PS> .*Get-FileHash' "$folder/VERIFY.txt" || fail "$kind: VERIFY.txt's Windows step has no Get-FileHash"
    grep 'PS> .*Get-FileHash' "$folder/VERIFY.txt" | grep -v 'Get-FileHash\( -Algorithm SHA256\)\?\( [^-]\|$\)' >"$scratch/hashes" &&
        fail "$kind: VERIFY.txt's Windows step hashes with another algorithm than SHA256SUMS' SHA-256: $(cat "$scratch/hashes")"
    # Every release file it names (but what a rebuild makes) is in the
    # folder (OpenSSL's tarball is the archive's); every Windows file, in the zip.
    sed '/^Rebuilding this release$/q' "$folder/VERIFY.txt" >"$scratch/checking.txt"
    while IFS= read -r name; do
        [ -f "$folder/$name" ] || fail "$kind: VERIFY.txt names $name, which the release does not hold"
    done < <(grep -oE '[A-Za-z0-9_.+~-]+\.(tar\.gz|deb|zip|msi|spdx\.json|asc|sri)\b|SHA256SUMS' "$scratch/checking.txt" | grep -v '^openssl_' | sort -u)
    while IFS= read -r name; do
        unzip -l "$folder/VarnelSha512-$version-x64.zip" | grep "/$name\$" >/dev/null || fail "$kind: VERIFY.txt names $name, which the zip does not hold"
    done < <(grep -oE '[A-Za-z0-9_.+~-]+\.(exe|dll)\b' "$scratch/checking.txt" | sort -u)
    # The Windows part's SHA-256 of the files inside, as the zip's are.
    for name in VarnelSha512.exe libcrypto-3-x64.dll; do
        sum=$(unzip -p "$folder/VarnelSha512-$version-x64.zip" "VarnelSha512-$version-x64/$name" | sha256sum | cut -d' ' -f1 | tr a-f A-F)
        grep -qx " *$sum  $name" "$folder/VERIFY.txt" || fail "$kind: VERIFY.txt does not give $name's SHA-256 $sum"
    done
done
[ "$(sha256sum <"$system_cas")" = "$system_cas_sum" ] || fail "$system_cas changed while VERIFY.txt's commands ran"
# (without the throwaway CA where the system's are, the signatures do not verify)
grep osslsigncode "$scratch/commands-signed" >"$scratch/commands-authenticode"
[ "$(wc -l <"$scratch/commands-authenticode")" = 3 ] && ! grep -v -- "-CAfile $system_cas " "$scratch/commands-authenticode" ||
    fail "the signed VERIFY.txt's Authenticode commands do not all verify against $system_cas: $(cat "$scratch/commands-authenticode")"
(grep -v osslsigncode "$scratch/commands-signed"; head -n 1 "$scratch/commands-authenticode") >"$scratch/commands-system"
! run_verify "$scratch/commands-system" "$out/one-signed" || fail "the throwaway CA's signature verifies with the system's own CAs"
pass "VERIFY.txt's Linux commands, run as written in a folder holding only the release (the Authenticode ones against the system's CAs, the throwaway CA put there), pass and print what it says; every file it names is there; Get-FileHash hashes as SHA256SUMS does"
# A file missing: the commands fail, the SHA512SUMS.sri one on its own too.
rm -rf "$scratch/missing" && cp -r "$out/one-signed" "$scratch/missing" && rm "$scratch/missing/VarnelSha512-$version-x64.msi"
! run_verify "$scratch/commands-signed" "$scratch/missing" "$keys/ca.pem" || fail "VERIFY.txt's commands pass with the MSI missing"
grep SHA512SUMS.sri "$scratch/commands-signed" | grep -v '^sha256sum' >"$scratch/commands-sri"
[ "$(wc -l <"$scratch/commands-sri")" = 1 ] || fail "VERIFY.txt has no one SHA512SUMS.sri command: $(cat "$scratch/commands-sri")"
! run_verify "$scratch/commands-sri" "$scratch/missing" || fail "VERIFY.txt's SHA512SUMS.sri command passes with the MSI missing"
pass "with a file missing, VERIFY.txt's commands fail, its SHA512SUMS.sri command on its own too"

# Authenticode: the MSI, what the zip holds, and what the MSI installs.
for kind in unsigned signed; do
    mkdir -p "$scratch/pe-$kind"
    unzip_pe "$out/one-$kind/VarnelSha512-$version-x64.zip" "$scratch/pe-$kind"
    [ -f "$scratch/pe-$kind/VarnelSha512.exe" ] && ls "$scratch/pe-$kind"/libcrypto-*.dll >/dev/null ||
        fail "the $kind zip holds no VarnelSha512.exe or no libcrypto DLL"
done
for file in "$scratch/pe-signed"/* "$out/one-signed/VarnelSha512-$version-x64.msi"; do
    authenticode "$file" || { cat "$scratch/verify.log" >&2; fail "osslsigncode verify with the CA rejects $(basename "$file")"; }
done
for file in "$scratch/pe-unsigned"/* "$out/one-unsigned/VarnelSha512-$version-x64.msi"; do
    ! authenticode "$file" || fail "the unsigned release's $(basename "$file") verifies as signed"
done
pass "the .exe and the DLL out of the zip and the MSI verify with the CA as of their signing time, the later of the commit's and the certificate's start; the unsigned release's do not"

# The signed and the unsigned MSI are two builds, with codes of their own,
# so the signed one installed over the unsigned one replaces it.
msi_property() { msiinfo export "$out/one-$1/VarnelSha512-$version-x64.msi" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }
package_code() { msiinfo suminfo "$out/one-$1/VarnelSha512-$version-x64.msi" | sed -n 's/^Revision number (UUID): *//p'; }
[ "$(msi_property signed ProductCode)" != "$(msi_property unsigned ProductCode)" ] ||
    fail "the signed and the unsigned MSI have the same ProductCode"
[ "$(package_code signed)" != "$(package_code unsigned)" ] || fail "the signed and the unsigned MSI have the same package code"
"$root/scripts/wine-run.bash" --init >/dev/null
for kind in unsigned signed; do
    msi_path=$("$root/scripts/wine-run.bash" winepath -w "$out/one-$kind/VarnelSha512-$version-x64.msi" 2>/dev/null | tr -d '\r')
    "$root/scripts/wine-run.bash" msiexec /i "$msi_path" /qn || fail "msiexec /i the $kind MSI exited with $?"
done
installed=$(find "$VARNEL_WINEPREFIX/drive_c" -name VarnelSha512.exe -path '*Program Files*' | head -n 1)
[ -n "$installed" ] || fail "the signed MSI installed no VarnelSha512.exe"
for file in "$scratch/pe-signed"/*; do
    cmp -s "$file" "$(dirname "$installed")/$(basename "$file")" ||
        fail "the signed MSI installed over the unsigned one left the unsigned $(basename "$file")"
done
for file in "$installed" "$(dirname "$installed")"/libcrypto-*.dll; do
    authenticode "$file" || { cat "$scratch/verify.log" >&2; fail "osslsigncode verify rejects the installed $(basename "$file")"; }
done
printf 'abc' >"$scratch/abc.txt"
got=$("$root/scripts/wine-run.bash" "$installed" "$("$root/scripts/wine-run.bash" winepath -w "$scratch/abc.txt" 2>/dev/null | tr -d '\r')" | tr -d '\r')
[ "$got" = "$("$py" -c 'import base64, hashlib; print(base64.b64encode(hashlib.sha512(b"abc").digest()).decode())')" ] ||
    fail "the installed, signed VarnelSha512.exe printed '$got'"
pass "the signed and the unsigned MSI have codes of their own; the signed one installed under Wine over the unsigned one puts its own .exe and DLL, which verify with the CA, and the program runs"

# One changed byte in each file: the check that covers it fails.
flip() { "$py" -c 'import sys; p=sys.argv[1]; b=bytearray(open(p,"rb").read()); b[len(b)//2]^=1; open(p,"wb").write(b)' "$1"; }
tampered="$scratch/tampered"
for name in $(files_in "$out/one-signed"); do
    rm -rf "$tampered" && cp -r "$out/one-signed" "$tampered"
    flip "$tampered/$name"
    ! run_verify "$scratch/commands-signed" "$tampered" "$keys/ca.pem" || fail "VERIFY.txt's commands pass with a changed $name"
    case "$name" in
        SHA256SUMS.asc | SHA256SUMS) ! check_pgp "$tampered" || fail "gpgv accepts a changed $name" ;;
        SHA512SUMS.sri) ! check_sri "$tampered" || fail "the SHA512SUMS.sri check accepts a changed $name" ;;
        *)
            ! check_sha256 "$tampered" || fail "sha256sum -c accepts a changed $name"
            ! check_sri "$tampered" || fail "the SHA512SUMS.sri check accepts a changed $name"
            ! check_pgp "$tampered" || [ "$name" != SHA256SUMS ] || fail "gpgv accepts a changed $name"
            if [ "$name" != "$sbom" ] && [ "$name" != VERIFY.txt ] && [ "$name" != varnelhash-signing-key.asc ]; then
                ! check_sbom "$tampered" "$project_url" "$download_url" "$maintainer" 2>/dev/null ||
                    fail "the SPDX document's checksum accepts a changed $name"
            fi
            ;;
    esac
done
for file in "$scratch/pe-signed"/* "$out/one-signed/VarnelSha512-$version-x64.msi"; do
    cp "$file" "$scratch/changed"
    flip "$scratch/changed"
    ! authenticode "$scratch/changed" || fail "osslsigncode verify accepts a changed $(basename "$file")"
done
pass "one changed byte in any file of the release makes VERIFY.txt's commands and its own check fail; in the .exe, the DLL or the MSI, osslsigncode's"

# >>> package managers: the signed release, published at the address it names.
# VERIFY.txt's commands for the repository's signatures, with the public
# key alone; the keyring it ships is that key.
for signed in "dists/stable/InRelease" "dists/stable/Release.gpg dists/stable/Release"; do
    read -r -a signed_files <<<"$signed"
    (cd "$out/one-signed/apt" && GNUPGHOME="$(mktemp -d "$scratch/gpgv.XXXXXX")" gpgv --keyring "$keys/release-public.gpg" "${signed_files[@]}") \
        >/dev/null 2>&1 || fail "gpgv with the public key alone rejects apt/${signed%% *}"
done
[ "$(gpg --show-keys --with-colons "$out/one-signed/apt/varnelhash.gpg" | grep '^fpr:' | head -n 1)" = \
  "$(gpg --show-keys --with-colons "$keys/release-public.gpg" | grep '^fpr:' | head -n 1)" ] ||
    fail "apt/varnelhash.gpg is not the release's public key"
pass "the repository's InRelease and Release.gpg verify with the public key alone (gpgv), and its keyring is that key"
"$py" "$root/tests/release/manifests.py" "$out/one-signed" "$download_url" "$one/CHANGELOG" "$maintainer" "$project_url" ||
    fail "the winget and Scoop manifests"
"$py" "$root/tests/release/manifests.py" "$out/one-addressed" "$addressed_url" "$one/CHANGELOG" "$maintainer" "$project_url" ||
    fail "the winget and Scoop manifests of the unsigned release with a download address"
pass "the winget manifests (1.10.0 fields only) and the Scoop manifest parse and agree with the MSI (its hash, its scope, its upgrade rules), the zip, the licence and their addresses, signed and unsigned"
bash "$root/tests/release/apt.bash" "$out/one-signed" "$one" "$keys/release-secret.asc" "$www" "$download_url" ||
    fail "installing from the APT repository"
# <<< package managers
