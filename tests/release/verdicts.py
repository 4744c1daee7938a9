"""Judgements the release check, sbom_values.py and manifests.py make, each
written once so that their own test (verdicts_test.py) can hold them on
planted inputs.
Each returns the problems it finds, as sentences; none means it holds.

  verdicts.py sums FOLDER   SHA256SUMS' names against the folder's files
"""
import hashlib
import os
import re
import sys
import urllib.parse

from license_expression import ExpressionError, LicenseSymbol, LicenseWithExceptionSymbol, get_spdx_licensing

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


# The SPDX document ----------------------------------------------------------


def project_licence(text):
    """The SPDX name of the licence a LICENSE text is, or None: MIT's own
    words, its title and its grant."""
    if text.startswith("MIT License\n") and "Permission is hereby granted, free of charge, to any person" in " ".join(
            text.split()):
        return "MIT"
    return None


# What a package holds that brings a licence of its own, found in its bytes:
# libstdc++ linked into the program (its terminate handler's words, with no
# shared libstdc++ named to load), OpenSSL's libcrypto (its version line and
# its initialiser's export).
GCC_RUNTIME = "the GCC runtime linked in"
LIBCRYPTO = "OpenSSL's libcrypto"
# GPL 3 with GCC's runtime library exception, as SPDX names it
GCC_RUNTIME_LICENCES = {"GPL-3.0-only", "GPL-3.0-or-later", "GPL-3.0", "GPL-3.0+"}
LICENCE_OF = {LIBCRYPTO: "Apache-2.0"}


def linked_in(data):
    """What of GCC's runtime and of OpenSSL a program's or a library's bytes
    (ELF or PE) carry."""
    found = set()
    if b"terminate called after throwing an instance of" in data and \
            not re.search(rb"libstdc\+\+(\.so\.|-[0-9]+\.dll)", data, re.I):
        found.add(GCC_RUNTIME)
    if re.search(rb"OpenSSL [0-9]+\.[0-9]+\.[0-9]+", data) and b"OPENSSL_init_crypto" in data:
        found.add(LIBCRYPTO)
    return found


def and_terms(expression):
    """The licences an SPDX expression joins with AND at its top (a licence
    WITH an exception one term), or None when it does not parse."""
    licensing = get_spdx_licensing()
    try:
        parsed = licensing.parse(expression)
    except ExpressionError:
        return None
    if parsed is None:
        return None
    terms, todo = [], [parsed]
    while todo:
        term = todo.pop()
        if isinstance(term, licensing.AND):
            todo += term.args
        else:
            terms.append(term)
    return terms


def licence_problems(what, expression, own, holds):
    """A package's declared licence against what it holds: the project's own
    licence (own) for what the project made, and for each part held (from
    linked_in) that part's, each joined by AND, never offered as a choice."""
    terms = and_terms(expression) if expression not in ("NOASSERTION", "NONE", None) else None
    if terms is None:
        return [f"{what}: its licence {expression!r} is no SPDX expression naming what it holds"]
    plain = {t.key for t in terms if isinstance(t, LicenseSymbol) and not isinstance(t, LicenseWithExceptionSymbol)}
    excepted = {(t.license_symbol.key, t.exception_symbol.key) for t in terms if isinstance(t, LicenseWithExceptionSymbol)}
    problems = []
    for need in ([own] if own else []) + sorted(holds):
        if need == GCC_RUNTIME:
            if not any(lic in GCC_RUNTIME_LICENCES and exc == "GCC-exception-3.1" for lic, exc in excepted):
                problems.append(f"{what} holds {GCC_RUNTIME}, but its licence {expression!r} does not name "
                                "GPL-3.0 WITH GCC-exception-3.1")
        elif LICENCE_OF.get(need, need) not in plain:
            problems.append(f"{what} holds {need}, but its licence {expression!r} does not join "
                            f"{LICENCE_OF.get(need, need)} to the others")
    return problems


# SPDX's names of checksum algorithms, by hashlib's
SPDX_ALGORITHMS = {"SHA1": "sha1", "SHA224": "sha224", "SHA256": "sha256", "SHA384": "sha384", "SHA512": "sha512",
                   "SHA3-256": "sha3_256", "SHA3-384": "sha3_384", "SHA3-512": "sha3_512", "MD5": "md5"}


def checksum_problems(what, checksums, data):
    """A package's SPDX checksums against the bytes of its file: SHA-256 and
    SHA-512 (the two VERIFY.txt promises) each once, every one given that
    file's digest as hashlib makes it, in lower-case hex."""
    if not isinstance(checksums, list):
        return [f"{what}: checksums {checksums!r} are no list"]
    problems = []
    algorithms = [c.get("algorithm") if isinstance(c, dict) else None for c in checksums]
    for needed in ("SHA256", "SHA512"):
        if algorithms.count(needed) != 1:
            problems.append(f"{what}: {algorithms.count(needed)} {needed} checksums, not one")
    for c in checksums:
        algorithm = c.get("algorithm") if isinstance(c, dict) else None
        if algorithm not in SPDX_ALGORITHMS:
            problems.append(f"{what}: a checksum {c!r} of no known algorithm")
            continue
        expected = hashlib.new(SPDX_ALGORITHMS[algorithm], data).hexdigest()
        if c.get("checksumValue") != expected:
            problems.append(f"{what}: its {algorithm} {c.get('checksumValue')!r} is not the file's, {expected}")
    return problems


