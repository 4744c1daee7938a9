#!/usr/bin/env bash
# The same release wherever and whenever it is made (the CTest test
# release.reproducible, on what tests/release/make.bash made):
#   - no output or folder of the second clone's releases holds the
#     Authenticode password (the first clone's: release.sums);
#   - the Windows libcrypto built again, nine days ahead in another cache
#     folder, is the cached one byte for byte;
#   - the two clones give the same folders byte for byte, unsigned, signed
#     with the same keys, and unsigned with a download address;
#   - VERIFY.txt's rebuild step, by which the second clone's were made, names
#     every setting each release was made with, and no other;
#   - the signed one's keyless comparison, as written, against a rebuild
#     without keys: the unsigned files and the .exe and DLL unsigned again.
#
#   tests/release/reproducible.bash FIXTURE
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
load_fixture "${1:-}"

no_password "$out/two unsigned" "$out/two signed" "$out/two addressed"
pass "no output or folder of the second clone's releases holds the Authenticode password"

if ! cmp -s "$cache_one/openssl-mingw64/bin/libcrypto-3-x64.dll" "$cache_two/openssl-mingw64/bin/libcrypto-3-x64.dll"; then
    diffoscope "$cache_one/openssl-mingw64/bin/libcrypto-3-x64.dll" "$cache_two/openssl-mingw64/bin/libcrypto-3-x64.dll" >&2 || true
    fail "the Windows libcrypto built again, nine days ahead in another folder, is not the cached one"
fi
pass "the Windows libcrypto built again, nine days ahead in another folder, is the cached one byte for byte"

# Each pair compared whole, so one that differs hides no other.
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

# Every setting each was made with, and no other, as the shell reads the step.
# (the unsigned one names no repository: its rebuild step clones none, and
# runs no release.bash)
! rebuild_settings "$out/one-unsigned" release/release.bash 2>/dev/null || fail "the unsigned VERIFY.txt rebuilds from a repository it does not name"
for kind in signed addressed; do
    written=$(rebuild_settings "$out/one-$kind" release/release.bash) || fail "the $kind VERIFY.txt has no one rebuild command"
    given=("VARNEL_OPENSSL_SOURCE=$cached_source"
           "VARNEL_DOWNLOAD_URL=$([ "$kind" = signed ] && echo "$download_url" || echo "$addressed_url")"
           "VARNEL_MAINTAINER=$maintainer" "VARNEL_PROJECT_URL=$project_url")
    [ "$kind" != addressed ] || given+=(VARNEL_MAINTAINER_KIND=organization)
    [ "$(env -i bash -c "$written env" | grep '^VARNEL_' | LC_ALL=C sort)" = "$(printf '%s\n' "${given[@]}" | LC_ALL=C sort)" ] ||
        fail "the $kind VERIFY.txt's rebuild step gives '$written'; the release was made with ${given[*]}"
done
pass "VERIFY.txt's rebuild step names every setting each release was made with (the Debian source version of OpenSSL too), and run as written it gives the same folder"

# The signed release rebuilt without its keys, as its VERIFY.txt's rebuild
# step goes on: the files that hold no signature are the rebuild's, and so
# are the .exe and the DLL once osslsigncode takes their signatures off. The
# keyless rebuild: the addressed one's (the same project and maintainer; its
# other download address is in none of those files), in the signed
# release's place beside a copy of it, after VERIFY.txt's Linux commands.
user="$scratch/signed/varnelhash-$version"
mkdir -p "$user" && cp -r "$out/one-signed/." "$user/" && ln -s "$out/two addressed" "$user-rebuilt"
steps_of "$out/one-signed" "$scratch/steps.json" || fail "release/verify.py cannot give the signed release's steps"
follow commands "$scratch/steps.json" >"$scratch/checks"
follow commands "$scratch/steps.json" rebuild | sed '1,/\/release\/release\.bash /d' >"$scratch/keyless"
[ "$(grep -c 'osslsigncode remove-signature' "$scratch/keyless")" = 2 ] ||
    fail "the signed VERIFY.txt's rebuild step does not take the signatures off the .exe and the DLL: $(cat "$scratch/keyless")"
cat "$scratch/checks" "$scratch/keyless" >"$scratch/commands"
follow_in "$scratch/commands" "$user" "$scratch/keyless.log" ||
    { cat "$scratch/keyless.log" >&2; fail "the signed VERIFY.txt's keyless comparison, as written"; }
[ "$(grep -cx same "$scratch/keyless.log")" = 4 ] || { cat "$scratch/keyless.log" >&2; fail "the signed VERIFY.txt's keyless comparison does not print same for each"; }
pass "the signed release's VERIFY.txt, against a rebuild without keys: the files with no signature, and the .exe and the DLL with theirs taken off, are the rebuild's"
