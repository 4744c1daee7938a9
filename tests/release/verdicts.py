"""Judgements the release check and manifests.py make, each written once so
that their own test (verdicts_test.py) can hold them on planted inputs.
Each returns the problems it finds, as sentences; none means it holds.

  verdicts.py sums FOLDER   SHA256SUMS' names against the folder's files
"""
import hashlib
import os
import sys

# The files a release's SHA256SUMS does not list: itself and its signature.
UNLISTED = ("SHA256SUMS", "SHA256SUMS.asc")


def sums_names(sums_text, names):
    """SHA256SUMS lists each file of the folder (but itself and its
    signature) once, by its name, and nothing else."""
    listed = []
    problems = []
    lines = sums_text.split("\n")
    # (sha256sum ends each line with a line feed: only the end is empty)
    for number, line in enumerate(lines[:-1] if lines[-1] == "" else lines, 1):
        digest, sep, name = line.partition("  ")
        if not sep or len(digest) != 64 or any(c not in "0123456789abcdef" for c in digest):
            problems.append(f"SHA256SUMS line {number} is no 'SHA-256  NAME' line: {line!r}")
            continue
        listed.append(name)
    expected = sorted(n for n in names if n not in UNLISTED)
    missing = sorted(set(expected) - set(listed))
    extra = sorted(set(listed) - set(expected))
    twice = sorted({n for n in listed if listed.count(n) > 1})
    if missing:
        problems.append(f"SHA256SUMS does not list {missing}")
    if extra:
        problems.append(f"SHA256SUMS lists {extra}, which the folder does not hold")
    if twice:
        problems.append(f"SHA256SUMS lists {twice} more than once")
    return problems


def folder_names(folder):
    """Every file under the folder, by its name relative to it."""
    found = []
    for base, _, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(base, f), folder) for f in files]
    return sorted(found)


def installer_sha256(installer, msi):
    """winget's installer manifest gives the MSI's SHA-256 (the bytes given)
    for its one installer."""
    items = installer.get("Installers", [])
    if len(items) != 1:
        return [f"the installer manifest has {len(items)} installers, not one"]
    given = str(items[0].get("InstallerSha256", ""))
    if given.lower() != hashlib.sha256(msi).hexdigest():
        return [f"InstallerSha256 {given} is not the MSI's SHA-256 {hashlib.sha256(msi).hexdigest().upper()}"]
    return []


def install_scope(installer, properties):
    """winget's Scope is the one the MSI installs for: ALLUSERS=1 is per
    machine; unset, or 2 with MSIINSTALLPERUSER=1, per user; 2 alone lets
    the user choose, which one Scope cannot say."""
    allusers = properties.get("ALLUSERS", "")
    if allusers == "1":
        scope = "machine"
    elif allusers == "" or (allusers == "2" and properties.get("MSIINSTALLPERUSER") == "1"):
        scope = "user"
    else:
        return [f"the MSI's ALLUSERS={allusers} leaves the scope to the user; the manifest says {installer.get('Scope')}"]
    if installer.get("Scope") != scope:
        return [f"Scope is {installer.get('Scope')}, but the MSI (ALLUSERS={allusers or 'unset'}) installs per {scope}"]
    return []


def upgrade_behavior(installer, properties, upgrade_rows, actions):
    """winget's UpgradeBehavior follows the MSI's upgrade rules: an MSI that
    removes the earlier versions of its UpgradeCode itself (an Upgrade row
    that is not detect-only, and RemoveExistingProducts in its sequence)
    upgrades by installing ("install"); one that does not needs winget to
    remove the installed one first ("uninstallPrevious")."""
    code = properties.get("UpgradeCode")
    removes = [row for row in upgrade_rows
               if row.get("UpgradeCode") == code and row.get("ActionProperty")
               and not int(row.get("Attributes") or 0) & 2 and row.get("VersionMax")]
    expected = "install" if removes and "RemoveExistingProducts" in actions else "uninstallPrevious"
    if installer.get("UpgradeBehavior") != expected:
        how = "removes its earlier versions itself" if expected == "install" else "does not remove its earlier versions"
        return [f"UpgradeBehavior is {installer.get('UpgradeBehavior')}, but the MSI {how}: {expected}"]
    return []


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "sums":
        sys.exit("usage: verdicts.py sums FOLDER")
    folder = sys.argv[2]
    with open(os.path.join(folder, "SHA256SUMS"), encoding="utf-8") as f:
        problems = sums_names(f.read(), folder_names(folder))
    for why in problems:
        print("release:", why, file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
