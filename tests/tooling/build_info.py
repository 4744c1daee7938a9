#!/usr/bin/python3
"""Holds a build folder's build-info.json, as CMake wrote it, to what other
sources say of the same facts: git for the commit and its time, the built
program's own header for the architecture (and dpkg for a native build),
the compiler's own macros, the files its linker takes (traced) and the
packages dpkg says hold them, CMake's listing of its cache, the presets, the
CHANGELOG and LICENSE, and for the Windows build the libcrypto cache's
BUILDINFO text, its DLL and, when it is there, the source tarball. Then
scripts/build-info.py, the reader the scripts use, on a table of cases.

    build_info.py --build DIR --source DIR --program FILE [--native]

Exit status 0 when every fact agrees; 1, with one line per fault."""
import argparse
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

faults = []


def fault(message):
    faults.append(message)
    print(f"build-info: FAILED: {message}", file=sys.stderr)


def run(*command, cwd=None):
    done = subprocess.run(command, capture_output=True, text=True, cwd=cwd)
    return done.returncode, done.stdout.strip(), done.stderr.strip()


def same(what, recorded, found):
    if recorded != found:
        fault(f"{what}: build-info.json says {recorded!r}, found {found!r}")


# The architecture the program's own header names, and the compiler target
# that builds for it.
ELF_MACHINES = {62: "amd64", 183: "arm64"}
PE_MACHINES = {0x8664: "windows-x64"}
TARGETS = {"amd64": "x86_64-linux-gnu", "arm64": "aarch64-linux-gnu", "windows-x64": "x86_64-w64-mingw32"}


def program_architecture(path):
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:4] == b"\x7fELF":
        little = head[5] == 1
        (machine,) = struct.unpack("<H" if little else ">H", head[18:20])
        return ELF_MACHINES.get(machine, f"ELF machine {machine}")
    if head[:2] == b"MZ":
        (offset,) = struct.unpack("<I", head[0x3C:0x40])
        with open(path, "rb") as f:
            f.seek(offset)
            pe = f.read(6)
        if pe[:4] == b"PE\0\0":
            (machine,) = struct.unpack("<H", pe[4:6])
            return PE_MACHINES.get(machine, f"PE machine {machine:#x}")
    return "no ELF or PE header"


def check_source(info, source):
    top = run("git", "-C", source, "rev-parse", "--show-toplevel")
    in_git = top[0] == 0 and os.path.realpath(top[1]) == os.path.realpath(source)
    commit, epoch, origin = info.get("commit"), info.get("source_date_epoch"), info.get("source_date_epoch_from")
    if not in_git:
        # (a source tarball: cmake/source-info.txt, which git archive filled in)
        with open(os.path.join(source, "cmake", "source-info.txt"), encoding="utf-8") as f:
            m = re.fullmatch(r"([0-9]+) ([0-9a-f]+)", f.readline().strip())
        same("commit (outside a checkout)", commit, m and m.group(2))
        if origin == "commit":
            same("source_date_epoch (outside a checkout)", epoch, m and int(m.group(1)))
        return
    if not isinstance(commit, str) or not re.fullmatch(r"[0-9a-f]{40}", commit):
        fault(f"commit: {commit!r} is no commit name, in a checkout")
        return
    status, time, _ = run("git", "-C", source, "log", "-1", "--format=%ct", commit)
    if status != 0:
        fault(f"commit: {commit} is not in the repository at {source}")
        return
    head = run("git", "-C", source, "rev-parse", "HEAD")[1]
    if commit != head:
        # (configured before the last commits: what it records is what it was built from)
        if run("git", "-C", source, "merge-base", "--is-ancestor", commit, head)[0] != 0:
            fault(f"commit: {commit} is not HEAD ({head}) nor one before it")
        else:
            print(f"build-info: note: configured at {commit}, before HEAD {head}")
    if origin == "commit":
        same("source_date_epoch", epoch, int(time))
    elif origin == "environment":
        if not isinstance(epoch, int):
            fault(f"source_date_epoch: {epoch!r} from the environment is no number")
    else:
        fault(f"source_date_epoch_from: {origin!r}, in a checkout with a commit")


