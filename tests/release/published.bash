#!/usr/bin/env bash
# The signed release and the addressed one, served at the addresses they
# name, as the package managers read them (the CTest tests release.manifests
# and release.apt, on what tests/release/make.bash made):
#   manifests   the winget and Scoop manifests, signed and unsigned (manifests.py)
#   apt         installing from the signed release's APT repository (apt.bash)
#
#   tests/release/published.bash manifests|apt FIXTURE
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
kind=${1:-}
load_fixture "${2:-}"
serve
case $kind in
    manifests)
        "$py" "$root/tests/release/manifests.py" "$out/one-signed" "$download_url" "$one/CHANGELOG" "$maintainer" "$project_url" ||
            fail "the winget and Scoop manifests"
        "$py" "$root/tests/release/manifests.py" "$out/one-addressed" "$addressed_url" "$one/CHANGELOG" "$maintainer" "$project_url" ||
            fail "the winget and Scoop manifests of the unsigned release with a download address"
        pass "the winget manifests (1.10.0 fields only) and the Scoop manifest parse and agree with the MSI (its hash, its scope, its upgrade rules), the zip, the licence and their addresses, signed and unsigned"
        ;;
    apt)
        # (77: it cannot install here, which CTest shows as skipped)
        status=0
        bash "$root/tests/release/apt.bash" "$out/one-signed" "$one" "$keys/release-secret.asc" "$www" "$download_url" ||
            status=$?
        [ "$status" = 0 ] || [ "$status" = 77 ] || fail "installing from the APT repository"
        exit "$status"
        ;;
    *) fail "usage: tests/release/published.bash manifests|apt FIXTURE" ;;
esac
