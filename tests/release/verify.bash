#!/usr/bin/env bash
# VERIFY.txt followed as a user follows it (the CTest test release.verify, on
# what tests/release/make.bash made):
#   - each release holds the files it should; VERIFY.txt says whether it is
#     signed, numbers its steps in order and refers to the steps it means;
#   - its download commands fetch the release whole into an empty folder
#     from where it is served on 127.0.0.1; its Linux commands, run there
#     as written with an empty home, on this system whose CAs do not hold
#     the throwaway CA, pass, print what it says and leave the folder the
#     release;
#   - every file it names is there, the zip's too; its Windows step hashes
#     with SHA256SUMS' algorithm, and gives the SHA-256 of the files inside;
#   - they fail when a file is missing (its SHA512SUMS.sri command on its own
#     too), and when one byte of any file changes.
#
#   tests/release/verify.bash FIXTURE
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
load_fixture "${1:-}"

top_names() { find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort; }
expected_names() { printf '%s\n' "${files[@]}" "$sbom" VERIFY.txt SHA256SUMS SHA512SUMS.sri RELEASE.json "$@" | LC_ALL=C sort; }
[ "$(top_names "$out/one-unsigned")" = "$(expected_names)" ] ||
    fail "the unsigned release holds: $(ls -A "$out/one-unsigned")"
[ "$(top_names "$out/one-signed")" = "$(expected_names SHA256SUMS.asc "$(named "$out/one-signed" "openpgp key")" apt scoop winget)" ] ||
    fail "the signed release holds: $(ls -A "$out/one-signed")"
[ "$(top_names "$out/one-addressed")" = "$(expected_names scoop winget)" ] ||
    fail "the unsigned release with a download address holds: $(ls -A "$out/one-addressed")"
grep -q "no VARNEL_SIGNING_KEY: no .*apt/" "$out/one-unsigned.log" &&
    grep -q "no VARNEL_DOWNLOAD_URL: no winget/, scoop/" "$out/one-unsigned.log" ||
    fail "the unsigned release without an address does not say it has no APT repository and no manifests"
# VERIFY.txt is its steps as data (release/verify.py steps, from the
# release's record), which the check follows below: the shipped text is what
# they render, and their numbers run in order. (That every step the text
# refers to by number is the one it means, for every combination of
# settings: tooling.release.verify.)
for kind in unsigned signed addressed; do
    folder="$out/one-$kind"
    steps_of "$folder" "$scratch/steps-$kind.json" ||
        fail "$kind: release/verify.py cannot give the steps of its record"
    "$py" -m release.verify render "$scratch/VERIFY-$kind.txt" --record "$folder/RELEASE.json" --folder "$folder" &&
        cmp -s "$scratch/VERIFY-$kind.txt" "$folder/VERIFY.txt" || fail "$kind: VERIFY.txt is not what its steps render"
    "$py" "$root/tests/release/follow.py" numbers "$scratch/steps-$kind.json" || fail "$kind: VERIFY.txt's steps are not numbered in order"
done
pass "each release holds the files it should, and VERIFY.txt says whether it is signed and numbers its steps in order"

# VERIFY.txt as a user follows it: the release downloaded from where it is
# published (the unsigned one, which names no address, from where it is
# served) by its download commands into an empty folder, then its Linux
# commands, as written, in order, in that folder, on this system as it is:
# its CA store does not hold the throwaway CA.
serve
fingerprint=$(key_fingerprint "$keys/release-public.gpg")
[ -n "$fingerprint" ] || fail "no fingerprint for the throwaway key"
system_cas=/etc/ssl/certs/ca-certificates.crt
! osslsigncode verify -CAfile "$system_cas" -in "$out/one-signed/$(named "$out/one-signed" msi x64)" >/dev/null 2>&1 ||
    fail "the throwaway CA's signature verifies with the system's own CAs ($system_cas)"
