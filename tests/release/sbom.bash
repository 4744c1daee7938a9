#!/usr/bin/env bash
# The release's SPDX documents against what is found another way (the CTest
# test release.sbom, on what tests/release/make.bash made, served at the
# address the releases name):
#   - the OpenSSL source, from the archive's source index read here: VERIFY.txt
#     names it, its tarball's SHA-256, and the newer sources the index lists;
#   - every value of each SPDX document is the one found another way (the
#     files, downloaded from where it says, the archive's source index, dpkg
#     for each architecture), and every licence is valid;
#   - the signed and the unsigned documents have namespaces of their own;
#   - a document with one planted wrong value (sbom_planted.py) fails it;
#   - one changed byte in any file it describes makes the check fail.
#
#   tests/release/sbom.bash FIXTURE
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
load_fixture "${1:-}"

# The OpenSSL source, another way: the archive's source index, read here.
suite=$(fact "$libcrypto_record" source_suite) && [ -n "$suite" ] || fail "$libcrypto_record gives no source suite"
apt_sandbox "$scratch/apt" "$suite" || fail "making an apt of the check's own"
apt-get "${apt_own[@]}" update -qq || fail "reading the archive's source index"
apt-cache "${apt_own[@]}" showsrc openssl >"$scratch/openssl.showsrc"
openssl_source=$cached_source
index() { /usr/bin/python3 "$root/scripts/source-index.py" "$@" <"$scratch/openssl.showsrc"; }
read -r index_sha256 index_tarball < <(index tarball "$openssl_source") ||
    fail "the archive's index no longer lists openssl $openssl_source, the bundled one: its tarball's SHA-256 cannot be checked (windows-build/libcrypto.bash --refresh)"
newer=$(index newer "$openssl_source" 3.5 | tr '\n' ' ')
# (VERIFY.txt says what the release's record holds: tooling.release.verify)
for kind in unsigned signed; do
    made="$out/one-$kind/RELEASE.json"
    [ "$(fact "$made" openssl.source) $(fact "$made" openssl.tarball) $(fact "$made" openssl.tarball_sha256)" = "$openssl_source $index_tarball $index_sha256" ] ||
        fail "the $kind release's record (VERIFY.txt's) does not name the OpenSSL source $openssl_source, $index_tarball, $index_sha256"
    [ "$(fact "$made" openssl.newer)" = "$("$py" -c 'import json, sys; print(json.dumps(sys.argv[1].split()))' "$newer")" ] ||
        fail "the $kind release's record (VERIFY.txt's) does not give the newer sources the archive lists: ${newer:-none}"
    if [ -n "$newer" ]; then
        grep -qF "newer OpenSSL 3.5 sources than the one bundled: ${newer% }" "$out/one-$kind.log" ||
            fail "the $kind release's output does not say that the archive lists newer sources: $newer"
    fi
done
pass "VERIFY.txt names the OpenSSL source $openssl_source and its tarball's SHA-256 as the archive's index gives them, and the newer ones it lists: ${newer:-none}"

