#!/usr/bin/env bash
# Installs VarnelHash from the signed release's APT repository as a user
# does, with the README's commands, served over HTTP on 127.0.0.1, then
# upgrades and removes it (the CTest test release.apt, on what make.bash
# made). Where the system is a throwaway one (VARNEL_THROWAWAY_SYSTEM=1, as
# scripts/chroot-test.bash sets), the commands run as the README gives them. On
# another machine the keyring goes where the README puts it, the .sources
# and apt's lists go to folders of this check's own, so the machine's apt
# sources are left alone; it runs under a lock of the machine's (two runs
# take turns at the one dpkg), and only as root.
set -euo pipefail
# shellcheck source=common.bash
. "$(dirname "$0")/common.bash"
message_prefix "release apt"
[ "$(id -u)" = 0 ] || skip "installing from the APT repository: that needs root"
load_fixture "${1:-}"
release="$out/one-signed" url=$download_url
throwaway=${VARNEL_THROWAWAY_SYSTEM:-}
keyring=/etc/apt/keyrings/varnelhash.gpg
parts="$scratch/sources.list.d"
[ -z "$throwaway" ] || parts=/etc/apt/sources.list.d
# This check's own apt state: only its sources (in sources.list.d), its own
# lists and cache (on a throwaway system, only for the refusals below).
apt_sandbox "$scratch"
export APT_CONFIG="$scratch/apt.conf"

mkdir -p /var/lib/varnel-package-check
exec {lock}>/var/lib/varnel-package-check/lock
if ! flock -n "$lock"; then
    echo "release apt: another run's install check is on this machine: waiting for it"
    flock "$lock"
fi
installed() { dpkg-query -W -f='${Status}' varnelhash 2>/dev/null | grep -q 'install ok installed'; }
ours=/var/lib/varnel-package-check/installed-by-the-check
! installed || [ -e "$ours" ] || skip "installing from the APT repository: a varnelhash of this machine's own is installed"
saved_keyring=
if [ -e "$keyring" ]; then
    saved_keyring="$scratch/saved-keyring"
    cp -p "$keyring" "$saved_keyring"
fi
undo() {
    set +e
    GNUPGHOME="$scratch/gnupg-other" gpgconf --kill gpg-agent 2>/dev/null
    GNUPGHOME="$scratch/gnupg-next" gpgconf --kill gpg-agent 2>/dev/null
    if [ -e "$ours" ] && installed; then
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq varnelhash >/dev/null 2>&1 && rm -f "$ours"
    fi
    rm -f "$ours"
    if [ -n "$saved_keyring" ]; then cp -p "$saved_keyring" "$keyring"; else rm -f "$keyring"; fi
    [ -z "$throwaway" ] || rm -f "$parts/varnelhash.sources"
}
serve

# The next version: the release's .deb files with the version raised, as
# apt sees a newer build (dpkg-deb repacks them; no build).
next_version=$("$py" "$root/tests/support/version.py" next "$version") || exit 1
next="$scratch/next"
mkdir "$next"
for arch in amd64 arm64; do
    dpkg-deb -R "$release/$(named "$release" deb "$arch")" "$next/$arch"
    sed -i "s/^Version: .*/Version: $next_version/" "$next/$arch/DEBIAN/control"
    dpkg-deb --root-owner-group -b "$next/$arch" "$next/varnelhash_${next_version}_$arch.deb" >/dev/null ||
        fail "repacking the $arch .deb as version $next_version"
done

