"""The release's settings (VARNEL_*: CONTRIBUTING.md's table), read from the
environment and checked here once, before anything is built. The OpenPGP
key is imported into GNUPGHOME and made to sign once, so that a key that
needs a passphrase and has none (or a wrong one) stops the release here.

  python3 -m release settings WORK

writes WORK/settings.json, which release make reads, and prints the
NAME=VALUE assignments (each ended by a NUL) release.bash exports.
"""
import json
import os
import re
import subprocess
import sys

# The forms cmake/settings.cmake holds a plain configure to (its comment says why).
BAD = "'\"\\\\\n\r\t"
MAINTAINER = re.compile(f"[^<>{BAD} ][^<>{BAD}]* <[^<>@ {BAD}]+@[^<>@ {BAD}]+>")
URL = "https?://[-A-Za-z0-9._%/:+=,@]+"
URL_CHARS = "(of letters, digits and . - _ % / : + = , @ only)"
SYSTEM_CACHE = "/var/cache/varnel-windows"


class Refused(Exception):
    pass


def form_problems(env):
    problems = []
    if "VARNEL_MAINTAINER" in env and not MAINTAINER.fullmatch(env["VARNEL_MAINTAINER"]):
        problems.append(f"VARNEL_MAINTAINER='{env['VARNEL_MAINTAINER']}' is not of the form 'Name <address>' "
                        "(a name, a blank, an e-mail address in <>, with no quote or backslash)")
    project, download = env.get("VARNEL_PROJECT_URL", ""), env.get("VARNEL_DOWNLOAD_URL", "")
    if project and not re.fullmatch(URL, project):
        problems.append(f"VARNEL_PROJECT_URL='{project}' is no http:// or https:// address {URL_CHARS}")
    if download and not re.fullmatch(URL + "/", download):
        problems.append(f"VARNEL_DOWNLOAD_URL='{download}' is no http:// or https:// address ending in / {URL_CHARS}")
    if env.get("VARNEL_MAINTAINER_KIND", "") not in ("", "person", "organization"):
        problems.append(f"VARNEL_MAINTAINER_KIND='{env['VARNEL_MAINTAINER_KIND']}' is neither person nor organization")
    return problems


def readable(env, name):
    value = env.get(name, "")
    if value and not os.access(value, os.R_OK):
        raise Refused(f"cannot read {name}='{value}'")
    return os.path.realpath(value) if value else None


def gpg(home, *args, passphrase=None):
    how = ["--pinentry-mode", "loopback", "--passphrase-file", passphrase] if passphrase else ["--pinentry-mode", "error"]
    return subprocess.run(["gpg", "--batch", "--quiet", *how, *args], env={**os.environ, "GNUPGHOME": home},
                          capture_output=True, text=True)


def openpgp(key, passphrase, home):
    """The key's fingerprint and whether it needs a passphrase, found by
    signing with it: first with none, then with the one given."""
    os.makedirs(home, mode=0o700, exist_ok=True)
    if gpg(home, "--import", key).returncode != 0:
        raise Refused(f"gpg cannot import the OpenPGP key VARNEL_SIGNING_KEY='{key}'")
    listed = gpg(home, "--list-secret-keys", "--with-colons").stdout.splitlines()
    fingerprints = [line.split(":")[9] for before, line in zip([""] + listed, listed)
                    if line.startswith("fpr:") and before.startswith("sec:")]
    if len(fingerprints) != 1:
        raise Refused("VARNEL_SIGNING_KEY must hold one secret key")
    sign = ("--armor", "--output", "-", "--detach-sign", os.devnull)
    protected = gpg(home, *sign).returncode != 0
    if protected and not passphrase:
        raise Refused("the OpenPGP key needs a passphrase: give its file in VARNEL_SIGNING_PASSPHRASE_FILE")
    if protected and gpg(home, *sign, passphrase=passphrase).returncode != 0:
        raise Refused(f"the OpenPGP key cannot sign with the passphrase in VARNEL_SIGNING_PASSPHRASE_FILE='{passphrase}'")
    return fingerprints[0], protected


def libcrypto_cache(env):
    """The folder of the Windows libcrypto the windows preset will link:
    VARNEL_WINDOWS_CACHE, or the first of the system's and the user's cache
    that holds one (of VARNEL_OPENSSL_SOURCE, when that is set), where
    windows-build/libcrypto.bash builds it when the system's cannot be written."""
    pinned = env.get("VARNEL_OPENSSL_SOURCE", "")
    user = os.path.join(env.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "varnel-windows")
    folders = [env["VARNEL_WINDOWS_CACHE"]] if env.get("VARNEL_WINDOWS_CACHE") else [SYSTEM_CACHE, user]
    found = []
    for folder in folders:
        record = os.path.join(folder, "openssl-mingw64", "build.json")
        if os.path.isfile(record):
            with open(record, encoding="utf-8") as f:
                found.append(json.load(f)["debian_source_version"])
            if found[-1] == pinned or not pinned:
                return folder
    if found:
        raise Refused(f"VARNEL_OPENSSL_SOURCE is {pinned} but the libcrypto built is from {found[0]}: "
                      f"run VARNEL_OPENSSL_SOURCE={pinned} windows-build/libcrypto.bash")
    raise Refused(f"no Windows libcrypto is built in {' or '.join(folders)}: run windows-build/libcrypto.bash "
                  "(it builds into the first of them it can write)")


def read(env, work):
    problems = form_problems(env)
    if problems:
        raise Refused("\n".join(problems))
    key, passphrase = readable(env, "VARNEL_SIGNING_KEY"), readable(env, "VARNEL_SIGNING_PASSPHRASE_FILE")
    pkcs12, password = readable(env, "VARNEL_AUTHENTICODE_PKCS12"), readable(env, "VARNEL_AUTHENTICODE_PASSWORD_FILE")
    fingerprint, protected = openpgp(key, passphrase, env["GNUPGHOME"]) if key else (None, None)
    if bool(pkcs12) != bool(password):
        raise Refused("Authenticode needs both VARNEL_AUTHENTICODE_PKCS12 and VARNEL_AUTHENTICODE_PASSWORD_FILE")
    if env.get("VARNEL_AUTHENTICODE_TIMESTAMP_URL") and not pkcs12:
        raise Refused("VARNEL_AUTHENTICODE_TIMESTAMP_URL is set without VARNEL_AUTHENTICODE_PKCS12")
    download = env.get("VARNEL_DOWNLOAD_URL", "")
    # (what release make reads)
    s = {"download_url": download, "maintainer": env.get("VARNEL_MAINTAINER"),
         "maintainer_kind": env.get("VARNEL_MAINTAINER_KIND", ""), "fingerprint": fingerprint, "key_protected": protected}
    with open(os.path.join(work, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(s, f, indent=2)
    exported = {"VARNEL_WINDOWS_CACHE": libcrypto_cache(env), "VARNEL_PROJECT_URL": env.get("VARNEL_PROJECT_URL", ""),
                "VARNEL_AUTHENTICODE_PKCS12": pkcs12, "VARNEL_AUTHENTICODE_PASSWORD_FILE": password,
                "VARNEL_SIGNING_PASSPHRASE_FILE": passphrase, "VARNEL_DOWNLOAD_URL": download}
    return "".join(f"{name}={value or ''}\0" for name, value in exported.items())


def main(argv):
    if len(argv) != 1:
        sys.exit("usage: python3 -m release settings WORK")
    try:
        sys.stdout.write(read(os.environ, argv[0]))
    except Refused as error:
        sys.exit("\n".join(f"release: {line}" for line in str(error).split("\n")))
