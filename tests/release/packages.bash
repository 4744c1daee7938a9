#!/usr/bin/env bash
# What the packages say (the CTest test release.packages, on what
# tests/release/make.bash made):
#   - the version, where a user reads it: the manual, README.txt, the .deb,
#     the MSI (the program's version resource: release.sbom);
#   - where the project lives (VARNEL_PROJECT_URL) in the signed releases'
#     .deb and VERIFY.txt, left out, never a placeholder, in the unsigned
#     ones; who maintains it (VARNEL_MAINTAINER, else the build's default)
#     wherever a maintainer is named.
#
#   tests/release/packages.bash FIXTURE
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
load_fixture "${1:-}"

# The version, where a user reads it: the manual, README.txt, the .deb, the
# MSI, the program's version resource (the SPDX check reads that one).
folder="$out/one-unsigned"
dpkg-deb --fsys-tarfile "$folder/$(named "$folder" deb amd64)" | tar -xOf - ./usr/share/man/man1/VarnelHash.1.gz |
    gzip -dc | grep "^\.TH VARNELHASH 1 .*\"VarnelHash $version\"" >/dev/null || fail "the manual page does not say $version"
[ "$(dpkg-deb -f "$folder/$(named "$folder" deb arm64)" Version)" = "$version" ] || fail "the arm64 .deb is not $version"
"$py" "$root/tests/release/windows_zip.py" readme "$folder/$(named "$folder" zip x64)" "$version" ||
    fail "README.txt in the zip does not start with VarnelSha512 $version"
msiinfo export "$folder/$(named "$folder" msi x64)" Property | tr -d '\r' | grep -x "ProductVersion	$version" >/dev/null ||
    fail "the MSI's ProductVersion is not $version"
pass "the manual, README.txt, the .deb and the MSI say version $version"

# Where the project lives: in the signed releases' .deb (Homepage, and
# Source in copyright) and VERIFY.txt; left out, never a placeholder, in the
# unsigned ones. (The SPDX download locations: check_sbom.)
# (a header field of its copyright, read as the machine-readable format it is)
copyright() { dpkg-deb --fsys-tarfile "$1" | tar -xOf - ./usr/share/doc/varnelhash/copyright | "$py" "$root/tests/support/dep5.py" - header "$2"; }
for arch in amd64 arm64; do
    deb=$(named "$out/one-signed" deb "$arch")
    [ "$(dpkg-deb -f "$out/one-signed/$deb" Homepage)" = "$project_url" ] || fail "the signed $deb's Homepage is not $project_url"
    [ "$(copyright "$out/one-signed/$deb" Source)" = "$project_url" ] || fail "the signed $deb's copyright has no Source: $project_url"
    [ -z "$(dpkg-deb -f "$out/one-unsigned/$deb" Homepage)" ] || fail "the unsigned $deb has a Homepage"
    unsigned_source=$(copyright "$out/one-unsigned/$deb" Source) && [ -z "$unsigned_source" ] || fail "the unsigned $deb's copyright has a Source (or is unreadable): $unsigned_source"
done
# (VERIFY.txt's, from its steps)
steps_of "$out/one-signed" "$scratch/steps-signed.json" && steps_of "$out/one-unsigned" "$scratch/steps-unsigned.json" ||
    fail "release/verify.py cannot give the releases' steps"
"$py" "$root/tests/release/follow.py" commands "$scratch/steps-signed.json" rebuild |
    grep -xF "git clone -q $project_url ../varnelhash-$version-source" >/dev/null || fail "the signed VERIFY.txt does not clone $project_url"
# Who maintains it: VARNEL_MAINTAINER where it is given, the build's default where not.
for kind in unsigned signed addressed; do
    expected=$maintainer
    [ "$kind" != unsigned ] || expected=$default_maintainer
    for arch in amd64 arm64; do
        deb="$out/one-$kind/$(named "$out/one-$kind" deb "$arch")"
        [ "$(dpkg-deb -f "$deb" Maintainer)" = "$expected" ] || fail "the $kind $arch .deb's Maintainer is not $expected"
        [ "$(copyright "$deb" Upstream-Contact)" = "$expected" ] || fail "the $kind $arch .deb's copyright has no Upstream-Contact: $expected"
    done
done
! grep -rqF "$default_maintainer" "$out/one-signed" "$out/one-addressed" ||
    fail "a release made with VARNEL_MAINTAINER names the default maintainer: $(grep -rlF "$default_maintainer" "$out/one-signed" "$out/one-addressed")"
! "$py" "$root/tests/release/follow.py" commands "$scratch/steps-unsigned.json" download linux rebuild | grep -q "^git \|127\.0\.0\.1" ||
    fail "the unsigned VERIFY.txt names a repository"
pass "VARNEL_PROJECT_URL is the .deb's Homepage, copyright's Source and VERIFY.txt's clone address; unset, they are left out; VARNEL_MAINTAINER is the .deb's Maintainer and copyright's Upstream-Contact, and no file names the default then"