# The README's install commands, the address of the project's downloads
# (DOWNLOAD-ADDRESS, the whole address but its last /) being this server's,
# run as given (apt-get's question answered yes).
readme_commands=$(code_block_as "$root/README.md" "<!-- apt install -->") || fail "README.md has no <!-- apt install --> commands"
commands=${readme_commands//https:\/\/DOWNLOAD-ADDRESS\//$url}
commands=${commands//DOWNLOAD-ADDRESS/${url%/}}
[ -n "$throwaway" ] || commands=${commands//\/etc\/apt\/sources.list.d\//$parts\/}
user() { # the commands, as a user in a terminal types them
    { yes || :; } | DEBIAN_FRONTEND=noninteractive bash -euo pipefail -c "$1" >"$scratch/user.log" 2>&1
}
fixture="$scratch/fixture with a space.bin"
printf 'line\r\n\x00\x1a\xff end' >"$fixture"
expected=$("$py" "$root/tests/support/oracle.py" "$fixture")

# 1. A refusal: the repository signed with another key than the keyring's
# (so apt checks the signature against that keyring: an unsigned or changed
# one it refuses alike). Only this check's lists are touched.
cp "$release/apt/varnelhash.sources" "$scratch/sources.list.d/"
cp "$release/apt/varnelhash.gpg" "$keyring"
export GNUPGHOME="$scratch/gnupg-other"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key 'Another key <other@example.invalid>' ed25519 sign never 2>/dev/null
other="$scratch/other-key/dists/stable"
cp -r "$release/apt" "$scratch/other-key"
gpg --batch --quiet --yes --clearsign --output "$other/InRelease" "$other/Release"
gpg --batch --quiet --yes --armor --detach-sign --output "$other/Release.gpg" "$other/Release"
rm -rf "$www/apt" && ln -s "$scratch/other-key" "$www/apt"
# (apt's last word, whichever verifier it uses: gpgv on Debian 12, sqv on 13)
! apt-get update >"$scratch/update.log" 2>&1 && grep -q "is not signed" "$scratch/update.log" &&
    ! compgen -G "$scratch/lists/*_Packages*" >/dev/null ||
    { cat "$scratch/update.log" >&2; fail "apt takes the repository signed with another key than the keyring's"; }
pass "apt refuses the repository signed with another key than the keyring's"
gpgconf --kill gpg-agent
unset GNUPGHOME
rm -rf "$scratch/lists" "$scratch/sources.list.d"/* && mkdir -p "$scratch/lists/partial"
rm -f "$keyring"
# (a throwaway system's own apt from here on, as a user's)
[ -z "$throwaway" ] || unset APT_CONFIG

# 2. The README's commands: the keyring and the .sources placed, the package
# installed, from the release published as CONTRIBUTING.md says.
publish_release "$release" "$version"
touch "$ours"
user "$commands" || { cat "$scratch/user.log" >&2; fail "the README's install commands failed"; }
cmp -s "$keyring" "$release/apt/varnelhash.gpg" || fail "the README's commands did not place the keyring at $keyring"
[ "$(dpkg-query -W -f='${Version}' varnelhash)" = "$version" ] || fail "apt installed varnelhash $(dpkg-query -W -f='${Version}' varnelhash), not $version"
got=$(VarnelHash "$fixture") || fail "the installed VarnelHash exited with $?"
[ "$got" = "$expected" ] || fail "the VarnelHash installed from the repository printed '$got', expected '$expected'"
pass "the README's commands install varnelhash $version from the repository, and it prints hashlib's digest"

# 3. The next version at the same address, signed with the same key.
export GNUPGHOME="$scratch/gnupg-next"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --import "$keys/release-secret.asc" &&
    VARNEL_DOWNLOAD_URL="$url" bash "$root/release/apt.bash" "$scratch/next-release/apt" "$epoch" "$next"/*.deb ||
    fail "release/apt.bash for version $next_version"
gpgconf --kill gpg-agent
unset GNUPGHOME
# (published as CONTRIBUTING.md says: NEXT/, and its apt/ in place of the first's)
publish_release "$scratch/next-release" "$next_version"
user "apt-get update && apt-get upgrade" || { cat "$scratch/user.log" >&2; fail "apt-get update && apt-get upgrade failed"; }
[ "$(dpkg-query -W -f='${Version}' varnelhash)" = "$next_version" ] ||
    { cat "$scratch/user.log" >&2; fail "apt-get upgrade left varnelhash $(dpkg-query -W -f='${Version}' varnelhash), not $next_version"; }
# (published as CONTRIBUTING.md says, apt offers the newest version only)
user "apt-get install -s varnelhash=$next_version" && ! user "apt-get install -s varnelhash=$version" ||
    fail "apt still offers varnelhash $version once $next_version is published"
pass "the next version's repository at the same address: apt-get upgrade takes varnelhash $version to $next_version, and apt offers $version no more"

# An unsigned release published after it, as CONTRIBUTING says: the
# repository stays, and apt still takes it.
publish_release "$out/one-unsigned" "$("$py" "$root/tests/support/version.py" next "$next_version")"
user "apt-get update && apt-get install -s varnelhash=$next_version" ||
    { cat "$scratch/user.log" >&2; fail "publishing an unsigned release after $next_version, apt no longer takes the repository"; }
pass "an unsigned release published after it leaves the repository in place"

# 4. apt-get remove leaves none of its files.
user "apt-get remove varnelhash" || { cat "$scratch/user.log" >&2; fail "apt-get remove varnelhash failed"; }
rm -f "$ours"
! installed || fail "varnelhash is still installed"
while read -r path; do
    [ ! -e "/$path" ] || fail "apt-get remove left /$path"
done < <(dpkg-deb --fsys-tarfile "$next/varnelhash_${next_version}_amd64.deb" | tar -t | grep -v '/$' | sed 's|^\./||')
pass "apt-get remove varnelhash leaves none of its files"
