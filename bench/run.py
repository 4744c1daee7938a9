#!/usr/bin/python3
"""Times VarnelHash, the native VarnelSha512, VarnelSha512.exe under Wine (when
it is built), coreutils sha512sum and `openssl dgst -sha512 -binary | base64`
on files of several sizes, and prints a Markdown table: median wall time, the
ratio to sha512sum in the same run, and peak resident memory.

Runs alternate between the programs (A B C A B C ...), after one warm-up run
each, so a change in the machine's load falls on all of them alike. Every
output is checked against Python's hashlib as well.

    bench/run.py                      build, then sizes 3 B, 1 KiB, 1 MiB, 64 MiB, 512 MiB
    bench/run.py --sizes 1M,64M       other sizes (suffixes K, M, G)
    bench/run.py --smoke              tiny sizes, one run: only shows that it works
    bench/run.py --also 'NAME=PATH'   one more program to time beside them (repeatable); a
                                      PATH ending in .exe runs under Wine: a copy of
                                      VarnelSha512.exe beside another libcrypto-3-x64.dll, say

The release build's hardening costs what shows at start-up, on small files: build
VarnelHash without it (cmake --preset release -B build/plain -DVARNEL_HARDENING=OFF,
then cmake --build build/plain --target VarnelHash) and time it beside: --sizes 3,1K,1M
--also 'unhardened=build/plain/VarnelHash'.

Each with the project's root on PYTHONPATH (PYTHONPATH=$PWD bench/run.py, from
the root): the oracle is the tests' own, imported by name.
"""

import argparse
import base64
import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
from tests.support.oracle import line_of_file as oracle  # (the tests' own oracle)
MiB = 1 << 20


