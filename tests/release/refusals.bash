#!/usr/bin/env bash
# What release/release.bash refuses before anything is built, saying why,
# and leaving no files (the CTest test release.refusals; it needs no
# fixture, and runs while that is made); and what the settings record of a
# key: whether it needs a passphrase.
#
#   tests/release/refusals.bash   (needs what scripts/deps.bash test installs)
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
tree="$scratch/one/varnelhash"
copy_tree "$tree"
keys="$scratch/keys"
bash "$root/release/test-keys.bash" "$keys" >/dev/null || fail "release/test-keys.bash"
# A key that needs a passphrase (and the file of it), and a file of two keys.
export GNUPGHOME="$scratch/gnupg"
mkdir -m 700 "$GNUPGHOME"
for name in one two; do
    gpg --batch --quiet --passphrase secret --quick-gen-key "$name <$name@example.invalid>" ed25519 sign never
done
gpg --batch --quiet --pinentry-mode loopback --passphrase secret --armor --export-secret-keys one >"$scratch/protected.asc"
gpg --batch --quiet --pinentry-mode loopback --passphrase secret --armor --export-secret-keys >"$scratch/two.asc"
gpgconf --kill gpg-agent
unset GNUPGHOME
echo secret >"$scratch/passphrase" && echo wrong >"$scratch/wrong"

refuses() { # what, clone, expected message, then settings
    local what=$1 clone=$2 expected=$3 status=0
    shift 3
    (cd "$clone" && env "${unset_settings[@]}" "$@" bash release/release.bash "$scratch/refused") >"$scratch/refused.log" 2>&1 || status=$?
    [ "$status" != 0 ] || fail "the release did not refuse $what"
    grep -q "$expected" "$scratch/refused.log" || { cat "$scratch/refused.log" >&2; fail "refusing $what, it did not say '$expected'"; }
    [ ! -d "$scratch/refused" ] || [ -z "$(ls -A "$scratch/refused")" ] || fail "refusing $what, it left files"
    pass "it refuses $what"
}
echo "# a change" >>"$tree/README.md"
refuses "a tree with unstaged changes" "$tree" "uncommitted changes"
git -C "$tree" add README.md
refuses "a tree with staged changes" "$tree" "uncommitted changes"
git -C "$tree" reset --quiet --hard
mkdir -p "$scratch/full" && touch "$scratch/full/something"
(cd "$tree" && bash release/release.bash "$scratch/full") >"$scratch/full.log" 2>&1 && fail "the release wrote into a folder that is not empty"
grep -q "is not empty" "$scratch/full.log" || fail "refusing a full folder, it said: $(cat "$scratch/full.log")"
[ "$(ls -A "$scratch/full")" = something ] || fail "refusing a full folder, it changed it"
pass "it refuses a folder that is not empty, and leaves it alone"
other="$scratch/other-version"
git clone --quiet "$tree" "$other"
"$py" "$root/tests/support/version.py" set "$other" 99.0.0 || fail "cannot set the version of $other"
commit_all "$other" "a version without its changelog entry"
refuses "a version that the CHANGELOG's top entry does not name" "$other" "top CHANGELOG entry"
# A malformed setting, refused before anything is built, saying the form it needs.
download_url=http://127.0.0.1:8000/
while IFS='|' read -r what expected setting more; do
    refuses "$what" "$tree" "$expected" "$setting" ${more:+"$more"}