# Each runtime linked into the programs, by the package of its own
# architecture: the native compiler's libstdc++ for amd64, the cross
# compiler's for arm64, the MinGW-w64 ones for Windows.
runtime_package() { # compiler, package pattern with N for its major version: "PACKAGE VERSION"
    local package
    package=${2//N/$("$1" -dumpversion | cut -d. -f1)}
    printf '%s %s\n' "${package%:*}" "$(dpkg-query -W -f='${Version}' "$package")"
}
runtimes=("amd64=$(runtime_package g++ 'libstdc++-N-dev:amd64')"
          "arm64=$(runtime_package aarch64-linux-gnu-g++ 'libstdc++-N-dev-arm64-cross')"
          "windows=$(runtime_package x86_64-w64-mingw32-g++-win32 'g++-mingw-w64-x86-64-win32')"
          "mingw=mingw-w64-x86-64-dev $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)")
check_sbom() { # folder, project URL or nothing, download URL or nothing, maintainer, Person or Organization
    # (where served, each file is fetched): every file but the document, the release's own first
    local rest
    mapfile -t rest < <(files_in "$1" | grep -vxF -f <(printf '%s\n' "${files[@]}" "$sbom"))
    "$py" "$root/tests/release/sbom_values.py" "$1" "$sbom" "OpenSSL $(fact "$libcrypto_record" upstream_version)" \
        "$2" "$3" "$4" "$5" "$(git -C "$one" rev-parse HEAD)" "$index_sha256" "$index_tarball" "${runtimes[*]}" \
        "${files[@]}" "${rest[@]}"
}

serve
for kind in unsigned signed addressed; do
    case $kind in
        # (the project's default maintainer is an organisation, one given a
        # person, unless VARNEL_MAINTAINER_KIND says otherwise, as for the addressed one)
        unsigned) check_sbom "$out/one-$kind" "" "" "$default_maintainer" Organization ;;
        signed) check_sbom "$out/one-$kind" "$project_url" "$download_url" "$maintainer" Person ;;
        addressed) check_sbom "$out/one-$kind" "$project_url" "$addressed_url" "$maintainer" Organization ;;
    esac || fail "$kind: the SPDX document"
    pass "$kind: the SPDX document names every file but itself, with both checksums where it can, its download location and supplier, and what they bundle and depend on with versions, purls and valid licences"
done
namespace() { "$py" -c 'import json, sys; print(json.load(open(sys.argv[1]))["documentNamespace"])' "$1/$sbom"; }
[ "$(namespace "$out/one-signed")" != "$(namespace "$out/one-unsigned")" ] ||
    fail "the signed and the unsigned SPDX documents share their namespace"
pass "the signed and the unsigned SPDX documents have namespaces of their own (and two clones the same)"

# Planted documents, each with one wrong value of a kind the check
# recomputes (sbom_planted.py): the check refuses each.
mkdir "$scratch/planted"
"$py" "$root/tests/release/sbom_planted.py" "$out/one-signed/$sbom" "$scratch/planted" || fail "planting faults in the SPDX document"
planted="$scratch/planted-release"
cp -r "$out/one-signed" "$planted"
for document in "$scratch/planted"/*.spdx.json; do
    rm -rf "$planted"
    cp -r "$out/one-signed" "$planted"
    cp "$document" "$planted/$sbom"
    "$py" "$root/tests/release/sbom_planted.py" resum "$out/one-signed/$sbom" "$document" "$planted"
    ! check_sbom "$planted" "$project_url" "$download_url" "$maintainer" Person 2>"$scratch/planted.err" ||
        fail "the SPDX check accepts a document with $(basename "$document" .spdx.json)"
    grep -qF -f "${document%.spdx.json}.expect" "$scratch/planted.err" ||
        fail "the SPDX check refuses $(basename "$document" .spdx.json) for another reason: $(cat "$scratch/planted.err")"
    say "refused, $(basename "$document" .spdx.json): $(cat "$scratch/planted.err")"
done
rm -rf "$planted"
pass "the SPDX check refuses each planted fault: a checksum not the file's, a licence that leaves out what a package holds, GENERATED_FROM the wrong way, the tarball's version not its own"

# One changed byte in each file it describes (in one copy, changed back
# after): the check fails.
tampered="$scratch/tampered"
cp -r "$out/one-signed" "$tampered"
for name in $(files_in "$tampered"); do
    case "$name" in
        # (those it can give no checksums of, which hold or sign its own)
        SHA256SUMS.asc | SHA256SUMS | SHA512SUMS.sri | "$sbom" | RELEASE.json) continue ;;
    esac
    flip "$tampered/$name"
    ! check_sbom "$tampered" "$project_url" "$download_url" "$maintainer" Person 2>/dev/null ||
        fail "the SPDX document's checksum accepts a changed $name"
    flip "$tampered/$name"
done
pass "one changed byte in any file the SPDX document describes makes its check fail"
