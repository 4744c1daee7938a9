#!/usr/bin/env bash
# The same release wherever and whenever it is made (the CTest test
# release.reproducible, on what make.bash made). The second clone's signed
# and addressed releases were made by their VERIFY.txt's rebuild step, so
# their being the first's byte for byte holds that the step names every
# setting that reaches what ships.
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
load_fixture "${1:-}"

password=$(cat "$keys/password")
for folder in "$out"/one-{unsigned,signed,addressed} "$out/two "{unsigned,signed,addressed}; do
    ! grep -qF "$password" "$folder.log" || fail "the release's output shows the Authenticode password ($folder.log)"
    ! grep -rqF "$password" "$folder/" || fail "the release folder $folder holds the Authenticode password"
done
pass "no release's output or folder holds the Authenticode password"

# Each pair compared whole, so one that differs hides no other (the second
# unsigned one's DLL is the libcrypto built again, nine days ahead).
status=0
for kind in unsigned signed addressed; do
    if ! diff -rq "$out/one-$kind" "$out/two $kind" >&2; then
        diffoscope "$out/one-$kind" "$out/two $kind" >&2 || true
        echo "release: FAILED: the second clone's $kind release is not the first's byte for byte" >&2
        status=1
    fi
done
[ "$status" = 0 ] || exit 1
pass "both clones give the same folders byte for byte: unsigned, signed with the same keys, and unsigned with a download address"

# The signed release rebuilt without its keys, as its VERIFY.txt's rebuild
# step goes on: the files that hold no signature are the rebuild's, and so
# are the .exe and the DLL once osslsigncode takes their signatures off. The
# keyless rebuild: the addressed one's (the same project and maintainer; its
# other download address is in none of those files), in the signed
# release's place beside a copy of it, after VERIFY.txt's Linux commands.
user="$scratch/signed/varnelhash-$version"
mkdir -p "$user" && cp -r "$out/one-signed/." "$user/" && ln -s "$out/two addressed" "$user-rebuilt"
follow commands "$out/one-signed" >"$scratch/checks" || fail "release/verify.py cannot give the signed release's steps"
follow commands "$out/one-signed" rebuild | sed '1,/\/release\/release\.bash /d' >"$scratch/keyless"
cat "$scratch/checks" "$scratch/keyless" >"$scratch/commands"
follow run "$out/one-signed" "$scratch/commands" "$user" "$scratch/keyless.log" ||
    { cat "$scratch/keyless.log" >&2; fail "the signed VERIFY.txt's keyless comparison, as written"; }
[ "$(grep -cx same "$scratch/keyless.log")" = 4 ] || { cat "$scratch/keyless.log" >&2; fail "the signed VERIFY.txt's keyless comparison does not print same for each"; }
pass "the signed release's VERIFY.txt, against a rebuild without keys: the files with no signature, and the .exe and the DLL with theirs taken off, are the rebuild's"