done <<CASES
half the Authenticode settings|needs both|VARNEL_AUTHENTICODE_PKCS12=$keys/signer.p12
a download address that does not end in /|address ending in /|VARNEL_DOWNLOAD_URL=${download_url%/}
a download address that is not http(s)|is no http:// or https:// address ending in /|VARNEL_DOWNLOAD_URL=ftp://example.invalid/
a download address with a blank|is no http:// or https:// address ending in /|VARNEL_DOWNLOAD_URL=https://example.invalid/a b/
a project address that is not http(s)|is no http:// or https:// address|VARNEL_PROJECT_URL=git://example.invalid/varnelhash.git
a project address with a quote|is no http:// or https:// address|VARNEL_PROJECT_URL=https://example.invalid/it's
a project address that a shell reads as two commands|is no http:// or https:// address|VARNEL_PROJECT_URL=https://example.invalid/r;touch${IFS}x
a download address that a shell reads as two commands|is no http:// or https:// address ending in /|VARNEL_DOWNLOAD_URL=https://example.invalid/r;touch${IFS}x;/
a download address with what a shell expands|is no http:// or https:// address ending in /|VARNEL_DOWNLOAD_URL=https://example.invalid/$(id)/
a maintainer without an address|is not of the form 'Name <address>'|VARNEL_MAINTAINER=Pat Packager
a maintainer that is an address alone|is not of the form 'Name <address>'|VARNEL_MAINTAINER=<pat@example.invalid>
a maintainer with a quote|is not of the form 'Name <address>'|VARNEL_MAINTAINER=Pat O'Brien <pat@example.invalid>
a maintainer whose address is no address|is not of the form 'Name <address>'|VARNEL_MAINTAINER=Pat Packager <pat>
an empty maintainer|is not of the form 'Name <address>'|VARNEL_MAINTAINER=
a maintainer of no kind the SPDX document knows|is neither person nor organization|VARNEL_MAINTAINER_KIND=company
a libcrypto from another OpenSSL source than VARNEL_OPENSSL_SOURCE|VARNEL_OPENSSL_SOURCE is|VARNEL_OPENSSL_SOURCE=3.5.0-0
a key that needs a passphrase, given none|needs a passphrase: give its file in VARNEL_SIGNING_PASSPHRASE_FILE|VARNEL_SIGNING_KEY=$scratch/protected.asc
a key given a wrong passphrase|cannot sign with the passphrase in VARNEL_SIGNING_PASSPHRASE_FILE|VARNEL_SIGNING_KEY=$scratch/protected.asc|VARNEL_SIGNING_PASSPHRASE_FILE=$scratch/wrong
a key file of two secret keys|must hold one secret key|VARNEL_SIGNING_KEY=$scratch/two.asc
CASES
# What the settings record of a key that needs a passphrase (RELEASE.json's
# openpgp.passphrase; release.values recomputes it for one that needs none).
work="$scratch/settings"
mkdir -p "$work"
(cd "$tree" && env "${unset_settings[@]}" GNUPGHOME="$work/gnupg" VARNEL_SIGNING_KEY="$scratch/protected.asc" \
    VARNEL_SIGNING_PASSPHRASE_FILE="$scratch/passphrase" PYTHONPATH=. "$py" -m release settings "$work") >/dev/null ||
    fail "the settings of a key that needs a passphrase refused"
GNUPGHOME="$work/gnupg" gpgconf --kill gpg-agent
[ "$("$py" -c 'import json, sys; print(json.load(open(sys.argv[1]))["key_protected"])' "$work/settings.json")" = True ] ||
    fail "the settings say of a key that needs a passphrase that it needs none"
pass "the settings say of a key that needs a passphrase that it does"
# The build refuses them as the release does.
while IFS='|' read -r what setting; do
    rm -rf "$scratch/configured"
    ! cmake -S "$tree" -B "$scratch/configured" -DBUILD_TESTING=OFF "-D$setting" >"$scratch/configure.log" 2>&1 ||
        fail "cmake configured with $what"
    # (cmake wraps its messages)
    tr -s ' \n' '  ' <"$scratch/configure.log" | grep "is not of the form 'Name <address>'\|is no http:// or https:// address" >/dev/null ||
        { cat "$scratch/configure.log" >&2; fail "refusing $what, cmake did not say the form it needs"; }
done <<'CASES'
a maintainer without an address|VARNEL_MAINTAINER=Pat Packager
a project address that is not http(s)|VARNEL_PROJECT_URL=git://example.invalid/varnelhash.git
CASES
rm -rf "$scratch/configured"
pass "cmake refuses a malformed maintainer or project address, as the release does"
