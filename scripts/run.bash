#!/usr/bin/env bash
# Installs what building needs (scripts/deps.bash build), builds VarnelHash and
# runs it on a file: `bash scripts/run.bash README.md`. The build's own messages
# go to standard error, so standard output holds only the program's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$#" -gt 0 ] || { echo "usage: scripts/run.bash FILE" >&2; exit 2; }
bash "$root/scripts/deps.bash" build >&2
(
    cd "$root"
    # Without the tests, so nothing they need is needed (scripts/test.bash turns them on).
    cmake --preset release -DBUILD_TESTING=OFF
    cmake --build --preset release --target VarnelHash
) >&2
exec "$root/build/release/VarnelHash" "$@"
