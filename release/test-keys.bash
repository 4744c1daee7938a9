#!/usr/bin/env bash
# Makes throwaway keys to try a release with (the release check uses them
# too): an OpenPGP signing key without a passphrase, and a CA of its own
# with a code-signing certificate it issued, as a PKCS#12 file and the file
# of its password. Nothing made here is fit to sign a real release: users
# trust none of it.
#
#   release/test-keys.bash FOLDER
#
# FOLDER (made when missing, and empty) then holds:
#   release-secret.asc   VARNEL_SIGNING_KEY
#   release-public.gpg   its public part
#   signer.p12           VARNEL_AUTHENTICODE_PKCS12
#   password             VARNEL_AUTHENTICODE_PASSWORD_FILE
#   ca.pem               the CA's certificate, which osslsigncode verifies with
#   signer.pem           the code-signing certificate
set -euo pipefail
# shellcheck source=../scripts/lib.bash
. "$(dirname "$0")/../scripts/lib.bash"
message_prefix release-test-keys
folder=${1:-}
if [ "$#" != 1 ] || [ -z "$folder" ]; then die "usage: release-test-keys FOLDER"; fi
mkdir -p "$folder" || die "cannot make the folder '$folder'"
[ -z "$(ls -A "$folder")" ] || die "the folder '$folder' is not empty"
folder=$(cd "$folder" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/varnel-keys.XXXXXX")
cleanup() {
    GNUPGHOME="$work/gnupg" gpgconf --kill gpg-agent 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
stop_on_signals
umask 077

export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key 'Throwaway release key <release@example.invalid>' \
    ed25519 sign never 2>/dev/null || die "gpg could not make the OpenPGP key"
gpg --batch --armor --export-secret-keys >"$folder/release-secret.asc"
gpg --batch --export >"$folder/release-public.gpg"

cd "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out "$folder/ca.pem" -days 3650 -subj "/CN=Throwaway CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null ||
    die "openssl could not make the CA"
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Throwaway code signing" 2>/dev/null ||
    die "openssl could not make the code-signing request"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
openssl x509 -req -in signer.csr -CA "$folder/ca.pem" -CAkey ca.key -CAserial "$work/ca.srl" -CAcreateserial -days 3650 -extfile signer.ext \
    -out "$folder/signer.pem" 2>/dev/null || die "openssl could not issue the code-signing certificate"
od -An -N12 -tx1 /dev/urandom | tr -d ' \n' >"$folder/password"
openssl pkcs12 -export -inkey signer.key -in "$folder/signer.pem" -certfile "$folder/ca.pem" \
    -passout "file:$folder/password" -out "$folder/signer.p12" || die "openssl could not write the PKCS#12 file"
chmod 644 "$folder/ca.pem" "$folder/signer.pem" "$folder/release-public.gpg"
printf 'release-test-keys: throwaway keys in %s\n' "$folder"
