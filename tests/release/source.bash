#!/usr/bin/env bash
# The source tarball (the CTest test release.source, on what make.bash
# made): its modes whatever the umask (the second clone's is 077); unpacked
# inside another git checkout (dated 2001), its build takes its own time.
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
load_fixture "${1:-}"

tarball="$out/two unsigned/$(named "$out/two unsigned" "source tarball")"
modes=$(tar -tvzf "$tarball" | awk '{ print substr($1, 2) }' | sort -u | tr '\n' ' ')
[ "$modes" = "rw-r--r-- rwxr-xr-x " ] || fail "the tarball's entries have the modes $modes"
enclosing="$scratch/enclosing"
mkdir -p "$enclosing"
git -C "$enclosing" init --quiet
tar -xzf "$tarball" -C "$enclosing"
GIT_AUTHOR_DATE="@978307200 +0000" GIT_COMMITTER_DATE="@978307200 +0000" git -C "$enclosing" \
    -c user.name=Tester -c user.email=tester@example.invalid commit --quiet --allow-empty -m "another repository"
unpacked="$enclosing/$(basename "$tarball" .tar.gz)"
(cd "$unpacked" && env -u SOURCE_DATE_EPOCH cmake --preset release -DBUILD_TESTING=OFF) >"$scratch/unpacked.log" 2>&1 ||
    { cat "$scratch/unpacked.log" >&2; fail "configuring the unpacked tarball"; }
grep -qxF "  set(ENV{SOURCE_DATE_EPOCH} \"$epoch\")" "$unpacked/build/release/cpack-project.cmake" ||
    fail "the build of the unpacked tarball does not take its time $epoch: $(grep SOURCE_DATE_EPOCH "$unpacked/build/release/cpack-project.cmake")"
# (a PATH that holds the linters the style test runs, and no git)
mkdir -p "$scratch/no-git"
for tool in shellcheck pyflakes3; do
    ln -s "$(command -v "$tool")" "$scratch/no-git/$tool" || fail "$tool is missing: run scripts/deps.bash test"
done
(cd "$unpacked" && PATH="$scratch/no-git" /usr/bin/python3 tests/style/check.py --clang-format="$(command -v clang-format)") \
    >"$scratch/style.log" 2>&1 || { cat "$scratch/style.log" >&2; fail "the style test in the unpacked tarball, without git"; }
pass "the tarball's entries are 0644 and 0755; unpacked inside another checkout, its build takes its own time; its style test passes without git"