def provenance_problems(relationships, built_from):
    """Each package built (the SPDXIDs of built_from) is GENERATED_FROM its
    source (built_from's value) and nothing else, and no source is
    generated from anything built (GENERATES read as the same, the other way)."""
    made = {}
    for r in relationships:
        one, kind, other = r.get("spdxElementId"), r.get("relationshipType"), r.get("relatedSpdxElement")
        if kind == "GENERATES":
            one, other = other, one
        elif kind != "GENERATED_FROM":
            continue
        made.setdefault(one, set()).add(other)
    problems = []
    sources = set(built_from.values())
    for one, others in sorted(made.items()):
        if one in sources or others & set(built_from):
            problems.append(f"{one} is named GENERATED_FROM {sorted(others)}: a source is generated from "
                            "nothing here, and nothing from what was built")
    for one, source in sorted(built_from.items()):
        if made.get(one, set()) != {source}:
            problems.append(f"{one} is GENERATED_FROM {sorted(made.get(one, set()))}, not its source {source}")
    return problems


def upstream_version(tarball):
    """The upstream version a Debian source's original tarball names
    (openssl_3.5.7.orig.tar.gz: 3.5.7), or None."""
    m = re.fullmatch(r"[a-z0-9][a-z0-9+.-]*_([0-9][A-Za-z0-9.+~]*)\.orig\.tar\.(?:gz|xz|bz2|lzma)", tarball)
    return m.group(1) if m else None


# The manifests ---------------------------------------------------------------

# What stands for a value never filled in: a template's markers, a note left
# for later, a name in angle brackets.
PLACEHOLDER_TEXT = re.compile(
    r"\b(?:TODO|FIXME|TBD|XXX+|placeholder|change[ _-]?me|lorem ipsum|your[ _-]?(?:name|project|url|org|user|repo))\b"
    r"|@[A-Za-z_]+@|\$\{|\{\{|%[A-Z_]+%|<(?:url|name|version|owner|repo|project)>|\bOWNER/REPO\b", re.I)
# (keys of addresses: winget's ...Url fields, Scoop's url and homepage)
ADDRESS_KEY = re.compile(r".*(?:Url|url)|homepage")


def strings(value, path=""):
    """Every string in a manifest, with where it stands (a.b[0].c)."""
    if isinstance(value, dict):
        for key, item in value.items():
            yield from strings(item, f"{path}.{key}" if path else str(key))
    elif isinstance(value, list):
        for index, item in enumerate(value):
            yield from strings(item, f"{path}[{index}]")
    elif isinstance(value, str):
        yield path, value


def address_problems(name, manifest, project_url, download_url):
    """No value of a manifest is a placeholder, and each address in it is
    one the release was made with: the project's (VARNEL_PROJECT_URL), or one
    under the download address, by http or https. An address that is none
    of those (a made-up one, an example's, an empty one) points nowhere a
    user's package manager should go."""
    problems = []
    for where, value in strings(manifest):
        key = re.sub(r"\[[0-9]+\]$", "", where).rsplit(".", 1)[-1]
        if PLACEHOLDER_TEXT.search(value) or not value.strip():
            problems.append(f"{name}: {where} is a placeholder: {value!r}")
        elif ADDRESS_KEY.fullmatch(key) or "://" in value:
            parts = urllib.parse.urlsplit(value)
            ours = (project_url and value == project_url) or (download_url and value.startswith(download_url))
            if parts.scheme not in ("http", "https") or not parts.hostname or not ours:
                problems.append(f"{name}: {where} is {value!r}, neither the project's address "
                                f"{project_url or '(none)'} nor one under {download_url}")
    return problems


def project_address_problems(locale, project_url):
    """winget's PublisherUrl and PackageUrl are the project's address, or
    absent when the release names none."""
    problems = []
    for key in ("PublisherUrl", "PackageUrl"):
        if project_url and locale.get(key) != project_url:
            problems.append(f"{key} is {locale.get(key)!r}, not the project's {project_url}")
        elif not project_url and key in locale:
            problems.append(f"{key} is given without VARNEL_PROJECT_URL: {locale.get(key)!r}")
    return problems


def licence_id_problems(what, given, own):
    """A manifest's licence is the project's own, by its SPDX name as it
    stands (no other, no choice of it and another, no word for it)."""
    if given != own:
        return [f"{what} is {given!r}, not the project's licence {own}"]
    return []


def text_problems(texts, program, others, naming=("Description",)):
    """Each manifest's texts are about the program it ships: none names
    another of the project's programs (such as the Linux one, whose
    description they are made from), and each of those in naming names the
    program."""
    problems = []
    for key, text in texts.items():
        if not isinstance(text, str) or not text.strip():
            problems.append(f"{key} is {text!r}, no text")
            continue
        for other in others:
            if re.search(rf"\b{re.escape(other)}\b", text, re.I):
                problems.append(f"{key} names {other}, not the program it ships, {program}: {text.strip()!r}")
        if key in naming and not re.search(rf"\b{re.escape(program)}\b", text):
            problems.append(f"{key} does not name the program it ships, {program}: {text.strip()!r}")
    return problems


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
