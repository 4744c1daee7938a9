# shellcheck shell=bash disable=SC2154
# (sourced by check.bash windows, whose root, build, version, scratch folder
# and fresh Wine prefix it takes)
# Checks the Windows installer: its tables against the files it was made
# from (tests/packaging/windows_package.py), then under Wine as a user's
# machine meets it: an older version installed, this one over it, another
# build of this version over that, the older one refused, a repair, the
# uninstall; after each, what Apps & Features, the install folder and the
# system PATH hold.
message_prefix msi
wine=("$root/scripts/wine-run.bash")
# A command that fails outside the checks below still says where.
trap 'echo "msi: FAILED: status $? at line $LINENO: $BASH_COMMAND" >&2' ERR

cmake --build "$build" --target msi >/dev/null || fail "building the msi target"
msi="$build/VarnelSha512-$version-x64.msi"
[ -f "$msi" ] || fail "no $msi"
/usr/bin/python3 "$root/tests/packaging/windows_package.py" msi "$msi" "$build/msi" || fail "the installer's tables"
property() { # msi, name: its one Value (past the export's three lines of header)
    msiinfo export "$1" Property | awk -F '\t' -v key="$2" '{ sub(/\r$/, "") } NR > 3 && $1 == key { print $2; found++ } END { exit found != 1 }'
}
msi_program() { # (unsigned: the staged files are signed already when this build was)
    env -u VARNEL_AUTHENTICODE_PKCS12 -u VARNEL_AUTHENTICODE_PASSWORD_FILE -u VARNEL_AUTHENTICODE_TIMESTAMP_URL \
        /usr/bin/python3 "$root/windows-build/msi.py" "$build/build-info.json" "$@" >/dev/null; }

# An older version of this build's files, and another build (a byte more in
# each file): products of their own (the codes follow the version and the
# bytes packed; the same files give the same codes: release.again), with
# this one's upgrade code and components.
old_version=0.9.0
for kind in old rebuild; do
    mkdir -p "$scratch/$kind/msi"
    cp "$build"/msi/* "$scratch/$kind/msi/"
done
printf 'VarnelSha512 %s\r\n' "$old_version" >"$scratch/old/msi/README.txt"
rebuild="$scratch/rebuild"
for file in "$rebuild"/msi/*; do printf ' ' >>"$file"; done
old_msi="$scratch/old/VarnelSha512-$old_version-x64.msi"
rebuild_msi="$rebuild/VarnelSha512-$version-x64.msi"
msi_program "$scratch/old/msi" "$old_msi" --version "$old_version" || fail "making the $old_version installer"
msi_program "$scratch/rebuild/msi" "$rebuild_msi" || fail "making another build's installer"
# (Their product, package and upgrade codes are held by the installs below:
# one with this build's codes would not replace it, one with another upgrade
# code would stand beside it.)
for other in "$old_msi" "$rebuild_msi"; do
    [ "$(msiinfo export "$other" Component)" = "$(msiinfo export "$msi" Component)" ] ||
        fail "${other##*/}'s components (GUIDs, key paths) are not this build's"
done
pass "the components stay from build to build and version to version"

