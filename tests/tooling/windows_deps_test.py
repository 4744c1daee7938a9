#!/usr/bin/python3
"""windows-build/libcrypto.bash on planted caches (VARNEL_WINDOWS_CACHE in a
temporary folder) holding finished builds of several versions, without
building OpenSSL: the run points openssl-mingw64 at the newest finished
build of this recipe, and takes no other. apt-get and apt-cache are
stand-ins that fail, so a run that missed the cache stops at once instead
of fetching and building."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "windows-build" / "libcrypto.bash"
from tests.support import skips

RECIPE = int(re.search(r"^recipe=(\d+)$", SCRIPT.read_text(), re.M)[1])
CROSS = "x86_64-w64-mingw32"
TOOLS = [f"{CROSS}-{tool}" for tool in ("gcc", "nm", "dlltool", "windres", "strip")] + ["make", "perl", "dpkg-source"]

# What the cache holds (upstream version, recipe, finished), where the link
# pointed before (or None), the build the run must take, and the source
# pinned (VARNEL_OPENSSL_SOURCE's upstream version, or None).
CACHES = [
    ("an older and a newer build", [("3.5.1", RECIPE, True), ("3.5.4", RECIPE, True)], None, "3.5.4", None),
    ("the newer one made first", [("3.5.4", RECIPE, True), ("3.5.1", RECIPE, True)], None, "3.5.4", None),
    ("versions ordered as numbers, not text", [("3.5.4", RECIPE, True), ("3.5.10", RECIPE, True)], None, "3.5.10", None),
    ("the link on the older build", [("3.5.1", RECIPE, True), ("3.5.4", RECIPE, True)], "3.5.1", "3.5.4", None),
    ("a newer build left unfinished", [("3.5.4", RECIPE, True), ("3.5.5", RECIPE, False)], None, "3.5.4", None),
    ("a newer build of an older recipe", [("3.5.4", RECIPE, True), ("3.5.5", RECIPE - 1, True)], None, "3.5.4", None),
    ("a newer build of another series", [("3.5.4", RECIPE, True), ("3.6.0", RECIPE, True)], None, "3.5.4", None),
    ("a pinned source, the link elsewhere", [("3.5.1", RECIPE, True), ("3.5.4", RECIPE, True)], "3.5.1", "3.5.4", "3.5.4"),
]


def name(upstream, recipe=RECIPE):
    return f"openssl-{upstream}-mingw64-r{recipe}"


def debian_version(upstream):
    return f"{upstream}-1~deb13u1"


class CachedBuild(unittest.TestCase):
    def setUp(self):
        skips.need_programs(*TOOLS)
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="varnel-windows-deps-"))
        self.addCleanup(shutil.rmtree, self.dir)
        stand_ins = self.dir / "bin"
        stand_ins.mkdir()
        # (what apt reads of this machine's sources is apt's own; the archive is a stand-in's)
        real_apt_get = shutil.which("apt-get")
        for program in ("apt-get", "apt-cache"):
            (stand_ins / program).write_text(f"#!/bin/sh\n[ \"$1\" != indextargets ] || exec {real_apt_get} \"$@\"\n"
                                             "echo \"$0: the test's stand-in: no archive\" >&2\nexit 1\n")
            (stand_ins / program).chmod(0o755)
        self.env = {k: v for k, v in os.environ.items() if k not in ("VARNEL_OPENSSL_SOURCE", "FAKETIME")}
        self.env["PATH"] = f"{stand_ins}:{os.environ['PATH']}"

    def plant(self, cache, builds, linked):
        for upstream, recipe, finished in builds:
            build = cache / name(upstream, recipe)
            (build / "bin").mkdir(parents=True)
            (build / "bin" / "libcrypto-3-x64.dll").write_bytes(b"MZ")
            (build / "build.json").write_text(json.dumps({"recipe": recipe, "upstream_version": upstream,
                                                          "debian_source_version": debian_version(upstream)}))
            if finished:
                (build / ".complete").touch()
        if linked:
            (cache / "openssl-mingw64").symlink_to(name(linked))

    def run_script(self, cache, **env):
        return subprocess.run(["bash", str(SCRIPT)], env={**self.env, "VARNEL_WINDOWS_CACHE": str(cache), **env},
                              capture_output=True, text=True, timeout=60)

    def test_the_newest_finished_build_is_taken(self):
        for case, builds, linked, taken, pinned in CACHES:
            with self.subTest(case):
                cache = self.dir / case.replace(" ", "-").replace(",", "")
                self.plant(cache, builds, linked)
                result = self.run_script(cache, **({"VARNEL_OPENSSL_SOURCE": debian_version(pinned)} if pinned else {}))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.readlink(cache / "openssl-mingw64"), name(taken))
                self.assertIn(f"(OpenSSL {taken}) already built in {cache}/{name(taken)}", result.stdout)

    def test_an_empty_cache_goes_to_the_archive(self):
        # (the stand-in archive fails: nothing is built)
        result = self.run_script(self.dir / "empty")
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("could not read the archive's source lists", result.stderr)
        self.assertFalse((self.dir / "empty" / "openssl-mingw64").exists())

    def test_a_system_cache_it_cannot_write_gives_way_to_the_user_s(self):
        """Run by a user who cannot write the system's cache (nobody, when
        the test runs as root), a build there of another source than the one
        pinned gives way to the user's cache (under XDG_CACHE_HOME)."""
        as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if os.getuid() == 0 else []
        if subprocess.run([*as_user, "test", "-r", str(SCRIPT)]).returncode != 0:
            self.skipTest(f"the user nobody cannot read {SCRIPT}")
        if subprocess.run([*as_user, "test", "-w", "/var/cache"]).returncode == 0:
            self.skipTest("this user can write /var/cache")
        home = self.dir / "home"
        self.plant(home / "varnel-windows", [("3.5.99", RECIPE, True)], None)
        if as_user:
            subprocess.run(["chown", "-R", "nobody", str(self.dir)], check=True)
        env = {k: v for k, v in self.env.items() if k != "VARNEL_WINDOWS_CACHE"}
        result = subprocess.run([*as_user, "env", f"XDG_CACHE_HOME={home}", f"VARNEL_OPENSSL_SOURCE={debian_version('3.5.99')}",
                                 "bash", str(SCRIPT)], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"already built in {home}/varnel-windows/{name('3.5.99')}", result.stdout)


if __name__ == "__main__":
    skips.main()
