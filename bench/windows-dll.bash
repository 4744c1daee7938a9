#!/usr/bin/env bash
# VarnelSha512.exe under Wine with the libcrypto it ships beside the same
# .exe with another libcrypto DLL (an older build, say): start-up on small
# files and SHA-512 speed on large ones.
#
#   bench/windows-dll.bash OTHER_DLL [bench/run.py options, e.g. --sizes 3,1M,512M]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# (run.py imports the tests' oracle by name: from tests.support import oracle)
export PYTHONPATH="$root"
other=${1:?the other libcrypto-3-x64.dll}
shift
cd "$root"
cmake --preset windows >/dev/null
cmake --build --preset windows --target VarnelSha512 >/dev/null
beside="$root/build/bench-other-dll"
mkdir -p "$beside"
cp build/windows/VarnelSha512.exe "$beside/"
cp "$other" "$beside/libcrypto-3-x64.dll"
exec /usr/bin/python3 bench/run.py --no-build --sizes 3,1K,1M,64M,512M --also-exe "VarnelSha512.exe with $(basename "$(dirname "$(dirname "$other")")")=$beside/VarnelSha512.exe" "$@"
