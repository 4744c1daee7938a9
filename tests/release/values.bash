#!/usr/bin/env bash
# release.values: values.py, given the archive's source index of the
# libcrypto's suite, read with an apt of the check's own.
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
load_fixture "${1:-}"
suite=$(fact "$cache_one/openssl-mingw64/build.json" source_suite) && [ -n "$suite" ] ||
    fail "$cache_one/openssl-mingw64/build.json gives no source suite"
apt_sandbox "$scratch/apt" "$suite" || fail "making an apt of the check's own"
apt-get "${apt_own[@]}" update -qq && apt-cache "${apt_own[@]}" showsrc openssl >"$scratch/openssl.showsrc" ||
    fail "reading the archive's source index"
"$py" "$root/tests/release/values.py" "$state" "$scratch/openssl.showsrc" ||
    fail "the releases' values are not those found another way"
pass "RELEASE.json, the SPDX documents, the manifests and what the packages say are what the files, dpkg, msiinfo, pefile, gpg, osslsigncode, git and the archive's index give; the documents what their published schemas allow"
