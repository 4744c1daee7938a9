#!/usr/bin/env bash
# VERIFY.txt followed as a user follows it, for each of the first clone's
# releases (the CTest test release.verify, on what make.bash made): its
# download and Linux commands run as written, its Windows step read, and
# one changed byte in any file makes them fail.
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
load_fixture "${1:-}"

grep -q "no VARNEL_SIGNING_KEY: no .*apt/" "$out/one-unsigned.log" &&
    grep -q "no VARNEL_DOWNLOAD_URL: no winget/, scoop/" "$out/one-unsigned.log" ||
    fail "the unsigned release without an address does not say it has no APT repository and no manifests"
serve
for kind in unsigned signed addressed; do
    folder="$out/one-$kind"
    # (SHA256SUMS lists every file but itself and its signature, SHA512SUMS.sri every other)
    [ "$(cut -d' ' -f3- "$folder/SHA256SUMS" | LC_ALL=C sort)" = "$(files_in "$folder" | grep -vx 'SHA256SUMS\(\.asc\)\?')" ] &&
        [ "$(cut -d' ' -f3- "$folder/SHA512SUMS.sri")" = "$(cut -d' ' -f3- "$folder/SHA256SUMS" | grep -vx SHA512SUMS.sri)" ] ||
        fail "$kind: SHA256SUMS or SHA512SUMS.sri does not list every file"
    follow text "$folder" | cmp -s - "$folder/VERIFY.txt" || fail "$kind: VERIFY.txt is not what its steps render"

    # Downloaded into an empty folder, then its Linux commands, as written. A
    # release that names no address has no download commands: its VERIFY.txt
    # asks for its files as they were found.
    user="$scratch/$kind/varnelhash-$version"
    mkdir -p "$user"
    follow commands "$folder" download >"$scratch/download" || fail "$kind: release/verify.py cannot give its steps"
    if [ -s "$scratch/download" ]; then
        follow run "$folder" "$scratch/download" "$user" "$scratch/download.log" ||
            { cat "$scratch/download.log" >&2; fail "$kind: VERIFY.txt's download commands as written"; }
    else
        cp -R "$folder/." "$user/"
    fi
    diff -r "$folder" "$user" >&2 || fail "$kind: VERIFY.txt's download commands do not fetch the release whole"
    follow commands "$folder" >"$scratch/commands-$kind"
    log="$scratch/verify-$kind.log"
    follow run "$folder" "$scratch/commands-$kind" "$user" "$log" ||
        { cat "$log" >&2; fail "$kind: VERIFY.txt's commands as written, or what they print"; }
    diff -r "$folder" "$user" >&2 || fail "$kind: VERIFY.txt's commands leave the folder other than the release"

    # The Windows step hashes as SHA256SUMS does (SHA-256, which its
    # sha256sum -c holds; Get-FileHash's own unless it names another).
    ! follow commands "$folder" windows | grep 'Get-FileHash' | grep -v 'Get-FileHash\( -Algorithm SHA256\)\?\( [^-]\|$\)' ||
        fail "$kind: VERIFY.txt's Windows step hashes with another algorithm than SHA256SUMS' SHA-256"
done
pass "each release holds its files; VERIFY.txt's download commands fetch it whole into an empty folder, and its Linux commands, run there as written, pass, print what it says and leave the folder the release; its Windows step hashes as SHA256SUMS does"

# One changed byte in each file (in a copy, changed back after): the
# commands fail; with a file missing, the SHA512SUMS.sri command alone too.
tampered="$scratch/signed/varnelhash-$version"
again() { rm -rf "$tampered-check" && follow run "$out/one-signed" "$1" "$tampered" "$scratch/again.log" 2>/dev/null; }
for name in $(files_in "$tampered"); do
    flip "$tampered/$name"
    ! again "$scratch/commands-signed" || fail "VERIFY.txt's commands pass with a changed $name"
    flip "$tampered/$name"
done
grep SHA512SUMS.sri "$scratch/commands-signed" | grep -v '^sha256sum' >"$scratch/commands-sri" || true
[ "$(wc -l <"$scratch/commands-sri")" = 1 ] || fail "VERIFY.txt has no one SHA512SUMS.sri command: $(cat "$scratch/commands-sri")"
again "$scratch/commands-sri" || fail "VERIFY.txt's SHA512SUMS.sri command fails on the release"
rm "$tampered/$(named "$out/one-signed" msi x64)"
! again "$scratch/commands-sri" || fail "VERIFY.txt's SHA512SUMS.sri command passes with the MSI missing"
pass "one changed byte in any file of the release makes VERIFY.txt's commands fail; a missing one its SHA512SUMS.sri command alone"
