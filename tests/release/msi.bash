#!/usr/bin/env bash
# The MSI's identity (the CTest test release.msi, on what make.bash made):
# the signed and the unsigned MSI are two builds, so the signed one
# installed under Wine over the unsigned one replaces it.
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
load_fixture "${1:-}"
export VARNEL_WINEPREFIX="$scratch/wineprefix"
undo() { "$root/scripts/wine-run.bash" --shutdown 2>/dev/null || true; }

unzip -jq -d "$scratch/pe-signed" "$out/one-signed/$(named "$out/one-signed" zip x64)" '*.exe' '*.dll'
msi_of() { echo "$out/one-$1/$(named "$out/one-$1" msi x64)"; }
# (Wine installs over a same package code; the ProductCodes the install below holds)
package_code() { msiinfo suminfo "$(msi_of "$1")" | sed -n 's/^Revision number (UUID): *//p'; }
[ "$(package_code signed)" != "$(package_code unsigned)" ] || fail "the signed and the unsigned MSI have the same package code"
"$root/scripts/wine-run.bash" --init >/dev/null
for kind in unsigned signed; do
    msi_path=$("$root/scripts/wine-run.bash" winepath -w "$(msi_of "$kind")" 2>/dev/null | tr -d '\r')
    "$root/scripts/wine-run.bash" msiexec /i "$msi_path" /qn || fail "msiexec /i the $kind MSI exited with $?"
done
installed=$(find "$VARNEL_WINEPREFIX/drive_c" -name VarnelSha512.exe -path '*Program Files*' | head -n 1)
[ -n "$installed" ] || fail "the signed MSI installed no VarnelSha512.exe"
for file in "$scratch/pe-signed"/*; do
    cmp -s "$file" "$(dirname "$installed")/$(basename "$file")" ||
        fail "the signed MSI installed over the unsigned one left the unsigned $(basename "$file")"
done
printf 'abc' >"$scratch/abc.txt"
got=$("$root/scripts/wine-run.bash" "$installed" "$("$root/scripts/wine-run.bash" winepath -w "$scratch/abc.txt" 2>/dev/null | tr -d '\r')" | tr -d '\r')
[ "$got" = "$("$py" "$root/tests/support/oracle.py" "$scratch/abc.txt")" ] ||
    fail "the installed, signed VarnelSha512.exe printed '$got'"
pass "the signed and the unsigned MSI have codes of their own; the signed one installed under Wine over the unsigned one puts its own .exe and DLL, and the program runs"
