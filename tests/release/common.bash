# Sourced by the release check's scripts (tests/release/*.bash): what they
# share. Each gets a scratch folder of its own, removed when it ends with
# whatever it started; one Ctrl-C or SIGTERM stops it (status 130 or 143).
# The fixture (make.bash, the CTest tests release.make, .libcrypto, .again)
# makes the releases once into a folder of the build; load_fixture reads
# what it recorded.
# shellcheck disable=SC2034 # (what is set here is for the scripts that source it)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
py=/usr/bin/python3
# (the project's Python imported by name: follow.py's from release import verify)
export PYTHONPATH="$root"
# shellcheck source=../../scripts/lib.bash
. "$root/scripts/lib.bash"
message_prefix release
scratch=$(mktemp -d)
chmod 755 "$scratch"
# What this script started in the background, ended with it.
children=()
cleanup() {
    local pid
    for pid in "${children[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    # (a script's own undoing, when it has one)
    ! declare -F undo >/dev/null || undo
    rm -rf "$scratch"
}
trap cleanup EXIT
stop_on_signals

# What the fixture made, and the facts it recorded in FOLDER/fixture.json
# (read once).
load_fixture() { # folder
    state=${1:?usage: $0 FIXTURE_FOLDER (what tests/release/make.bash made)}
    record="$state/fixture.json"
    if [ ! -f "$record" ]; then
        need_checkout "the releases' fixture (release.make)"
        fail "no $record: the fixture (tests/release/make.bash, the test release.make) has not been made"
    fi
    IFS=$'\x1f' read -r version epoch cached_source cache_one cache_two port download_url \
        addressed_url project_url maintainer < <("$py" -c 'import json, sys
print("\x1f".join(json.load(open(sys.argv[1]))[k] for k in sys.argv[2:]))' "$record" version epoch \
        cached_source cache_one cache_two port download_url addressed_url project_url maintainer) ||
        fail "$record is not the fixture's whole record"
    one="$state/one/varnelhash" two="$state/elsewhere/a folder with spaces/varnelhash"
    keys="$state/keys" out="$state/out"
}
# The path of the one file of a kind and architecture in a release folder,
# as its shipped record (RELEASE.json) lists it.
named() { # folder, kind[, arch]
    "$py" -c 'import json, sys
found = [f["path"] for f in json.load(open(sys.argv[1]))["files"] if [f["kind"], f["arch"]] == [sys.argv[2], (sys.argv[3:] or [None])[0]]]
sys.exit(f"{sys.argv[1]} lists {len(found)} files of kind {sys.argv[2:]}") if len(found) != 1 else print(found[0])' "$1/RELEASE.json" "${@:2}"
}

# The signed release published at the address it names, the addressed one
# at its own, the unsigned one (which names none) at unsigned/VERSION/, and
# the project's repository where they say it lives (git's plain HTTP), served
# on 127.0.0.1 at the fixture's port (CTest runs one test that serves at a
# time) by CONTRIBUTING's command, until this script ends. The served
# folder: $www.
serve() {
    www="$scratch/www"
    mkdir -p "$www/addressed" "$www/unsigned"
    publish_release "$out/one-signed" "$version"
    ln -s "$out/one-addressed" "$www/addressed/$version"
    ln -s "$out/one-unsigned" "$www/unsigned/$version"
    git clone --quiet --bare "$one" "$www/${project_url#"$download_url"}" &&
        git -C "$www/${project_url#"$download_url"}" update-server-info || fail "cannot serve the repository $one"
    local commands
    commands=$(code_block_as "$root/CONTRIBUTING.md" "<!-- release: serve -->" 8000="$port" PUBLISHED="$www") ||
        fail "CONTRIBUTING.md has no <!-- release: serve --> command"
    setsid bash -c "exec $commands" >/dev/null 2>&1 </dev/null &
    children+=("$!")
    for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0; sleep 0.1; done
    fail "the HTTP server on 127.0.0.1:$port did not start: $commands"
}
# A release published into $www as CONTRIBUTING's commands publish one
# from a maintainer's dist/VERSION (here a link to the release folder).
publish_release() { # release folder, version
    local tree commands
    tree=$(mktemp -d "$scratch/tree.XXXXXX")
    mkdir "$tree/dist" && ln -s "$(cd "$1" && pwd)" "$tree/dist/$2"
    commands=$(code_block_as "$root/CONTRIBUTING.md" "<!-- release: publish -->" PUBLISHED="$www" VERSION="$2") ||
        fail "CONTRIBUTING.md has no <!-- release: publish --> commands"
    (cd "$tree" && bash -euo pipefail -c "$commands") || fail "CONTRIBUTING.md's publishing commands failed: $commands"
}
# A release's VERIFY.txt, followed as a user follows it (follow.py says how;
# the homes it makes are in the scratch folder, which the user may pass).
follow() { TMPDIR="$scratch" "$py" "$root/tests/release/follow.py" "$@"; }
files_in() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort); }
# One changed byte, in the middle; done twice, the file is as it was.
flip() {
    local middle byte
    middle=$(($(stat -c %s "$1") / 2))
    byte=$(od -An -tu1 -j "$middle" -N1 "$1" | tr -d ' ')
    printf '%b' "\\0$(printf '%03o' $((byte ^ 1)))" | dd of="$1" bs=1 seek="$middle" conv=notrunc status=none
}

# Whether the tree is a git checkout of its own (a source tarball is none,
# unpacked alone or inside another repository); what needs one skips
# without it (77; with CI=true, where the tree is a clone, a failure).
need_checkout() { # what needs it
    local top
    top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) && [ "$(cd "$top" && pwd -P)" = "$(cd "$root" && pwd -P)" ] ||
        skip "$1 needs a git checkout of the tree, which $root is not (a source tarball?)"
}
# The tree under test, as what git tracks or would, committed at its last
# commit's time into a repository of its own.
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || epoch=
commit_all() { # repository, message
    git -C "$1" add -A
    GIT_AUTHOR_DATE="@$epoch +0000" GIT_COMMITTER_DATE="@$epoch +0000" git -C "$1" \
        -c user.name=Tester -c user.email=tester@example.invalid commit --quiet -m "$2"
}
copy_tree() { # folder
    need_checkout "a release of the tree as git would commit it"
    mkdir -p "$1"
    copy_work_tree "$root" "$1"
    git -C "$1" init --quiet
    commit_all "$1" "the tree under test"
}
# (none of the settings but those given)
unset_settings=(-u VARNEL_SIGNING_KEY -u VARNEL_SIGNING_PASSPHRASE_FILE -u VARNEL_AUTHENTICODE_PKCS12
                -u VARNEL_AUTHENTICODE_PASSWORD_FILE -u VARNEL_AUTHENTICODE_TIMESTAMP_URL -u VARNEL_PROJECT_URL
                -u VARNEL_DOWNLOAD_URL -u VARNEL_MAINTAINER -u VARNEL_MAINTAINER_KIND -u VARNEL_OPENSSL_SOURCE)