for kind in unsigned signed addressed; do
    folder="$out/one-$kind"
    user="$scratch/$kind/varnelhash-$version"
    mkdir -p "$user"
    "$py" "$root/tests/release/follow.py" commands "$scratch/steps-$kind.json" download |
        sed "s|URL/|http://127.0.0.1:$port/unsigned/$version/|g" >"$scratch/download-$kind"
    follow_in "$scratch/download-$kind" "$user" "$scratch/download.log" ||
        { cat "$scratch/download.log" >&2; fail "$kind: VERIFY.txt's download commands as written"; }
    diff -r "$folder" "$user" >&2 || fail "$kind: VERIFY.txt's download commands do not fetch the release whole"
    "$py" "$root/tests/release/follow.py" commands "$scratch/steps-$kind.json" >"$scratch/commands-$kind"
    log="$scratch/verify-$kind.log"
    follow_in "$scratch/commands-$kind" "$user" "$log" || { cat "$log" >&2; fail "$kind: VERIFY.txt's commands as written"; }
    "$py" "$root/tests/release/follow.py" judge "$scratch/steps-$kind.json" "$log" && [ "$(grep -c ': OK$' "$log")" = "$(wc -l <"$folder/SHA256SUMS")" ] ||
        { cat "$log" >&2; fail "$kind: VERIFY.txt's commands do not print what its steps say"; }
    diff -r "$folder" "$user" >&2 || fail "$kind: VERIFY.txt's commands leave the folder other than the release"
    if [ "$kind" = signed ]; then
        grep -q "Good signature" "$log" && grep -q "$fingerprint" "$log" && [ "$(grep -cx Succeeded "$log")" = 3 ] &&
            grep -qF "MsiDigitalSignatureEx stream doesn't exist" "$log" ||
            { cat "$log" >&2; fail "signed: the signature commands of VERIFY.txt do not print what it says"; }
    else
        ! grep -q "gpgv\|osslsigncode\|openssl" "$scratch/commands-$kind" || fail "the $kind VERIFY.txt asks for signatures"
    fi
    # The Windows step hashes with the algorithm SHA256SUMS holds (SHA-256:
    # 64 hex digits), which is Get-FileHash's own unless it names another.
    [ "$(cut -d' ' -f1 "$folder/SHA256SUMS" | awk '{ print length($0) }' | sort -u)" = 64 ] ||
        fail "$kind: SHA256SUMS holds no SHA-256 sums"
    "$py" "$root/tests/release/follow.py" windows "$scratch/steps-$kind.json" | grep 'Get-FileHash' >"$scratch/windows-hashes" ||
        fail "$kind: VERIFY.txt's Windows step has no Get-FileHash"
    grep -v 'Get-FileHash\( -Algorithm SHA256\)\?\( [^-]\|$\)' "$scratch/windows-hashes" >"$scratch/hashes" &&
        fail "$kind: VERIFY.txt's Windows step hashes with another algorithm than SHA256SUMS' SHA-256: $(cat "$scratch/hashes")"
    # Every release file its commands name (but what a rebuild makes) is in
    # the folder; every Windows file, in the zip.
    "$py" "$root/tests/release/follow.py" names "$scratch/steps-$kind.json" >"$scratch/names"
    while IFS= read -r name; do
        case $name in
            *.exe | *.dll) unzip -l "$folder/$(named "$folder" zip x64)" | grep "/$name\$" >/dev/null ||
                fail "$kind: VERIFY.txt names $name, which the zip does not hold" ;;
            *) [ -f "$folder/$name" ] || fail "$kind: VERIFY.txt names $name, which the release does not hold" ;;
        esac
    done <"$scratch/names"
    # The Windows part's SHA-256 of the files inside, as the zip's are.
    "$py" "$root/tests/release/follow.py" inside "$scratch/steps-$kind.json" >"$scratch/inside"
    for name in VarnelSha512.exe libcrypto-3-x64.dll; do
        archive=$(named "$folder" zip x64)
        sum=$(unzip -p "$folder/$archive" "${archive%.zip}/$name" | sha256sum | cut -d' ' -f1 | tr a-f A-F)
        grep -qxF "$sum  $name" "$scratch/inside" || fail "$kind: VERIFY.txt does not give $name's SHA-256 $sum"
    done
done
pass "VERIFY.txt's download commands fetch each release whole into an empty folder, and its Linux commands, run there as written on a system whose CAs do not hold the throwaway CA, pass, print what it says and leave the folder the release; every file it names is there; Get-FileHash hashes as SHA256SUMS does"
# Run once more on a copy, from a clean start beside it.
again() { # release copy, commands file
    rm -rf "$1-check"
    follow_in "$2" "$1" "$scratch/again.log"
}
# A file missing: the commands fail, the SHA512SUMS.sri one on its own too.
missing="$scratch/missing/varnelhash-$version"
mkdir -p "$(dirname "$missing")" && cp -r "$scratch/signed/varnelhash-$version" "$missing" &&
    rm "$missing/$(named "$out/one-signed" msi x64)"
grep SHA512SUMS.sri "$scratch/commands-signed" | grep -v '^sha256sum' >"$scratch/commands-sri" || true # (none: the count below says so)
[ "$(wc -l <"$scratch/commands-sri")" = 1 ] || fail "VERIFY.txt has no one SHA512SUMS.sri command: $(cat "$scratch/commands-sri")"
! again "$missing" "$scratch/commands-sri" || fail "VERIFY.txt's SHA512SUMS.sri command passes with the MSI missing"
pass "with a file missing, VERIFY.txt's commands fail, its SHA512SUMS.sri command on its own too"

# One changed byte in each file (in one copy, changed back after): the
# commands fail.
tampered="$scratch/tampered/varnelhash-$version"
mkdir -p "$(dirname "$tampered")" && cp -r "$scratch/signed/varnelhash-$version" "$tampered"
for name in $(files_in "$tampered"); do
    flip "$tampered/$name"
    ! again "$tampered" "$scratch/commands-signed" || fail "VERIFY.txt's commands pass with a changed $name"
    flip "$tampered/$name"
done
pass "one changed byte in any file of the release makes VERIFY.txt's commands fail"
