#!/usr/bin/env bash
# Checks what users install: `cmake --install` into a scratch prefix, the
# .deb (apt installs, upgrades and removes it in release.apt), the Windows
# zip and installer (tests/packaging/msi.bash, sourced). Every run of a
# program is checked against Python's hashlib.
#
#   tests/packaging/check.bash linux BUILD_DIR     the release build
#   tests/packaging/check.bash arm64 BUILD_DIR     the arm64 build: its .deb, its program under qemu
#   tests/packaging/check.bash windows BUILD_DIR   the windows build
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# (the project's Python imported by name: from scripts import pe_version)
export PYTHONPATH="$root"
kind=${1:?linux, arm64 or windows}
build=$(cd "${2:?build folder}" && pwd)
# shellcheck source=../../scripts/lib.bash
. "$root/scripts/lib.bash"
message_prefix packaging
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fixture="$scratch/fixture with a space.bin"
printf 'line\r\n\x00\x1a\xff end' >"$fixture"
expected=$(/usr/bin/python3 "$root/tests/support/oracle.py" "$fixture")

check_run() { # label, then the command that digests the fixture (by its name, from its folder)
    local label=$1 got
    shift
    got=$(cd "$scratch" && "$@" "${fixture##*/}" | tr -d '\r') || fail "$label exited with $?"
    [ "$got" = "$expected" ] || fail "$label printed '$got', expected '$expected'"
    pass "$label"
}

facts "$build" || fail "cannot read $build/build-info.json" # (once, for every field below)
build_info() { fact "$build" "$1" || fail "no $1 in $build/build-info.json"; }
version=$(build_info version)

# What `apt show varnelhash` prints: the build's summary, then its text,
# each line after a space, every character as written.
intended_description=$(build_info project.description && build_info project.long_descriptions.VarnelHash | sed 's/^/ /')

