#!/usr/bin/env bash
# VERIFY.txt followed as a user follows it (the CTest test release.verify, on
# what tests/release/make.bash made):
#   - each release holds the files it should; VERIFY.txt says whether it is
#     signed, numbers its steps in order and refers to the steps it means;
#   - its Linux commands, run as written in a folder holding only the
#     release's files with an empty home (the throwaway CA where the
#     system's CAs are, for the signed one), pass and print what it says;
#     against the system's own CAs the throwaway signatures do not verify;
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
grep -q "UNSIGNED" "$out/one-unsigned/VERIFY.txt" || fail "the unsigned release's VERIFY.txt does not say it is unsigned"
grep -q "^OpenPGP signature of SHA256SUMS: yes" "$out/one-signed/VERIFY.txt" || fail "the signed VERIFY.txt does not say it is signed"
! grep -q "UNSIGNED" "$out/one-signed/VERIFY.txt" || fail "the signed release's VERIFY.txt says it is unsigned"
grep -q "no VARNEL_SIGNING_KEY: no .*apt/" "$out/one-unsigned.log" &&
    grep -q "no VARNEL_DOWNLOAD_URL: no winget/, scoop/" "$out/one-unsigned.log" ||
    fail "the unsigned release without an address does not say it has no APT repository and no manifests"
grep -Eq "^[0-9]+\. The APT repository" "$out/one-signed/VERIFY.txt" || fail "the signed VERIFY.txt does not say how the APT repository is signed"
# VERIFY.txt is its steps as data (release/verify.py steps, from the
# release's record), which the check follows below: the shipped text is what
# they render, and their numbers run in order. (That every step the text
# refers to by number is the one it means, for every combination of
# settings: tooling.release.verify.)
for kind in unsigned signed addressed; do
    folder="$out/one-$kind"
    "$py" -m release.verify steps --record "$folder/RELEASE.json" --folder "$folder" >"$scratch/steps-$kind.json" ||
        fail "$kind: release/verify.py cannot give the steps of its record"
    "$py" -m release.verify render "$scratch/VERIFY-$kind.txt" --record "$folder/RELEASE.json" --folder "$folder" &&
        cmp -s "$scratch/VERIFY-$kind.txt" "$folder/VERIFY.txt" || fail "$kind: VERIFY.txt is not what its steps render"
    "$py" "$root/tests/release/follow.py" numbers "$scratch/steps-$kind.json" || fail "$kind: VERIFY.txt's steps are not numbered in order"
done
pass "each release holds the files it should, and VERIFY.txt says whether it is signed and numbers its steps in order"

