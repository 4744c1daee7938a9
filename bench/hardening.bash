#!/usr/bin/env bash
# Start-up cost of the release build's hardening (stack protector, immediate
# binding, fortify, stack clash and CET): times the release VarnelHash beside
# the same build without it, on small files, where start-up is all there is.
#
#   bench/hardening.bash [bench/run.py options, e.g. --runs 21]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# (run.py imports the tests' oracle by name: from tests.support import oracle)
export PYTHONPATH="$root"
plain="$root/build/bench-unhardened"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target VarnelHash >/dev/null
cmake --preset release -B "$plain" -DVARNEL_HARDENING=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$plain" --target VarnelHash >/dev/null
hardening-check "$root/build/release/VarnelHash" "$plain/VarnelHash" 2>/dev/null | grep -E '^[^ ]|Stack protected|Immediate' || true
exec /usr/bin/python3 bench/run.py --no-build --sizes 3,1K,1M --also "VarnelHash without hardening=$plain/VarnelHash" "$@"
