#!/usr/bin/env bash
# Publishes a release as CONTRIBUTING.md's publishing commands say, read
# from it and run as written: from a maintainer's dist/VERSION (here a link
# to the release folder, in a folder of this run's own) into the folder the
# download address serves (its VERSION/ and, for a signed release, apt/).
#
#   tests/release/publish.bash RELEASE_FOLDER VERSION PUBLISHED_FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/lib.bash
. "$root/scripts/lib.bash"
message_prefix "release publish"
release=${1:?release folder} version=${2:?version} published=${3:?published folder}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
stop_on_signals
mkdir "$tree/dist" && ln -s "$(cd "$release" && pwd)" "$tree/dist/$version"
commands=$(code_block_as "$root/CONTRIBUTING.md" "<!-- release: publish -->" PUBLISHED="$published" VERSION="$version") ||
    die "CONTRIBUTING.md has no <!-- release: publish --> commands"
(cd "$tree" && bash -euo pipefail -c "$commands") || die "CONTRIBUTING.md's publishing commands failed: $commands"
