#!/usr/bin/env bash
# The release's sums and signatures (the CTest test release.sums, on what
# tests/release/make.bash made):
#   - no release's output or file holds the Authenticode password;
#   - sha256sum -c passes, and SHA256SUMS names every file (verdicts.py);
#     each sha512- line is sha512sum's and hashlib's; RELEASE.json lists every
#     file with its sums, architecture and address (record_values.py);
#   - the OpenPGP signature verifies with the shipped key alone (gpgv), whose
#     fingerprint VERIFY.txt and the output give; the APT repository's
#     InRelease and Release.gpg too, and its keyring is that key;
#   - the .exe, the DLL (out of the zip) and the MSI verify with the CA
#     (osslsigncode) as of their signing time; the unsigned release's do not;
#   - one changed byte in any file makes the check that covers it fail.
#
#   tests/release/sums.bash FIXTURE
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
load_fixture "${1:-}"

no_password "$out/one-unsigned" "$out/one-signed" "$out/one-addressed"
pass "no release's output or folder holds the Authenticode password (the second clone's: release.reproducible)"

for kind in unsigned signed addressed; do
    folder="$out/one-$kind"
    check_sha256 "$folder" || fail "$kind: sha256sum -c SHA256SUMS, and its names"
    check_sri "$folder" || fail "$kind: the SHA512SUMS.sri lines are not sha512sum's and hashlib's"
    pass "$kind: sha256sum -c passes and SHA256SUMS lists every file; every sha512- line is sha512sum's and hashlib's"
    address=
    [ "$kind" != signed ] || address=$download_url
    [ "$kind" != addressed ] || address=$addressed_url
    "$py" "$root/tests/release/record_values.py" "$folder" "$version" "$(git -C "$one" rev-parse HEAD)" "$epoch" \
        "$cached_source" "$address" || fail "$kind: RELEASE.json is not the folder's record"
    pass "$kind: RELEASE.json lists every file with its kind, architecture, address and sums, and the version, commit, time and OpenSSL source"
done
check_pgp "$out/one-signed" || fail "gpgv with the public key alone rejects SHA256SUMS.asc"
pass "the OpenPGP signature of SHA256SUMS verifies with the public key alone (gpgv)"

# The OpenPGP key ships, and its fingerprint, as gpg gives it for the
# throwaway key, stands in VERIFY.txt and in the release's output.
fingerprint=$(key_fingerprint "$keys/release-public.gpg")
[ -n "$fingerprint" ] || fail "no fingerprint for the throwaway key"
shipped_fingerprint=$(key_fingerprint "$out/one-signed/$(named "$out/one-signed" "openpgp key")")
[ "$shipped_fingerprint" = "$fingerprint" ] || fail "the shipped key is '$shipped_fingerprint', not the signing key $fingerprint"
# (VERIFY.txt's, from its steps: the fingerprint its gpg command shows)
steps_of "$out/one-signed" "$scratch/steps.json" &&
    [ "$("$py" -c 'import json, sys; print(*(c["prints"]["contains"] for s in json.load(sys.stdin) for c in s["commands"] if c["command"].startswith("gpg --show-keys")))' <"$scratch/steps.json")" = "$fingerprint" ] ||
    fail "VERIFY.txt does not give the key's fingerprint $fingerprint"
grep -q "$fingerprint" "$out/one-signed.log" || fail "the release's output does not give the key's fingerprint"
pass "the signed release ships its OpenPGP key; VERIFY.txt and the output give its fingerprint"

# >>> package managers: VERIFY.txt's commands for the repository's
# signatures, with the public key alone; the keyring it ships is that key.
for signed in "dists/stable/InRelease" "dists/stable/Release.gpg dists/stable/Release"; do
    read -r -a signed_files <<<"$signed"
    (cd "$out/one-signed/apt" && GNUPGHOME="$(mktemp -d "$scratch/gpgv.XXXXXX")" gpgv --keyring "$keys/release-public.gpg" "${signed_files[@]}") \
        >/dev/null 2>&1 || fail "gpgv with the public key alone rejects apt/${signed%% *}"
done
[ "$(key_fingerprint "$out/one-signed/apt/varnelhash.gpg")" = "$fingerprint" ] ||
    fail "apt/varnelhash.gpg is not the release's public key"
pass "the repository's InRelease and Release.gpg verify with the public key alone (gpgv), and its keyring is that key"
# <<< package managers

# Authenticode: the MSI, and what the zip holds.
for kind in unsigned signed; do
    unzip_pe "$out/one-$kind/$(named "$out/one-$kind" zip x64)" "$scratch/pe-$kind"
    [ -f "$scratch/pe-$kind/VarnelSha512.exe" ] && ls "$scratch/pe-$kind"/libcrypto-*.dll >/dev/null ||
        fail "the $kind zip holds no VarnelSha512.exe or no libcrypto DLL"
done
for file in "$scratch/pe-signed"/* "$out/one-signed/$(named "$out/one-signed" msi x64)"; do
    authenticode "$file" || { cat "$scratch/verify.log" >&2; fail "osslsigncode verify with the CA rejects $(basename "$file")"; }
done
for file in "$scratch/pe-unsigned"/* "$out/one-unsigned/$(named "$out/one-unsigned" msi x64)"; do
    ! authenticode "$file" || fail "the unsigned release's $(basename "$file") verifies as signed"
done
pass "the .exe and the DLL out of the zip and the MSI verify with the CA as of their signing time, the later of the commit's and the certificate's start; the unsigned release's do not"

# One changed byte in each file (in one copy, changed back after): the
# check that covers it fails.
tampered="$scratch/tampered"
cp -r "$out/one-signed" "$tampered"
for name in $(files_in "$tampered"); do
    flip "$tampered/$name"
    case "$name" in
        SHA256SUMS.asc | SHA256SUMS) ! check_pgp "$tampered" || fail "gpgv accepts a changed $name" ;;
        SHA512SUMS.sri) ! check_sri "$tampered" || fail "the SHA512SUMS.sri check accepts a changed $name" ;;
        *)
            ! check_sha256 "$tampered" || fail "sha256sum -c accepts a changed $name"
            ! check_sri "$tampered" || fail "the SHA512SUMS.sri check accepts a changed $name"
            ;;
    esac
    flip "$tampered/$name"
done
for file in "$scratch/pe-signed"/* "$out/one-signed/$(named "$out/one-signed" msi x64)"; do
    cp "$file" "$scratch/changed"
    flip "$scratch/changed"
    ! authenticode "$scratch/changed" || fail "osslsigncode verify accepts a changed $(basename "$file")"
done
pass "one changed byte in any file of the release makes its sums' or its signature's check fail; in the .exe, the DLL or the MSI, osslsigncode's"
