#!/usr/bin/env bash
# Makes the signed APT repository of a release (release make runs it; the
# release check runs it for the next version's packages): the .deb files in
# pool/, their Packages indexes, dists/stable/Release signed as InRelease and
# Release.gpg, the public key as a keyring, and, with an address, a deb822
# varnelhash.sources for /etc/apt/sources.list.d.
#
#   release/apt.bash FOLDER EPOCH DEB...   (each DEB in pool/ by its own name)
#   GNUPGHOME                       holds the one OpenPGP secret key that signs it
#   VARNEL_SIGNING_PASSPHRASE_FILE  its passphrase, when it has one
#   VARNEL_DOWNLOAD_URL             where the project publishes, ending in /: the
#                                   repository is its apt/ (no .sources without it)
#
# FOLDER (which must not exist) becomes the repository. EPOCH is the time it
# carries and is signed at, so the same packages and key give the same bytes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../scripts/lib.bash
. "$here/../scripts/lib.bash"
message_prefix release-apt
[ "$#" -ge 3 ] || die "usage: release-apt FOLDER EPOCH DEB..."
repo=$1 epoch=$2
shift 2
url=${VARNEL_DOWNLOAD_URL:-}
[ ! -e "$repo" ] || die "$repo already exists"
export TZ=UTC LC_ALL=C.UTF-8
umask 022
stop_on_signals

# Only the strong sums, in the indexes and in Release.
strong=(-o APT::FTPArchive::MD5=false -o APT::FTPArchive::SHA1=false)
architectures=()
mkdir -p "$repo/pool/main/v/varnelhash"
for deb in "$@"; do
    arch=$(dpkg-deb -f "$deb" Architecture)
    cp "$deb" "$repo/pool/main/v/varnelhash/"
    architectures+=("$arch")
    # (an architecture's index lists only its own packages)
    index="$repo/dists/stable/main/binary-$arch"
    mkdir -p "$index"
    (cd "$repo" && apt-ftparchive "${strong[@]}" --arch "$arch" packages pool/main) >"$index/Packages"
    gzip -9nc "$index/Packages" >"$index/Packages.gz"
    xz -9c "$index/Packages" >"$index/Packages.xz"
done
# No Valid-Until, since a release's repository stays good until the next one
# replaces it. (Written beside dists/, so that it lists not itself.)
(cd "$repo/dists/stable" && apt-ftparchive "${strong[@]}" \
    -o APT::FTPArchive::Release::Origin=Varnel -o APT::FTPArchive::Release::Label=VarnelHash \
    -o APT::FTPArchive::Release::Suite=stable -o APT::FTPArchive::Release::Codename=stable \
    -o "APT::FTPArchive::Release::Date=$(LC_ALL=C date -u -d "@$epoch" '+%a, %d %b %Y %H:%M:%S UTC')" \
    -o "APT::FTPArchive::Release::Architectures=${architectures[*]}" \
    -o APT::FTPArchive::Release::Components=main \
    -o "APT::FTPArchive::Release::Description=VarnelHash, the releases of the Varnel project" \
    release .) >"$repo/Release"
mv "$repo/Release" "$repo/dists/stable/Release"

# As the release signs SHA256SUMS, at the epoch.
for how in "clear InRelease" "detach Release.gpg"; do
    bash "$here/pgp.bash" sign "$epoch" "${how% *}" "$repo/dists/stable/Release" "$repo/dists/stable/${how#* }" ||
        die "gpg could not sign the repository's ${how#* }"
done
gpg --batch --export --export-options export-minimal >"$repo/varnelhash.gpg"

if [ -n "$url" ]; then
    cat >"$repo/varnelhash.sources" <<EOT
Types: deb
URIs: ${url}apt/
Suites: stable
Components: main
Signed-By: /etc/apt/keyrings/varnelhash.gpg
EOT
fi
find "$repo" -exec touch -h -d "@$epoch" {} +
