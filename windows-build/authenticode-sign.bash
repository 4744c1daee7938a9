#!/usr/bin/env bash
# Signs Windows files (.exe, .dll, .msi) in place with Authenticode, SHA-256,
# when the settings name a key; with none of them set it does nothing, so the
# builds call it unconditionally.
#
#   windows-build/authenticode-sign.bash FILE...
#   VARNEL_AUTHENTICODE_PKCS12          the PKCS#12 file: certificate chain and key
#   VARNEL_AUTHENTICODE_PASSWORD_FILE   the file holding its password
#   VARNEL_AUTHENTICODE_TIMESTAMP_URL   an RFC 3161 time-stamp server (no default;
#                                       its answer differs from run to run)
#   SOURCE_DATE_EPOCH                   the signing time written into the signature, or
#                                       the certificate's start when that is later (a
#                                       signature from before it would not verify)
#
# The password is read by osslsigncode from its file: it is never on a
# command line or in an environment.
set -euo pipefail
pkcs12=${VARNEL_AUTHENTICODE_PKCS12:-} password_file=${VARNEL_AUTHENTICODE_PASSWORD_FILE:-}
timestamp_url=${VARNEL_AUTHENTICODE_TIMESTAMP_URL:-}
# shellcheck source=../scripts/lib.bash
. "$(dirname "$0")/../scripts/lib.bash"
message_prefix authenticode-sign

if [ -z "$pkcs12" ] && [ -z "$password_file" ]; then
    [ -z "$timestamp_url" ] || die "VARNEL_AUTHENTICODE_TIMESTAMP_URL is set but no key is: set VARNEL_AUTHENTICODE_PKCS12 too"
    exit 0
fi
[ -n "$pkcs12" ] && [ -n "$password_file" ] ||
    die "Authenticode needs both VARNEL_AUTHENTICODE_PKCS12 and VARNEL_AUTHENTICODE_PASSWORD_FILE"
[ -r "$pkcs12" ] || die "cannot read the PKCS#12 file '$pkcs12'"
[ -r "$password_file" ] || die "cannot read the password file '$password_file'"
command -v osslsigncode >/dev/null || die "osslsigncode is missing: run scripts/deps.bash test"
time=()
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    # (the certificate read by openssl, which also takes the password from its file)
    start=$(openssl pkcs12 -in "$pkcs12" -passin "file:$password_file" -nokeys -clcerts 2>/dev/null |
        openssl x509 -noout -startdate 2>/dev/null | sed -n 's/^notBefore=//p')
    [ -n "$start" ] || die "cannot read the signing certificate's start from '$pkcs12'"
    start=$(date -u -d "$start" +%s)
    time=(-time "$((SOURCE_DATE_EPOCH > start ? SOURCE_DATE_EPOCH : start))")
fi
stamp=()
[ -z "$timestamp_url" ] || stamp=(-ts "$timestamp_url")

for file in "$@"; do
    signed="$file.signing"
    rm -f "$signed"
    # (osslsigncode's own messages name files, never the password)
    if ! osslsigncode sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 "${time[@]}" "${stamp[@]}" \
            -in "$file" -out "$signed" >"$signed.log" 2>&1; then
        cat "$signed.log" >&2
        rm -f "$signed" "$signed.log"
        die "could not sign '$file'"
    fi
    rm -f "$signed.log"
    # The signed copy takes the place and the time of the original.
    touch -r "$file" "$signed"
    mv -f "$signed" "$file"
    echo "authenticode-sign: signed $(basename "$file")"
done