def check_architecture(info, program, native):
    arch = info.get("architecture")
    same("architecture (the program's header)", arch, program_architecture(program))
    if native:
        same("architecture (dpkg --print-architecture)", arch, run("dpkg", "--print-architecture")[1])


def compiler_macros(command):
    status, out, err = run(command, "-dM", "-E", "-x", "c++", os.devnull)
    if status != 0:
        fault(f"compiler: {command} -dM -E failed: {err}")
        return {}
    return dict(re.findall(r"^#define (\w+) (.*)$", out, re.M))


def check_compiler(info):
    compiler = info.get("compiler") or {}
    command = compiler.get("command") or ""
    if "/" in command or not shutil.which(command):
        fault(f"compiler.command: {command!r} is no command name found on PATH")
        return None
    macros = compiler_macros(command)
    if "__clang__" in macros:
        found_id, parts = "Clang", ("__clang_major__", "__clang_minor__", "__clang_patchlevel__")
    else:
        found_id, parts = "GNU", ("__GNUC__", "__GNUC_MINOR__", "__GNUC_PATCHLEVEL__")
    same("compiler.id", compiler.get("id"), found_id)
    same("compiler.version", compiler.get("version"), ".".join(macros.get(p, "?") for p in parts))
    same("compiler.target (for the architecture)", compiler.get("target"), TARGETS.get(info.get("architecture")))
    # its Debian package, and that package's version as dpkg gives it
    package, _ = owner(shutil.which(command))
    same("compiler.package (dpkg -S)", compiler.get("package"), package)
    same("compiler.package_version (dpkg-query)", compiler.get("package_version"),
         run("dpkg-query", "-W", "-f=${Version}", package)[1] if package else None)
    return command


def owner(path):
    """The package dpkg says holds a file, and the architecture it names (or None)."""
    status, out, err = run("dpkg-query", "-S", os.path.realpath(path))
    if status != 0:
        return None, None
    m = re.match(r"([a-z0-9][a-z0-9+.-]*)(?::([a-z0-9-]+))?[,:]", out)
    return (m.group(1), m.group(2)) if m else (None, None)


def check_runtime(info, command):
    runtime = info.get("runtime") or {}
    parts = runtime.get("parts") or {}
    wanted = {"libstdc++": "libstdc++", "libgcc": "libgcc"}
    if info.get("architecture") == "windows-x64":
        wanted["mingw-w64-crt"] = "crt2.o"
    if set(parts) != set(wanted):
        fault(f"runtime.parts: {sorted(parts)}, expected {sorted(wanted)}")
    # The files the linker takes for a program linked the way the build links.
    with tempfile.TemporaryDirectory() as scratch:
        main = os.path.join(scratch, "main.cpp")
        with open(main, "w", encoding="utf-8") as f:
            f.write("#include <string>\nint main(int argc, char **) { return static_cast<int>(std::to_string(argc).size()); }\n")
        flags = ["-static-libgcc", "-static-libstdc++"] if runtime.get("linked") == "static" else []
        status, out, err = run(command, *flags, "-Wl,--trace", main, "-o", os.path.join(scratch, "main"))
    if status != 0:
        fault(f"runtime: linking a test program with {command} failed: {err}")
        return
    traced = [os.path.realpath(line.strip()) for line in out.split("\n") if line.strip().startswith("/")]
    for part, prefix in wanted.items():
        record = parts.get(part) or {}
        names = [p for p in traced if os.path.basename(p).startswith(prefix) and
                 not os.path.basename(p).startswith("libgcc_eh")]
        if not names:
            fault(f"runtime.parts.{part}: the linker took no {prefix}* file ({traced})")
            continue
        same(f"runtime.parts.{part}.file (what the linker took)", record.get("file"), names[0])
        package, arch = owner(names[0])
        if package and not arch:
            # (dpkg -S names none for an Architecture: all package: its own field does)
            arch = run("dpkg-query", "-W", "-f=${Architecture}", package)[1]
        same(f"runtime.parts.{part}.package (dpkg -S)", record.get("package"), package)
        same(f"runtime.parts.{part}.package_architecture (dpkg -S)", record.get("package_architecture"), arch)


