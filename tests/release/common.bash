# Sourced by the release check's scripts (tests/release/*.bash): what they
# share. Each gets a scratch folder of its own, removed when it ends with
# whatever it started; one Ctrl-C or SIGTERM stops it (status 130 or 143).
# The fixture (make.bash, the CTest test release.make) makes the releases
# once into a folder of the build; load_fixture reads what it recorded.
# shellcheck disable=SC2034 # (what is set here is for the scripts that source it)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
py=/usr/bin/python3
# (the project's Python imported by name: python3 -m release.verify, from release import ...)
export PYTHONPATH="$root"
# (fact, copy_work_tree, the messages, the signals)
# shellcheck source=../../scripts/lib.bash
. "$root/scripts/lib.bash"
message_prefix release
scratch=$(mktemp -d)
# What this script started in the background: process groups (setsid) and
# single processes, ended with it.
groups=() children=()
cleanup() {
    local pid
    for pid in "${groups[@]}"; do kill -TERM -- "-$pid" 2>/dev/null || true; done
    for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    # (a script's own undoing, when it has one)
    ! declare -F undo >/dev/null || undo
    rm -rf "$scratch"
}
trap cleanup EXIT
stop_on_signals

# Whether the tree is a git checkout of its own (a source tarball is none,
# unpacked alone or inside another repository); what needs one skips
# without it (77; with CI=true, where the tree is a clone, a failure).
in_checkout() {
    local top
    top=$(git -C "$root" rev-parse --show-toplevel 2>/dev/null) && [ "$(cd "$top" && pwd -P)" = "$(cd "$root" && pwd -P)" ]
}
need_checkout() { # what needs it
    in_checkout || skip "$1 needs a git checkout of the tree, which $root is not (a source tarball?)"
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
# The signed releases name who maintains them.
maintainer="Pat Packager <pat@example.invalid>"

# What the fixture made, and the facts it recorded in FOLDER/fixture.json.
load_fixture() { # folder
    state=${1:?usage: $0 FIXTURE_FOLDER (what tests/release/make.bash made)}
    record="$state/fixture.json"
    if [ ! -f "$record" ]; then
        need_checkout "the releases' fixture (release.make)"
        fail "no $record: the fixture (tests/release/make.bash, the test release.make) has not been made"
    fi
    one="$state/one/varnelhash" two="$state/elsewhere/a folder with spaces/varnelhash"
    keys="$state/keys" out="$state/out"
    password=$(cat "$keys/password")
    version=$(fact "$record" version) && epoch=$(fact "$record" epoch) &&
        default_maintainer=$(fact "$record" default_maintainer) && cached_source=$(fact "$record" cached_source) &&
        cache_one=$(fact "$record" cache_one) && cache_two=$(fact "$record" cache_two) && port=$(fact "$record" port) &&
        download_url=$(fact "$record" download_url) && addressed_url=$(fact "$record" addressed_url) &&
        project_url=$(fact "$record" project_url) ||
        fail "$record is not the fixture's whole record"
    libcrypto_record="$cache_one/openssl-mingw64/build.json"
    # (the release's files by the names its shipped record gives them)
    local what
    files=()
    for what in "source tarball" licence "deb amd64" "deb arm64" "zip x64" "msi x64"; do
        files+=("$(named "$out/one-unsigned" "$what")") || fail "the unsigned release's record names no $what"
    done
    sbom=$(named "$out/one-unsigned" spdx)
}
# The path of the one file of a kind (and architecture) in a release
# folder, as its shipped record (RELEASE.json) lists it.
named() { # folder, "kind[ arch]" or kind arch
    "$py" "$root/tests/release/named.py" "$1/RELEASE.json" "${@:2}"
}

# The signed release published at the address it names, the addressed one
# at its own, the unsigned one (which names none) at unsigned/VERSION/, and
# the project's repository where they say it lives (git's plain HTTP), served
# on 127.0.0.1 at the fixture's port (CTest runs one test that serves at a
# time), as CONTRIBUTING.md serves a published folder, until this script
# ends. The served folder: $www.
serve() {
    www="$scratch/www"
    mkdir -p "$www/addressed" "$www/unsigned"
    publish_release "$out/one-signed" "$version" "$www"
    ln -s "$out/one-addressed" "$www/addressed/$version"
    ln -s "$out/one-unsigned" "$www/unsigned/$version"
    git clone --quiet --bare "$one" "$www/${project_url#"$download_url"}" &&
        git -C "$www/${project_url#"$download_url"}" update-server-info || fail "cannot serve the repository $one"
    # The server as CONTRIBUTING's command starts it, ended by a shell that
    # waits for its input to close: its input is held open by this script
    # alone, so the server goes when the script does, however it ends.
    local commands
    commands=$(code_block_as "$root/CONTRIBUTING.md" "<!-- release: serve -->" 8000="$port" PUBLISHED="$www") ||
        fail "CONTRIBUTING.md has no <!-- release: serve --> command"
    # shellcheck disable=SC2034 # (held open, never written)
    exec {serving}> >(exec bash -c 'bash -c "exec $0" >/dev/null 2>&1 </dev/null & trap "kill \$!" EXIT; cat >/dev/null' "$commands")
    children+=("$!")
    for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0; sleep 0.1; done
    fail "the HTTP server on 127.0.0.1:$port did not start: $commands"
}

# A release published as CONTRIBUTING's commands publish one.
publish_release() { # release folder, version, published folder
    bash "$root/tests/release/publish.bash" "$@" || fail "publishing $1 as CONTRIBUTING.md says"
}
no_password() { # release folders: neither they nor their outputs hold the Authenticode password
    local folder
    for folder in "$@"; do
        ! grep -qF "$password" "$folder.log" || fail "the release's output shows the Authenticode password ($folder.log)"
        ! grep -rqF "$password" "$folder" || fail "the release folder $folder holds the Authenticode password"
    done
}
# The steps of a release's VERIFY.txt, as data (release/verify.py steps).
steps_of() { # release folder, JSON file
    "$py" -m release.verify steps --record "$1/RELEASE.json" --folder "$1" >"$2"
}
# Commands followed as a user follows VERIFY.txt: as written, one after
# another, each in a shell of its own in the one folder, with a home of
# their own and the user's settings; what each prints goes to the log after
# its "$ " line (follow.py judge reads it). Fails at the first that fails.
follow_in() { # commands file, folder, log, then VAR=VALUE settings
    local commands=$1 folder=$2 log=$3 home line
    shift 3
    home=$(mktemp -d "$scratch/home.XXXXXX")
    : >"$log"
    while IFS= read -r line; do
        printf '$ %s\n' "$line" >>"$log"
        (cd "$folder" && exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" LC_ALL=C.UTF-8 "$@" bash -c "$line") \
            >>"$log" 2>&1 </dev/null || return 1
    done <"$commands"
}
files_in() { (cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort); }
rebuild_settings() { # release folder, script: the settings its VERIFY.txt's rebuild step gives
    # that script, as written (the steps as data, from the release's record)
    steps_of "$1" "$scratch/rebuild-steps.json" &&
        "$py" "$root/tests/release/follow.py" rebuild "$scratch/rebuild-steps.json" "$2"
}
# One changed byte, in the middle; done twice, the file is as it was.
flip() { "$py" "$root/tests/release/flip.py" "$1"; }
# The throwaway OpenPGP key's fingerprint, as gpg gives it.
key_fingerprint() { # key file
    [ -d "$scratch/gnupg-show" ] || mkdir -m 700 "$scratch/gnupg-show"
    GNUPGHOME="$scratch/gnupg-show" gpg --batch --with-colons --show-keys "$1" 2>/dev/null |
        awk -F: '$1 == "fpr" { print $10; exit }'
}

# The checks a user makes; each prints nothing and fails on a mismatch.
check_sha256() { # folder
    (cd "$1" && sha256sum --strict --quiet -c SHA256SUMS >/dev/null 2>&1) || return 1
    # every file but itself and the signature is listed, SHA512SUMS.sri too
    "$py" "$root/tests/release/verdicts.py" sums "$1"
}
check_sri() { # folder: each line against sha512sum and against hashlib
    local line name digest theirs
    [ "$(cut -d' ' -f3- "$1/SHA512SUMS.sri")" = "$(cut -d' ' -f3- "$1/SHA256SUMS" | grep -vx SHA512SUMS.sri)" ] || return 1
    while IFS= read -r line; do
        name=${line#*  } digest=${line%%  *}
        [ -f "$1/$name" ] || return 1
        theirs=$(sha512sum <"$1/$name" | cut -d' ' -f1 | tr a-f A-F | basenc --base16 -d | base64 -w0)
        [ "$digest" = "sha512-$theirs" ] || return 1
    done <"$1/SHA512SUMS.sri"
    "$py" "$root/tests/release/sri.py" "$1"
}
check_pgp() { # folder: with the public key alone, in an empty home
    local home
    home=$(mktemp -d "$scratch/gpgv.XXXXXX")
    GNUPGHOME="$home" gpgv --keyring "$keys/release-public.gpg" "$1/SHA256SUMS.asc" "$1/SHA256SUMS" >/dev/null 2>&1
}
# What the Windows packages hold, taken out: the .exe and the DLL of the zip.
unzip_pe() { # zip, folder
    mkdir -p "$2"
    "$py" "$root/tests/release/windows_zip.py" pe "$1" "$2"
}
# The signing time: the commit's, or the certificate's start when that is
# later (here it is: the certificate was made with the fixture), so that the
# signature verifies as of its own time.
authenticode() { # file: signed by the throwaway CA's certificate, at the signing time
    local cert_start signing_time
    cert_start=$(date -u -d "$(openssl x509 -in "$keys/signer.pem" -noout -startdate | sed 's/^notBefore=//')" +%s)
    signing_time=$((epoch > cert_start ? epoch : cert_start))
    osslsigncode verify -CAfile "$keys/ca.pem" -time "$signing_time" -in "$1" >"$scratch/verify.log" 2>&1 || return 1
    grep -q "^Signature verification: ok" "$scratch/verify.log" &&
        grep -qF "Signing time: $(LC_ALL=C TZ=UTC date -d "@$signing_time" '+%b %e %H:%M:%S %Y') GMT" "$scratch/verify.log"
}
