#!/usr/bin/env bash
# Runs the README's two commands, unchanged, as a newcomer would on a fresh
# Debian of the given release: in a chroot made with debootstrap from this
# machine's own package archive (scripts/apt-sources.py), with /proc, /dev,
# /dev/pts and a tmpfs /tmp mounted, from a clone of this repository's HEAD.
# With a .deb, that package is first installed there with apt, run on a
# fixture and removed again.
#
#   scripts/chroot-test.bash RELEASE [DEB]     (as root; RELEASE: bookworm or trixie)
#   VARNEL_CHROOT_CACHE   where the base systems and downloaded packages are
#                         kept between runs (default /var/cache/varnel-chroot)
#   VARNEL_JOBS           jobs for the builds and tests in there (default: nproc)
#
# Its mounts are made in a mount namespace of its own, and what runs in the
# chroot in a PID namespace of its own (unshare): both end with the run, so
# nothing is left mounted or running, and the host never sees the mounts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
inside=
if [ "${1:-}" = --inside ]; then # (the part run in the namespaces, below)
    inside=$2
    shift 2
fi
release=${1:?the Debian release: bookworm or trixie}
deb=${2:-}
cache=${VARNEL_CHROOT_CACHE:-/var/cache/varnel-chroot}
# shellcheck source=lib.bash
. "$root/scripts/lib.bash"
message_prefix "chroot-test $release"
stop_on_signals
jobs=${VARNEL_JOBS:-$(nproc)}
# The namespaces of their own: a signal to unshare, or its end, kills all in them.
namespaced=(unshare --mount --propagation private --pid --kill-child)

if [ -n "$inside" ]; then
    dir=$inside
    mount_in() { # what to mount, where in the chroot, mount's options
        mkdir -p "$dir$2"
        mount "${@:3}" "$1" "$dir$2"
    }
    # (the tree on itself first, so its / is a mount point of its own, as a
    # system's is: a mount namespace made in there can then make it private)
    mount_in "$dir" / --bind
    mount_in proc /proc -t proc
    mount_in /dev /dev --bind
    mount_in /dev/pts /dev/pts --bind
    mount_in tmpfs /tmp -t tmpfs -o mode=1777
    mount_in tmpfs /dev/shm -t tmpfs -o mode=1777
    in_chroot() {
        # (VARNEL_THROWAWAY_SYSTEM: the system is this run's alone, so the
        # tests may change its apt sources as a user's commands do)
        chroot "$dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" VARNEL_JOBS="$jobs" \
            VARNEL_THROWAWAY_SYSTEM=1 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
    }
    say "$(in_chroot cat /etc/debian_version)"
    # (in a folder whose name holds spaces, as a user's may: every leg of the
    # tests then runs from one; and not in /root, which the release check's
    # user who is not root may not pass)
    checkout="/home/a folder with spaces/varnelhash"
    if [ -n "$deb" ]; then
        # The package built elsewhere, installed on the fresh system with apt.
        fixture='line\r\n\000\032\377 end'
        # (the fixture's escapes are printf's to expand, here as in the chroot)
        # shellcheck disable=SC2059
        expected=$(printf "$fixture" | /usr/bin/python3 "$root/tests/support/oracle.py" -)
        step in_chroot apt-get update -qq
        step in_chroot env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/root/${deb##*/}" >/dev/null ||
            die "apt-get install ${deb##*/} failed"
        got=$(in_chroot sh -c "printf '$fixture' >/tmp/fixture && VarnelHash /tmp/fixture")
        [ "$got" = "$expected" ] || die "the installed VarnelHash printed '$got', expected '$expected'"
        step in_chroot env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq varnelhash >/dev/null
        [ ! -e "$dir/usr/bin/VarnelHash" ] || die "removing the package left /usr/bin/VarnelHash"
        say "ok: ${deb##*/} installs with apt, prints the fixture's line and removes"
    fi
    # As README gives them, read from the clone's README.
    build_command=$(code_block_as "$dir$checkout/README.md" "### Build and run") || die "README has no build command"
    test_command=$(code_block_as "$dir$checkout/README.md" "### Run every test") || die "README has no test command"
    say "the README's commands: $build_command, then $test_command"
    step in_chroot bash -c 'cd "$1" && eval "$2" && eval "$3"' chroot-test "$checkout" "$build_command" "$test_command"
    say "ok: both of the README's commands passed"
    exit 0
fi

case "$release" in bookworm | trixie) ;; *) die "supported releases: bookworm (12) and trixie (13)" ;; esac
[ "$(id -u)" = 0 ] || die "needs root, for debootstrap, chroot and mounts"
[ -z "$deb" ] || deb=$(realpath -e -- "$deb") || die "no such package (realpath says why)"
mkdir -p "$cache"
work='' dir='' archives="$cache/$release-archives"
# Takes an exclusive lock on a file of the cache, waiting for another run.
lock_cache() { # name; the lock's descriptor goes to $locked
    exec {locked}>"$cache/$1.lock"
    if ! flock -n "$locked"; then
        say "another run holds $cache/$1.lock: waiting for it"
        flock "$locked"
    fi
}
cleanup() {
    local status=$? deb
    # (every step of the clean-up runs, whatever one of them meets; the
    # namespaces end with what this run started, so no mount is left)
    set +e
    trap - INT TERM
    stop_owned
    [ -z "$work" ] || rm -rf "$work"
    if [ -n "$dir" ]; then
        # The packages this run downloaded, kept for the next (hard links,
        # each one whole, under the archive's lock).
        lock_cache "$release-archives"
        for deb in "$dir"/var/cache/apt/archives/*.deb; do
            [ -f "$deb" ] && [ ! -e "$archives/${deb##*/}" ] && ln "$deb" "$archives/" 2>/dev/null
        done
        flock -u "$locked"
        # An interrupted run only sets its tree aside (removing a few GiB
        # takes longer than an interrupt may); the next run removes it.
        case "$status" in
            130 | 143) mv "$dir" "$cache/discarded.${dir##*/}" ;;
            *) rm -rf "$dir" ;;
        esac
    fi
    exit "$status"
}
trap cleanup EXIT
# A command that fails outside the checks says where.
trap 'echo "chroot-test $release: status $? at line $LINENO: $BASH_COMMAND" >&2' ERR