check_deb() { # arch, then the command that runs a program of that arch
    local arch=$1 deb files depends program_licence
    shift
    # (named by its Version and Architecture: none left from an earlier run)
    deb="$build/varnelhash_${version}_${arch}.deb"
    rm -f "$deb"
    (cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack -G DEB in $build"
    [ -f "$deb" ] || fail "cpack made no $deb"
    files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
    [ "$files" = "$(printf '%s\n' ./usr/bin/VarnelHash ./usr/share/doc/varnelhash/changelog.gz \
        ./usr/share/doc/varnelhash/copyright ./usr/share/man/man1/VarnelHash.1.gz)" ] ||
        fail "the .deb holds other files than the program, its manual, copyright and changelog: $files"
    depends=$(dpkg-deb -f "$deb" Depends)
    grep -q 'libssl3' <<<"$depends" || fail "the .deb does not depend on libssl3: $depends"
    grep -q 'libc6' <<<"$depends" || fail "the .deb does not depend on libc6: $depends"
    pass "the $arch .deb: files, Depends: $depends"
    description=$(dpkg-deb -f "$deb" Description)
    [ "$description" = "$intended_description" ] ||
        fail "the $arch .deb's Description is not the text intended: $description"
    pass "the $arch .deb's Description"

    lintian --fail-on error,warning "$deb" || fail "lintian finds errors or warnings in the $arch .deb"
    pass "lintian: no error or warning"

    rm -rf "$scratch/deb" && dpkg-deb -x "$deb" "$scratch/deb"
    # Debian's format: the changelog's first entry is this version
    gzip -dc "$scratch/deb/usr/share/doc/varnelhash/changelog.gz" >"$scratch/changelog"
    [ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
        fail "the changelog's latest entry is not $version"
    # (machine-readable, the program's licence the Files paragraph's: with
    # the C++ runtime linked in, which no NEEDED entry names, GCC's too,
    # whose exception's text it holds, and the GPL's on the system)
    copyright="$scratch/deb/usr/share/doc/varnelhash/copyright"
    program_licence=Expat
    readelf -d "$scratch/deb/usr/bin/VarnelHash" | grep 'NEEDED.*libstdc++' >/dev/null || program_licence="Expat and GPL-3+ with GCC-exception-3.1"
    licence=$(/usr/bin/python3 "$root/tests/support/dep5.py" "$copyright" licence usr/bin/VarnelHash) &&
        [ "$licence" = "$program_licence" ] || fail "copyright does not give the program the licence $program_licence (it gives: ${licence:-none})"
    [ "$program_licence" = Expat ] || {
        grep -q '^ GCC RUNTIME LIBRARY EXCEPTION$' "$copyright" && grep -q '^ Version 3.1, 31 March 2009$' "$copyright" &&
            grep -q '/usr/share/common-licenses/GPL-3\b' "$copyright" && [ -f /usr/share/common-licenses/GPL-3 ]
    } || fail "copyright does not hold the GCC Runtime Library Exception 3.1 and the GPL 3's place"
    # What the release build promises, in hardening-check's words (fortified
    # functions and control-flow protection are not among them: see the
    # README). (Its objdump reads only the host's code; these need none.)
    report=$(hardening-check "$scratch/deb/usr/bin/VarnelHash" 2>/dev/null || true)
    for feature in "Position Independent Executable" "Stack protected" "Read-only relocations" "Immediate binding"; do
        grep -q "^ $feature: yes" <<<"$report" || fail "hardening-check: the $arch program's $feature is not yes: $report"
    done
    pass "hardening-check: PIE, stack protector, read-only relocations, immediate binding"
    check_run "usr/bin/VarnelHash from the $arch .deb" "$@" "$scratch/deb/usr/bin/VarnelHash"
}

if [ "$kind" = linux ]; then
    # 1. cmake --install into a prefix of our own
    cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
    # (the program run from the .deb, below)
    [ -x "$scratch/prefix/bin/VarnelHash" ] || fail "no bin/VarnelHash in the installed prefix"
    page="$scratch/prefix/share/man/man1/VarnelHash.1"
    [ -f "$page" ] || fail "no share/man/man1/VarnelHash.1 in the installed prefix"
    # (roff's warnings: lintian's groff-message, on the .deb's page, below)
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
        MANWIDTH=80 man -l "$page" 2>/dev/null | grep -x "$section" >/dev/null || fail "the manual has no $section section"
    done
    pass "manual page renders with man -l"

    # 2. the .deb (installed from the release's APT repository, upgraded and
    # removed as README says: the release check's release.apt)
    check_deb amd64
elif [ "$kind" = arm64 ]; then
    check_deb arm64 qemu-aarch64 -L /usr/aarch64-linux-gnu
elif [ "$kind" = windows ]; then
    zip="$build/VarnelSha512-${version}-x64.zip"
    rm -f "$zip"
    (cd "$build" && cpack -G ZIP >/dev/null)
    [ -f "$zip" ] || fail "cpack made no $zip"
    # Everything under one top folder, so unzipping spills nothing.
    top="VarnelSha512-$version-x64"
    mkdir "$scratch/unzipped"
    (cd "$scratch/unzipped" && unzip -q "$zip")
    [ "$(ls -A "$scratch/unzipped")" = "$top" ] || fail "the zip does not unzip into $top alone: $(ls -A "$scratch/unzipped")"
    pass "the zip's files are all under $top/"
    unzipped="$scratch/unzipped/$top"
    # The runtime notices leave the full texts of licences to Debian's
    # /usr/share/common-licenses; each one they name ships as LICENSE-NAME.txt
    # (the name that path resolves to), the machine's own copy in CR LF.
    common=$(cat "$unzipped/LICENSE-MinGW-w64-runtime.txt" "$unzipped/LICENSE-GCC-runtime.txt" |
        grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' | sort -u)
    [ -n "$common" ] || fail "the runtime notices name no text in /usr/share/common-licenses"
    common_texts=()
    for path in $common; do
        [ -f "$path" ] || fail "the runtime notices name $path, which this machine does not have"
        name="LICENSE-$(basename "$(readlink -f "$path")").txt"
        [ -f "$unzipped/$name" ] || fail "$path is named by a runtime notice, but the zip has no $name"
        cmp -s <(tr -d '\r' <"$unzipped/$name") "$(readlink -f "$path")" || fail "$name is not the text of $path"
        grep -qF "$name" "$unzipped/README.txt" || fail "README.txt does not name $name"
        common_texts+=("$name")
    done
    mapfile -t common_texts < <(printf '%s\n' "${common_texts[@]}" | sort -u)
    pass "every licence text the runtime notices name ships: ${common_texts[*]}"
    listing=$(cd "$unzipped" && find . -type f | LC_ALL=C sort)
    texts=(LICENSE-GCC-runtime.txt LICENSE-MinGW-w64-runtime.txt LICENSE-OpenSSL.txt LICENSE.txt README.txt "${common_texts[@]}")
    [ "$listing" = "$(printf './%s\n' "${texts[@]}" VarnelSha512.exe libcrypto-3-x64.dll | LC_ALL=C sort)" ] ||
        fail "the zip holds other files than the program, its DLL, README.txt and the licences: $listing"
    grep -q 'libcrypto-3-x64.dll' "$unzipped/README.txt" || fail "README.txt does not name the DLL"
    grep -q 'Copyright (c) 2026 the Varnel developers' "$unzipped/LICENSE.txt" || fail "LICENSE.txt lacks the copyright line"
    grep -q 'Apache License' "$unzipped/LICENSE-OpenSSL.txt" || fail "LICENSE-OpenSSL.txt is not OpenSSL's licence"
    grep -q 'Runtime Library Exception' "$unzipped/LICENSE-GCC-runtime.txt" || fail "LICENSE-GCC-runtime.txt lacks the exception"
    grep -qi 'mingw-w64' "$unzipped/LICENSE-MinGW-w64-runtime.txt" || fail "LICENSE-MinGW-w64-runtime.txt is not MinGW-w64's"
    pass "the zip: the program, its DLL, README.txt and the licences"
    # The texts' line ends; README.txt naming the DLL's OpenSSL (the
    # record's: release.values; the series: tooling.source_index); the PE
    # files' hardening (the stack protector from the unstripped build's
    # symbols), imports, manifest and version information.
    /usr/bin/python3 "$root/tests/packaging/windows_package.py" zip "$unzipped" "$(build_info tools.nm)" \
        "$build/VarnelSha512.exe" "$version" || fail "the zip's texts and PE files"
    # Nothing of the build machine: no folder of it named in what ships.
    for binary in VarnelSha512.exe libcrypto-3-x64.dll; do
        text=$(strings -a "$unzipped/$binary") || fail "strings could not read $binary"
        # (grep's status 1 is "no such line", what is wanted; 2 is an error)
        leaked=$(grep -E '(/var/|/tmp/|/usr/|/home/|/root/|/work/|/build/|varnel-windows|C:/var)' <<<"$text" ||
            [ "$?" = 1 ]) || fail "grep failed on the strings of $binary"
        [ -z "$leaked" ] || fail "$binary names folders of the build machine: $leaked"
    done
    dll_dirs=$(strings -a "$unzipped/libcrypto-3-x64.dll" | grep -E '^(OPENSSL|ENGINES|MODULES)DIR: ')
    [ "$dll_dirs" = "$(printf '%s\n' 'OPENSSLDIR: "C:/Program Files/Common Files/SSL"' \
        'ENGINESDIR: "C:/Program Files/OpenSSL/lib/engines-3"' 'MODULESDIR: "C:/Program Files/OpenSSL/lib/ossl-modules"')" ] ||
        fail "the DLL's folders are not the fixed ones under Program Files: $dll_dirs"
    pass "no folder of the build machine in the .exe or the DLL; OPENSSLDIR under Program Files"
    export VARNEL_WINEPREFIX="$scratch/wineprefix"
    "$root/scripts/wine-run.bash" --init >/dev/null
    trap '"$root/scripts/wine-run.bash" --shutdown; rm -rf "$scratch"' EXIT
    check_run "VarnelSha512.exe unzipped into an empty folder, under Wine" \
        "$root/scripts/wine-run.bash" "$unzipped/VarnelSha512.exe"
    # shellcheck source=msi.bash
    . "$root/tests/packaging/msi.bash"
else
    fail "unknown kind $kind: linux, arm64 or windows"
fi
