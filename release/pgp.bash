#!/usr/bin/env bash
# Signs with the one OpenPGP secret key in GNUPGHOME at a given time, so the
# same key signs the same bytes alike (release make, release/apt.bash).
#
#   release/pgp.bash sign EPOCH MODE IN OUT     MODE detach (armoured) or clear
#   VARNEL_SIGNING_PASSPHRASE_FILE              the key's passphrase, when it has one
set -euo pipefail
# shellcheck source=../scripts/lib.bash
. "$(dirname "$0")/../scripts/lib.bash"
message_prefix release-pgp
[ -n "${GNUPGHOME:-}" ] || die "GNUPGHOME is not set"
[ "${1:-}" = sign ] && [ "$#" = 5 ] || die "usage: release-pgp sign EPOCH detach|clear IN OUT"
epoch=$2 mode=$3 input=$4 output=$5
case $mode in
    detach) how=(--armor --detach-sign) ;;
    clear) how=(--clearsign) ;;
    *) die "no signing mode '$mode'" ;;
esac
pass=()
[ -z "${VARNEL_SIGNING_PASSPHRASE_FILE:-}" ] || pass=(--pinentry-mode loopback --passphrase-file "$VARNEL_SIGNING_PASSPHRASE_FILE")
# At the epoch, or, for a key younger than that, when the key was made (gpg
# signs with no key from the future).
sign_time=$epoch
for made in $(gpg --batch --list-secret-keys --with-colons | awk -F: '$1 == "sec" || $1 == "ssb" { print $6 }'); do
    [ "$made" -le "$sign_time" ] || sign_time=$made
done
# gpg freezes its clock at the time given, but not when that is the clock's
# own second as it starts: then its clock runs on, and a signing slowed past
# the second's end takes the next one. So it starts only when the clock is in
# neither that second nor the one before it.
while [ "$EPOCHSECONDS" -ge $((sign_time - 1)) ] && [ "$EPOCHSECONDS" -le "$sign_time" ]; do
    sleep 0.1
done
gpg --batch --quiet "${pass[@]}" --faked-system-time "$sign_time!" --digest-algo SHA512 "${how[@]}" \
    --output "$output" "$input" || die "gpg could not sign $input"