# The base system, made once and kept as a tarball; one run makes it while
# another waits.
base="$cache/$release-minbase.tar"
lock_cache "$release-base"
if [ ! -f "$base" ]; then
    mirror=$(/usr/bin/python3 "$root/scripts/apt-sources.py" --mirror "$release")
    work=$(mktemp -d "$cache/base.XXXXXX")
    say "making the base system with debootstrap"
    # (debootstrap mounts /proc and /sys in its tree: in the namespace, they go with it)
    step "${namespaced[@]}" debootstrap --variant=minbase "$release" "$work/root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
        { tail -n 20 "$work/debootstrap.log" >&2; die "debootstrap failed"; }
    tar -C "$work/root" -cf "$work/base.tar" . && mv "$work/base.tar" "$base"
    rm -rf "$work"
    work=
fi
flock -u "$locked"

# What interrupted runs set aside.
rm -rf "$cache"/discarded.run.*
dir=$(mktemp -d "$cache/run.XXXXXX")
tar -C "$dir" -xf "$base"
# Downloaded packages are kept between runs, to spare the archive: linked in
# here, so no two runs share one apt archive folder or its lock.
mkdir -p "$archives" "$dir/var/cache/apt/archives/partial"
lock_cache "$release-archives"
find "$archives" -maxdepth 1 -name '*.deb' -exec ln -t "$dir/var/cache/apt/archives/" {} + 2>/dev/null || true
flock -u "$locked"
# The archives this machine uses, for every suite of the release.
/usr/bin/python3 "$root/scripts/apt-sources.py" deb "$release" >"$dir/etc/apt/sources.list"
rm -f "$dir"/etc/apt/sources.list.d/*
cp /etc/resolv.conf "$dir/etc/resolv.conf"
# dpkg need not sync each file it unpacks to disk: this system is thrown away
# when the run ends, and a crash ends the run anyway.
echo force-unsafe-io >"$dir/etc/dpkg/dpkg.cfg.d/throwaway-system"
# Nor need man-db index the manual pages each install brings: nothing here
# searches that index (man -k).
echo 'man-db man-db/auto-update boolean false' | chroot "$dir" debconf-set-selections
mkdir -p "$dir/home/a folder with spaces"
git clone -q "$root" "$dir/home/a folder with spaces/varnelhash"
[ -z "$deb" ] || cp "$deb" "$dir/root/"
step "${namespaced[@]}" bash "$root/scripts/chroot-test.bash" --inside "$dir" "$release" "$deb"