def cmake_cache(build):
    """The build's cache entries as CMake lists them."""
    status, out, err = run("cmake", "-N", "-LA", build)
    if status != 0:
        fault(f"cmake -N -LA {build} failed: {err}")
    return dict(re.findall(r"^([A-Za-z0-9_]+):[A-Z]+=(.*)$", out, re.M))


def check_project(info, build, source):
    project = info.get("project") or {}
    cache = cmake_cache(build)
    same("project.maintainer", project.get("maintainer"), cache.get("VARNEL_MAINTAINER"))
    same("project.url", project.get("url"), cache.get("VARNEL_PROJECT_URL") or None)
    same("build_type", info.get("build_type"), cache.get("CMAKE_BUILD_TYPE") or None)
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        same("project.license (LICENSE's title)", (project.get("license") or "") + " License", f.readline().strip())
    with open(os.path.join(source, "CHANGELOG"), encoding="utf-8") as f:
        m = re.match(r"varnelhash \(([^)]+)\)", f.readline())
    same("version (the CHANGELOG's top entry)", info.get("version"), m and m.group(1))
    # The preset: the one whose folder this is.
    with open(os.path.join(source, "CMakePresets.json"), encoding="utf-8") as f:
        presets = json.load(f)["configurePresets"]
    here = [p["name"] for p in presets
            if os.path.realpath(p.get("binaryDir", "").replace("${sourceDir}", source)) == os.path.realpath(build)]
    same("preset (CMakePresets.json's folder)", info.get("preset"), here[0] if here else None)
    nm = (info.get("tools") or {}).get("nm") or ""
    same("tools.nm (CMake's)", nm, cache.get("CMAKE_NM"))
    if run(nm, "--version")[0] != 0:
        fault(f"tools.nm: {nm!r} does not run")


def product_version(path):
    from scripts import pe_version  # (python3-pefile: only the Windows build needs it)
    return pe_version.strings(pe_version.load(path)).get("ProductVersion")


def check_libcrypto(info, build):
    libcrypto = info.get("libcrypto")
    if info.get("architecture") != "windows-x64":
        same("libcrypto (a build that bundles none)", libcrypto, None)
        return
    if not isinstance(libcrypto, dict):
        fault(f"libcrypto: {libcrypto!r}, for a Windows build")
        return
    folder = libcrypto.get("folder") or ""
    if not os.path.isabs(folder) or os.path.realpath(folder) != folder:
        fault(f"libcrypto.folder: {folder!r} is no resolved absolute folder")
    try:
        with open(os.path.join(folder, "BUILDINFO"), encoding="utf-8") as f:
            text = f.read().split("\n")
    except OSError as error:
        fault(f"libcrypto.folder: no BUILDINFO in {folder!r}: {error.strerror}")
        return
    upstream, source = libcrypto.get("upstream_version"), libcrypto.get("debian_source_version")
    same("libcrypto.upstream_version (BUILDINFO)", f"OpenSSL {upstream}", text[0])
    same("libcrypto.debian_source_version (BUILDINFO)", f"Debian source package openssl {source}", text[1])
    configured = " ".join([libcrypto.get("configure_target") or ""] + (libcrypto.get("configure_options") or []))
    same("libcrypto.configure_* (BUILDINFO)", f"Configured: {configured}", text[2])
    sums = [line.split()[2:4] for line in text if line.startswith("Source SHA-256: ")]
    same("libcrypto.tarball_sha256, tarball (BUILDINFO)", [libcrypto.get("tarball_sha256"), libcrypto.get("tarball")],
         sums[0] if sums else [None, None])
    same("libcrypto.rebuild_command (BUILDINFO)", f"Rebuilt by: {libcrypto.get('rebuild_command')}",
         next((line for line in text if line.startswith("Rebuilt by: ")), None))
    # The DLL the build copied is the folder's, and it says the version.
    dlls = [n for n in os.listdir(os.path.join(folder, "bin")) if re.fullmatch(r"libcrypto-.*\.dll", n)]
    for name in dlls:
        with open(os.path.join(folder, "bin", name), "rb") as one, open(os.path.join(build, name), "rb") as two:
            if one.read() != two.read():
                fault(f"libcrypto.folder: {build}/{name} is not the {folder}/bin/{name} it names")
        same(f"libcrypto.upstream_version ({name}'s version resource)", upstream, product_version(os.path.join(folder, "bin", name)))
    if not dlls:
        fault(f"libcrypto.folder: no libcrypto DLL in {folder}/bin")
    # The tarball itself, where one is kept beside the build or in the cache.
    tarball = libcrypto.get("tarball")
    kept = [p for p in (os.path.join(folder, tarball or "-"), os.path.join(os.path.dirname(folder), tarball or "-"))
            if os.path.isfile(p)]
    if kept:
        with open(kept[0], "rb") as f:
            same(f"libcrypto.tarball_sha256 ({kept[0]})", libcrypto.get("tarball_sha256"), hashlib.sha256(f.read()).hexdigest())
    else:
        print(f"build-info: note: the tarball {tarball} is not kept in {os.path.dirname(folder)}: its SHA-256 "
              "is held to BUILDINFO's only")