# VERIFY.txt as a user follows it: its Linux commands, as written, in order,
# in a folder holding only the release's files, with an empty home; for a
# signed release, with the throwaway CA where a user's system keeps the CAs
# it trusts (bound over /etc/ssl/certs/ca-certificates.crt in a mount
# namespace of the command's own, which ends with it).
fingerprint=$(key_fingerprint "$keys/release-public.gpg")
[ -n "$fingerprint" ] || fail "no fingerprint for the throwaway key"
system_cas=/etc/ssl/certs/ca-certificates.crt
[ -f "$system_cas" ] || fail "no $system_cas: install ca-certificates (scripts/deps.bash test)"
system_cas_sum=$(sha256sum <"$system_cas")
# The namespace is private, so the bind reaches no mount outside it; that
# needs / to be a mount point, as a system's is. In a chroot whose root is
# not one (a plain debootstrap or pbuilder chroot) unshare cannot make it
# private ("cannot change root filesystem propagation"), and a bind there
# could reach the host's mounts: there no namespace is made, and the
# commands, as written but for their -CAfile, name a copy of the system's CAs
# with the throwaway CA added.
namespace=(unshare --mount --propagation private)
[ "$(id -u)" = 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
"${namespace[@]}" true 2>/dev/null || namespace=()
run_verify() { # commands file, folder of files, [CA]: the log in $scratch/verify-run.log
    local commands=$1 copy="$scratch/downloads" ca=${3:-} home line run
    rm -rf "$copy" && mkdir -p "$copy" && cp -r "$2"/* "$copy/"
    home=$(mktemp -d "$scratch/home.XXXXXX")
    [ -z "$ca" ] || [ "${#namespace[@]}" -gt 0 ] || cat "$system_cas" "$ca" >"$scratch/cas.pem"
    : >"$scratch/verify-run.log"
    while IFS= read -r line; do
        printf '$ %s\n' "$line" >>"$scratch/verify-run.log"
        if [ -z "$ca" ] || [ "${#namespace[@]}" = 0 ]; then
            run=${ca:+${line//"-CAfile $system_cas"/"-CAfile $scratch/cas.pem"}}
            (cd "$copy" && env -i PATH=/usr/bin:/bin HOME="$home" LC_ALL=C.UTF-8 bash -c "${run:-$line}")
        else
            (cd "$copy" && "${namespace[@]}" -- /bin/sh -c 'mount --bind "$1" "$2" || exit 99
                shift 2
                exec "$@"' sh "$ca" "$system_cas" env -i PATH=/usr/bin:/bin HOME="$home" LC_ALL=C.UTF-8 bash -c "$line")
        fi >>"$scratch/verify-run.log" 2>&1 </dev/null || return 1
    done <"$commands"
}
for kind in unsigned signed addressed; do
    folder="$out/one-$kind"
    "$py" "$root/tests/release/follow.py" commands "$scratch/steps-$kind.json" >"$scratch/commands-$kind"
    ca=
    [ "$kind" != signed ] || ca="$keys/ca.pem"
    run_verify "$scratch/commands-$kind" "$folder" ${ca:+"$ca"} || { cat "$scratch/verify-run.log" >&2; fail "$kind: VERIFY.txt's commands as written"; }
    log="$scratch/verify-run.log"
    "$py" "$root/tests/release/follow.py" judge "$scratch/steps-$kind.json" "$log" && [ "$(grep -c ': OK$' "$log")" = "$(wc -l <"$folder/SHA256SUMS")" ] ||
        { cat "$log" >&2; fail "$kind: VERIFY.txt's commands do not print what its steps say"; }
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
    "$py" "$root/tests/release/follow.py" windows "$scratch/steps-$kind.json" | grep 'Get-FileHash' >"$scratch/windows-hashes" ||
        fail "$kind: VERIFY.txt's Windows step has no Get-FileHash"
    grep -v 'Get-FileHash\( -Algorithm SHA256\)\?\( [^-]\|$\)' "$scratch/windows-hashes" >"$scratch/hashes" &&
        fail "$kind: VERIFY.txt's Windows step hashes with another algorithm than SHA256SUMS' SHA-256: $(cat "$scratch/hashes")"
    # Every release file it names (but what a rebuild makes) is in the
    # folder (OpenSSL's tarball is the archive's); every Windows file, in the zip.
    # (the files its prose names too, which no command does: the text)
    sed '/^Rebuilding this release$/q' "$folder/VERIFY.txt" >"$scratch/checking.txt"
    { "$py" "$root/tests/release/follow.py" names "$scratch/steps-$kind.json" &&
        grep -oE '[A-Za-z0-9_.+~-]+\.(tar\.gz|deb|zip|msi|spdx\.json|asc|sri|exe|dll)\b|SHA256SUMS' "$scratch/checking.txt"; } |
        sort -u >"$scratch/names"
    while IFS= read -r name; do
        case $name in
            *.exe | *.dll) unzip -l "$folder/$(named "$folder" zip x64)" | grep "/$name\$" >/dev/null ||
                fail "$kind: VERIFY.txt names $name, which the zip does not hold" ;;
            openssl_*) ;; # (OpenSSL's tarball is the archive's)
            *) [ -f "$folder/$name" ] || fail "$kind: VERIFY.txt names $name, which the release does not hold" ;;
        esac
    done <"$scratch/names"
    # The Windows part's SHA-256 of the files inside, as the zip's are.
    for name in VarnelSha512.exe libcrypto-3-x64.dll; do
        archive=$(named "$folder" zip x64)
        sum=$(unzip -p "$folder/$archive" "${archive%.zip}/$name" | sha256sum | cut -d' ' -f1 | tr a-f A-F)
        grep -qx " *$sum  $name" "$folder/VERIFY.txt" || fail "$kind: VERIFY.txt does not give $name's SHA-256 $sum"
    done
done
[ "$(sha256sum <"$system_cas")" = "$system_cas_sum" ] || fail "$system_cas changed while VERIFY.txt's commands ran"
# (without the throwaway CA where the system's are, the signatures do not verify)
grep osslsigncode "$scratch/commands-signed" >"$scratch/commands-authenticode" || true # (none: the count below says so)
[ "$(wc -l <"$scratch/commands-authenticode")" = 3 ] && ! grep -v -- "-CAfile $system_cas " "$scratch/commands-authenticode" ||
    fail "the signed VERIFY.txt's Authenticode commands do not all verify against $system_cas: $(cat "$scratch/commands-authenticode")"
(grep -v osslsigncode "$scratch/commands-signed"; head -n 1 "$scratch/commands-authenticode") >"$scratch/commands-system"
! run_verify "$scratch/commands-system" "$out/one-signed" || fail "the throwaway CA's signature verifies with the system's own CAs"
pass "VERIFY.txt's Linux commands, run as written in a folder holding only the release (the Authenticode ones against the system's CAs, the throwaway CA put there), pass and print what it says; every file it names is there; Get-FileHash hashes as SHA256SUMS does"
# A file missing: the commands fail, the SHA512SUMS.sri one on its own too.
rm -rf "$scratch/missing" && cp -r "$out/one-signed" "$scratch/missing" && rm "$scratch/missing/$(named "$out/one-signed" msi x64)"
! run_verify "$scratch/commands-signed" "$scratch/missing" "$keys/ca.pem" || fail "VERIFY.txt's commands pass with the MSI missing"
grep SHA512SUMS.sri "$scratch/commands-signed" | grep -v '^sha256sum' >"$scratch/commands-sri" || true # (none: the count below says so)
[ "$(wc -l <"$scratch/commands-sri")" = 1 ] || fail "VERIFY.txt has no one SHA512SUMS.sri command: $(cat "$scratch/commands-sri")"
! run_verify "$scratch/commands-sri" "$scratch/missing" || fail "VERIFY.txt's SHA512SUMS.sri command passes with the MSI missing"
pass "with a file missing, VERIFY.txt's commands fail, its SHA512SUMS.sri command on its own too"

# One changed byte in each file (in one copy, changed back after): the
# commands fail.
tampered="$scratch/tampered"
cp -r "$out/one-signed" "$tampered"
for name in $(files_in "$tampered"); do
    flip "$tampered/$name"
    ! run_verify "$scratch/commands-signed" "$tampered" "$keys/ca.pem" || fail "VERIFY.txt's commands pass with a changed $name"
    flip "$tampered/$name"
done
pass "one changed byte in any file of the release makes VERIFY.txt's commands fail"
