# Sourced by windows-build/libcrypto.bash, release/release.bash and
# tests/release/sbom.bash and apt.bash: an apt of the script's own, so the
# machine's apt sources, lists and cache are left alone.

# Makes one in FOLDER: FOLDER/sources.list and FOLDER/sources.list.d/ hold
# its sources (with a SUITE, the sources.list holds that suite's deb-src
# entries from the archives this machine's apt uses; without, it is empty),
# FOLDER/lists and FOLDER/cache its state, FOLDER/apt.conf its settings (for
# APT_CONFIG). Sets the array apt_own to the options that select it. No
# wait for another apt beyond ten minutes.
apt_sandbox() { # folder [suite]
    local folder=$1 suite=${2:-}
    mkdir -p "$folder/sources.list.d" "$folder/lists/partial" "$folder/cache/archives/partial" || return
    if [ -n "$suite" ]; then
        /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/apt-sources.py" deb-src "$suite" >"$folder/sources.list" || return
    else
        : >"$folder/sources.list"
    fi
    # (root as apt's download user: the folder may be one only root reads)
    cat >"$folder/apt.conf" <<CONF
Dir::Etc::SourceList "$folder/sources.list";
Dir::Etc::SourceParts "$folder/sources.list.d";
Dir::State::Lists "$folder/lists";
Dir::Cache "$folder/cache";
APT::Sandbox::User "root";
DPkg::Lock::Timeout "600";
CONF
    # shellcheck disable=SC2034 # (the callers' to use)
    apt_own=(-c "$folder/apt.conf")
}