def check_reader(source, build):
    """scripts/build-info.py on a planted record: each kind of value, and the refusals."""
    reader = os.path.join(source, "scripts", "build-info.py")
    with tempfile.TemporaryDirectory() as scratch:
        record = {"version": "1.2.3", "commit": None, "epoch": 5, "nested": {"libstdc++": {"package": "p q"}},
                  "list": ["a", "b"], "quote": "a\"b\\c"}
        with open(os.path.join(scratch, "build-info.json"), "w", encoding="utf-8") as f:
            json.dump(record, f)
        with open(os.path.join(scratch, "bad.json"), "w", encoding="utf-8") as f:
            f.write("{ not json")
        cases = [  # where, field, status, stdout
            (scratch, "version", 0, "1.2.3"),
            (os.path.join(scratch, "build-info.json"), "version", 0, "1.2.3"),
            (scratch, "commit", 0, ""),
            (scratch, "epoch", 0, "5"),
            (scratch, "nested.libstdc++.package", 0, "p q"),
            (scratch, "list", 0, '["a", "b"]'),
            (scratch, "quote", 0, 'a"b\\c'),
            (scratch, "missing", 1, ""),
            (scratch, "version.deeper", 1, ""),
            (os.path.join(scratch, "bad.json"), "version", 1, ""),
            (os.path.join(scratch, "absent"), "version", 1, ""),
            (build, "version", 0, None),
        ]
        for where, field, status, out in cases:
            done = subprocess.run(["/usr/bin/python3", reader, where, field], capture_output=True, text=True)
            got = done.stdout[:-1] if done.stdout.endswith("\n") else done.stdout
            errors = done.stderr.strip().split("\n") if done.stderr.strip() else []
            if done.returncode != status or (out is not None and got != out):
                fault(f"scripts/build-info.py {where} {field}: status {done.returncode}, printed {got!r}; "
                      f"expected {status}, {out!r}")
            elif status != 0 and (len(errors) != 1 or not errors[0].startswith("build-info: ") or "'" not in errors[0]):
                fault(f"scripts/build-info.py {where} {field}: not one error line naming the file: {errors}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--native", action="store_true")
    args = parser.parse_args()
    build, source = os.path.realpath(args.build), os.path.realpath(args.source)
    try:
        with open(os.path.join(build, "build-info.json"), encoding="utf-8") as f:
            info = json.load(f)
    except (OSError, ValueError) as error:
        print(f"build-info: cannot read '{build}/build-info.json': {error}", file=sys.stderr)
        return 1
    check_source(info, source)
    check_architecture(info, args.program, args.native)
    command = check_compiler(info)
    if command:
        check_runtime(info, command)
    check_project(info, build, source)
    check_libcrypto(info, build)
    check_reader(source, build)
    if faults:
        print(f"build-info: {len(faults)} facts of {build}/build-info.json disagree", file=sys.stderr)
        return 1
    print(f"build-info: every fact of {build}/build-info.json agrees with its other source")
    return 0


if __name__ == "__main__":
    sys.exit(main())