to_windows() { "${wine[@]}" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
folder="$VARNEL_WINEPREFIX/drive_c/Program Files/Varnel"
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# reg query's output, or the end of the test: a query that fails must not
# read as an empty list (no product, no PATH entry).
reg_query() {
    local out status=0
    out=$("${wine[@]}" reg query "$@" 2>"$scratch/reg.err") || status=$?
    if [ "$status" = 1 ] && [ -z "$out" ] && [ ! -s "$scratch/reg.err" ]; then
        # (status 1 without a word is Wine failing to start the process on
        # a loaded machine, now and then; reg itself always says why)
        echo "msi: reg query $* ended with status 1 and no output; trying it once more" >&2
        status=0
        out=$("${wine[@]}" reg query "$@" 2>"$scratch/reg.err") || status=$?
    fi
    [ "$status" = 0 ] || fail "reg query $* exited with $status: $(cat "$scratch/reg.err")"
    tr -d '\r' <<<"$out"
}
# Each sets a variable of the same name, so a failure ends the test here.
# The system PATH's entries, one a line (Wine's msiexec leaves empty ones
# where it took an entry out).
path_entries() {
    local out
    out=$(reg_query "$environment" /v PATH) || exit 1
    path_entries=$(sed -n 's/.*REG_[A-Z_]*SZ *//p' <<<"$out" | tr ';' '\n' | grep -v '^$' || true)
}
# Installed products named VarnelSha512, as "version publisher" lines.
products() {
    local out
    out=$(reg_query "$uninstall" /s) || exit 1
    products=$(awk '
        /^HKEY/ { if (name == "VarnelSha512") print version, publisher; name = version = publisher = "" }
        $1 == "DisplayName" { name = $3 }
        $1 == "DisplayVersion" { version = $3 }
        $1 == "Publisher" { $1 = $2 = ""; sub(/^ +/, ""); publisher = $0 }
        END { if (name == "VarnelSha512") print version, publisher }' <<<"$out")
}
path_entries
path_before=$path_entries
with_folder=${path_before:+$path_before$'\n'}"C:\\Program Files\\Varnel\\"
# What an install leaves: the products list as wanted, the staged files in
# the install folder, and the folder on the system PATH once, after the
# system's folders (never in front of them).
installed() { # when, the products list wanted, the staged folder
    local file
    products
    [ "$products" = "$2" ] || fail "$1: the products list holds, one per line: $products"
    for file in "$3"/*; do
        cmp -s "$file" "$folder/${file##*/}" || fail "$1: ${file##*/} in Program Files\\Varnel is not the one packed"
    done
    [ "$(ls -A "$folder")" = "$(ls -A "$3")" ] || fail "$1: Program Files\\Varnel holds: $(ls "$folder")"
    path_entries
    [ "$path_entries" = "$with_folder" ] ||
        fail "$1: the system PATH should hold what it held before, in its order, then Program Files\\Varnel once: '${path_entries//$'\n'/;}', was '${path_before//$'\n'/;}'"
}

"${wine[@]}" msiexec /i "$(to_windows "$old_msi")" /qn || fail "msiexec /i the $old_version package exited with $?"
installed "after installing $old_version" "$old_version the Varnel developers" "$scratch/old/msi"
pass "$old_version installs, its folder on the system PATH after the system's folders"
# (by name, from a folder of the user's, in a new process that reads the PATH)
check_run "cmd /c VarnelSha512 FILE, from another folder by the PATH" "${wine[@]}" cmd /c VarnelSha512

"${wine[@]}" msiexec /i "$(to_windows "$msi")" /qn || fail "msiexec /i the $version package exited with $?"
installed "after the upgrade" "$version the Varnel developers" "$build/msi"
pass "$version upgrades $old_version in place: one product entry (version $version, publisher the Varnel developers), the new files, one PATH entry"
# The Apps & Features entry of a product code, whole: a product that has none
# ends the test in reg_query.
entry() { local out; out=$(reg_query "$uninstall\\$1") || exit 1; entry=$out; }
entry_value() { # value name: its data in the entry last read, or nothing
    awk -v name="$1" '$1 == name && $2 ~ /^REG_/ { $1 = $2 = ""; sub(/^ +/, ""); print }' <<<"$entry"
}
entry "$(property "$msi" ProductCode)"
location=$(entry_value InstallLocation)
[ "$location" = "C:\\Program Files\\Varnel\\" ] || fail "the entry's InstallLocation is '$location'"
[ "$(entry_value NoModify)" = 0x1 ] || fail "the entry offers Modify (NoModify is '$(entry_value NoModify)')"
[ -z "$(entry_value NoRepair)" ] || fail "the entry takes Repair away"
[ -z "$(entry_value URLInfoAbout)" ] || fail "the entry links to '$(entry_value URLInfoAbout)'"
pass "the Apps & Features entry: InstallLocation $location, no Modify, Repair, no link"
# Wine's msiexec leaves an empty element where it took the old entry out, and
# Wine's cmd (unlike Windows') stops its search there; Windows' own search
# of the PATH, which Wine's loader uses, finds the program.
check_run "VarnelSha512 FILE after the upgrade, from another folder by the PATH" "${wine[@]}" VarnelSha512

"${wine[@]}" msiexec /i "$(to_windows "$rebuild_msi")" /qn || fail "msiexec /i the rebuild exited with $?"
installed "after the rebuild" "$version the Varnel developers" "$rebuild/msi"
entry "$(property "$rebuild_msi" ProductCode)"
pass "the rebuild of $version replaces the installed one in place: one product entry, the rebuild's files, one PATH entry"

# An older version is refused and changes nothing.
if "${wine[@]}" msiexec /i "$(to_windows "$old_msi")" /qn; then
    fail "msiexec /i the $old_version package over $version succeeded"
fi
products
[ "$products" = "$version the Varnel developers" ] || fail "after the refused downgrade the products list holds: $products"
cmp -s "$rebuild/msi/VarnelSha512.exe" "$folder/VarnelSha512.exe" || fail "the refused downgrade changed VarnelSha512.exe"
pass "$old_version is refused over $version"

# Repair: the DLL, a component of its own, comes back. (The repair as its
# properties, REINSTALLMODE being what msiexec /f takes by default: Wine's
# msiexec /f does not repair.)
rm "$folder/libcrypto-3-x64.dll"
"${wine[@]}" msiexec /i "$(to_windows "$rebuild_msi")" REINSTALL=ALL REINSTALLMODE=pecms /qn ||
    fail "the repair exited with $?"
cmp -s "$rebuild/msi/libcrypto-3-x64.dll" "$folder/libcrypto-3-x64.dll" || fail "the repair did not bring back the DLL"
pass "a repair brings back a deleted DLL"

"${wine[@]}" msiexec /x "$(to_windows "$rebuild_msi")" /qn || fail "msiexec /x exited with $?"
products
[ -z "$products" ] || fail "after uninstalling the products list still holds: $products"
[ -z "$(find "$folder" -type f 2>/dev/null)" ] || fail "uninstalling left: $(find "$folder" -type f)"
path_entries
[ "$path_entries" = "$path_before" ] || fail "uninstalling left the PATH as '${path_entries//$'\n'/;}', not '${path_before//$'\n'/;}'"
pass "uninstalls: no file left, the PATH as it was, no product entry"