def parse_size(text):
    units = {"": 1, "B": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    text = text.strip().upper()
    number = text.rstrip("BKMG")
    return int(number) * units[text[len(number):]]


def show_size(size):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= scale and size % scale == 0:
            return f"{size // scale} {unit}"
    return f"{size} B"


def test_file(cache, size):
    """A file of random bytes, made once and kept for later runs."""
    path = os.path.join(cache, f"random-{size}.bin")
    if not os.path.exists(path) or os.path.getsize(path) != size:
        rng = random.Random(size)
        with open(path + ".part", "wb") as f:
            for start in range(0, size, 16 * MiB):
                f.write(rng.randbytes(min(size - start, 16 * MiB)))
        os.replace(path + ".part", path)
    return path


def measure(argv, out_path):
    """Wall seconds of one run, and what it printed. posix_spawn keeps the
    runner's own cost per run small next to a millisecond-long program."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"bench: {' '.join(argv)} failed with status {os.waitstatus_to_exitcode(status)}")
    with open(out_path, "rb") as f:
        return wall, f.read().decode("ascii", "replace").strip()


def peak_kib(argv, out_path):
    """Peak resident memory of one run (of the biggest process in a pipeline),
    as GNU time reports it: a child of Python's would start from Python's."""
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out_path, *argv], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out_path) as f:
        return int(f.read().split()[-1])


def name_and_path(text):
    """--also's NAME=PATH."""
    name, _, path = text.partition("=")
    if not (name and path):
        raise argparse.ArgumentTypeError(f"{text!r}: NAME=PATH")
    return name, os.path.abspath(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="3,1K,1M,64M,512M", help="comma-separated file sizes")
    parser.add_argument("--runs", type=int, default=7, help="timed runs of each program and size (at least 7)")
    parser.add_argument("--smoke", action="store_true", help="sizes 3 B, 1 KiB and 64 KiB, one run, no warm-up")
    parser.add_argument("--no-build", action="store_true", help="use the programs already built")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--windows-dir", default=os.path.join(ROOT, "build", "windows"))
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PATH", type=name_and_path,
                        help="time another build of a program too (.exe: under Wine)")
    parser.add_argument("--cache", default=os.path.join(ROOT, "build", "bench-files"), help="where test files are kept")
    args = parser.parse_args()
    if args.smoke:
        args.sizes, args.runs = "3,1K,64K", 1
    elif args.runs < 7:
        parser.error("--runs: at least 7")
    if not args.no_build:
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release", "--target", "VarnelHash", "VarnelSha512"],
                       cwd=ROOT, check=True, stdout=subprocess.DEVNULL)

    programs = [
        ("VarnelHash", [os.path.join(args.build_dir, "VarnelHash")]),
        ("VarnelSha512 (native)", [os.path.join(args.build_dir, "VarnelSha512")]),
    ]
    exe = os.path.join(args.windows_dir, "VarnelSha512.exe")
    if os.path.exists(exe) and os.path.exists("/usr/lib/wine/wine64"):
        args.also.insert(0, ("VarnelSha512.exe (Wine)", exe))
    wine_run = os.path.join(ROOT, "scripts", "wine-run.bash")
    programs += [(name, [wine_run, path] if path.endswith(".exe") else [path]) for name, path in args.also]
    wine = any(argv[0] == wine_run for _, argv in programs)
    programs.append(("sha512sum", ["sha512sum"]))
    programs.append(("openssl dgst \\| base64", ["sh", "-c", 'openssl dgst -sha512 -binary "$1" | base64 -w0', "sh"]))

    rows = []
    scratch = os.path.join(args.cache, "output.txt")
    os.makedirs(args.cache, exist_ok=True)
    if wine:
        os.environ["VARNEL_WINEPREFIX"] = os.path.join(args.cache, "wineprefix")
        subprocess.run([wine_run, "--init"], check=True, stdout=subprocess.DEVNULL)
    try:
        for size in (parse_size(s) for s in args.sizes.split(",")):
            path = test_file(args.cache, size)
            expected = oracle(path)
            # small files are cheap: more runs steady their medians
            runs = args.runs if args.smoke or size >= MiB else max(args.runs, 51)
            walls = {name: [] for name, _ in programs}
            for round_ in range(runs + (0 if args.smoke else 1)):
                for name, argv in programs:
                    wall, digest = measure(argv + [path], scratch)
                    if name == "sha512sum":  # hex and a file name: compare as Base64
                        digest = base64.b64encode(bytes.fromhex(digest.split()[0])).decode("ascii")
                    if digest != expected:
                        sys.exit(f"bench: {name} gave {digest!r} for {path}, expected {expected!r}")
                    if args.smoke or round_ > 0:  # round 0 warms the page cache and Wine
                        walls[name].append(wall)
            peaks = {name: peak_kib(argv + [path], scratch) for name, argv in programs}
            base = statistics.median(walls["sha512sum"])
            for name, _ in programs:
                median = statistics.median(walls[name])
                peak = peaks[name] / 1024
                multiple = peak / (size / MiB) if size >= MiB else None  # a tiny file's multiple says nothing
                rows.append((show_size(size), name, median * 1000, median / base, peak, multiple))
    finally:
        if wine:
            subprocess.run([wine_run, "--shutdown"], check=False)

    print(f"{args.runs} timed runs of each (51 for files under 1 MiB)" if not args.smoke else "smoke run")
    print("VarnelHash for arm64 is left out: timed under qemu, it would show the emulator, not the program.")
    print()
    print("| file | program | median wall | × sha512sum | peak RSS | × file size |")
    print("|---|---|---:|---:|---:|---:|")
    for size, name, wall_ms, ratio, peak, multiple in rows:
        wall_text = f"{wall_ms:.1f} ms" if wall_ms < 1000 else f"{wall_ms / 1000:.2f} s"
        multiple_text = "—" if multiple is None else f"{multiple:.2f}"
        print(f"| {size} | {name} | {wall_text} | {ratio:.2f} | {peak:.1f} MiB | {multiple_text} |")


if __name__ == "__main__":
    main()
