"""Checks a release's winget and Scoop manifests as their package managers
read them (tests/release/published.bash runs it, with the release served at URL):
  - the winget manifests parse as YAML, declare manifest version 1.10.0 and
    are what that version's published schemas allow, with no field they do
    not name (schemas.py, which reads them from the project's tests/release/schemas/);
  - they agree with the MSI: its SHA-256, its ProductCode and UpgradeCode,
    name, publisher and version as `msiinfo export` reads them, the program
    it installs; InstallerUrl downloads those very bytes; the release notes
    are the CHANGELOG entry's;
  - the Scoop manifest parses as JSON, is what Scoop's schema allows, and agrees
    with the zip (SHA-256, top folder, the program in it, the download);
    checkver finds this version at its address, and autoupdate's templates,
    filled in with it, name this release's zip and its line of SHA256SUMS;
  - winget's Scope is the one the MSI installs for (ALLUSERS), and its
    UpgradeBehavior the one the MSI's upgrade rules call for;
  - a homepage address is the project's own (VARNEL_PROJECT_URL), or
    absent; no value is a placeholder, and every address is the project's
    or one under the download address; the licence is the one the release's
    LICENSE is, and its addresses download that LICENSE, the source's; the
    author is the maintainer;
  - the texts are about the program the MSI installs: they name none of
    the project's other programs (those the .debs install), and the
    Description names it;
  - with an APT repository, checkver reads it; without one, there is
    neither checkver nor autoupdate (nothing else names the newest version);
  - the release's manifests with one planted wrong value each (PLANTED: a
    placeholder address, another licence, a text about another program)
    are refused.

  manifests.py FOLDER URL CHANGELOG MAINTAINER [PROJECT_URL]
"""
import copy
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import urllib.request
import zipfile

from scripts import msi_table as msi_tables
from tests.release import schemas, verdicts

folder, url, changelog, maintainer = sys.argv[1:5]
project_url = sys.argv[5] if len(sys.argv) > 5 else ""
problems = []


def check(ok, why):
    if not ok:
        problems.append(why)
    return ok


def fetch(address):
    with urllib.request.urlopen(address, timeout=30) as r:
        return r.read()


def sha256(data):
    return hashlib.sha256(data).hexdigest()


version = subprocess.run(["dpkg-parsechangelog", "-l", changelog, "-S", "Version"], check=True,
                         capture_output=True, text=True).stdout.strip()
# (the files by the names the release's shipped record gives them)
with open(os.path.join(folder, "RELEASE.json"), encoding="utf-8") as f:
    shipped = {(x["kind"], x["arch"]): x["path"] for x in json.load(f)["files"]}
msi_name, zip_name, tarball = shipped["msi", "x64"], shipped["zip", "x64"], shipped["source tarball", None]
msi = open(os.path.join(folder, msi_name), "rb").read()
archive = open(os.path.join(folder, zip_name), "rb").read()


def msi_table(table):
    text = subprocess.run(["msiinfo", "export", os.path.join(folder, msi_name), table], check=True,
                          capture_output=True, text=True).stdout
    return msi_tables.parse(text)[1]


prop = {row["Property"]: row["Value"] for row in msi_table("Property")}
# The project's licence, as its LICENSE says; the program the MSI installs;
# the project's other programs, as the .debs install them.
with open(os.path.join(folder, "LICENSE"), encoding="utf-8") as f:
    own_licence = verdicts.project_licence(f.read())
check(own_licence is not None, "the release's LICENSE is no licence the check knows")
program = next((row["FileName"].split("|")[-1].removesuffix(".exe") for row in msi_table("File")
                if row["FileName"].endswith(".exe")), None)
others = set()
for deb in (n for n in os.listdir(folder) if n.endswith(".deb")):
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", os.path.join(folder, deb)], check=True, capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(tar)) as t:
        others |= {os.path.basename(m.name) for m in t.getmembers() if m.isfile() and "/bin/" in m.name}
others.discard(program)
check(program and others, f"no program in the MSI ({program}) or in the .debs ({others})")

identifier = "Varnel.VarnelSha512"
where = os.path.join("winget", "manifests", "v", "Varnel", "VarnelSha512", version)
names = {f"{identifier}.yaml": "version", f"{identifier}.installer.yaml": "installer",
         f"{identifier}.locale.en-US.yaml": "defaultLocale"}
found = sorted(os.listdir(os.path.join(folder, where))) if os.path.isdir(os.path.join(folder, where)) else []
check(found == sorted(names), f"{where} holds {found}, not {sorted(names)}")
manifests = {}
for name, kind in names.items():
    if name not in found:
        continue
    m, why = schemas.read(kind, os.path.join(folder, where, name))
    if not check(isinstance(m, dict), why or f"{name} is no mapping"):
        continue
    manifests[kind] = m
    check(m.get("ManifestType") == kind and m.get("ManifestVersion") == "1.10.0",
          f"{name}: ManifestType {m.get('ManifestType')}, ManifestVersion {m.get('ManifestVersion')!r}")
    check(m.get("PackageIdentifier") == identifier and m.get("PackageVersion") == version,
          f"{name}: {m.get('PackageIdentifier')} {m.get('PackageVersion')}, not {identifier} {version}")

# Scoop's manifest.
path = os.path.join(folder, "scoop", "varnelsha512.json")
s, why = schemas.read("scoop", path) if check(os.path.isfile(path), "no scoop/varnelsha512.json") else ({}, None)
if not check(isinstance(s, dict), why or "scoop/varnelsha512.json is no object"):
    s = {}

# The release's LICENSE, the source's: what the licence addresses must download.
with open(os.path.join(folder, "LICENSE"), "rb") as f:
    shipped_licence = f.read()
tar = subprocess.run(["tar", "-xzOf", os.path.join(folder, tarball), tarball.removesuffix(".tar.gz") + "/LICENSE"],
                     check=True, capture_output=True).stdout
check(shipped_licence == tar, "the release's LICENSE is not the source's")


def judge(manifests, s):
    """What is wrong with the manifests (winget's by kind, Scoop's) against
    the release: the problems, as sentences."""
    problems = []

    def check(ok, why):
        if not ok:
            problems.append(why)
        return ok

    if len(manifests) == 3:
        v, inst, loc = manifests["version"], manifests["installer"], manifests["defaultLocale"]
        check(v["DefaultLocale"] == loc["PackageLocale"] == "en-US", "the default locale is not the locale manifest's")
        check(prop.get("ProductVersion") == version, f"the MSI's ProductVersion is {prop.get('ProductVersion')}")
        check(inst.get("InstallerType") == "msi", f"InstallerType {inst.get('InstallerType')}")
        problems += verdicts.install_scope(inst, prop)
        problems += verdicts.upgrade_behavior(inst, prop, msi_table("Upgrade"),
                                              {row["Action"] for row in msi_table("InstallExecuteSequence")})
        check(inst.get("Commands") == ["VarnelSha512"], f"Commands: {inst.get('Commands')}")
        files = [row["FileName"].split("|")[-1] for row in msi_table("File")]
        check("VarnelSha512.exe" in files, f"the MSI installs no VarnelSha512.exe: {files}")
        item = inst["Installers"][0] if len(inst.get("Installers", [])) == 1 else {}
        check(item.get("Architecture") == "x64", f"the installer's Architecture is {item.get('Architecture')}")
        problems += verdicts.installer_sha256(inst, msi)
        check(item.get("InstallerUrl") == f"{url}{version}/{msi_name}", f"InstallerUrl is {item.get('InstallerUrl')}")
        check(sha256(fetch(item["InstallerUrl"])) == sha256(msi), "InstallerUrl does not download the MSI")
        for code in ("ProductCode",):
            check(item.get(code) == prop["ProductCode"] or inst.get(code) == prop["ProductCode"],
                  f"the installer's ProductCode is not the MSI's {prop['ProductCode']}")
        entries = inst.get("AppsAndFeaturesEntries", [])
        check(len(entries) == 1 and entries[0] == {"DisplayName": prop["ProductName"], "Publisher": prop["Manufacturer"],
                                                   "DisplayVersion": version, "ProductCode": prop["ProductCode"],
                                                   "UpgradeCode": prop["UpgradeCode"]},
              f"AppsAndFeaturesEntries {entries} are not the MSI's {prop}")
        check(loc["Publisher"] == prop["Manufacturer"] and loc["PackageName"] == prop["ProductName"],
              f"Publisher {loc['Publisher']}, PackageName {loc['PackageName']}: not the MSI's")
        problems += verdicts.licence_id_problems("winget's License", loc.get("License"), own_licence)
        check(loc.get("Author") == maintainer, f"Author is {loc.get('Author')}, not the maintainer {maintainer}")
        problems += verdicts.text_problems({key: loc.get(key) for key in ("PackageName", "ShortDescription", "Description",
                                                                          "Moniker")}, program, others)
        check(re.fullmatch(r"\d{4}-\d{2}-\d{2}", str(inst.get("ReleaseDate", ""))), "no ReleaseDate")
        # The release notes: the words of the CHANGELOG entry, as dpkg reads it.
        changes = subprocess.run(["dpkg-parsechangelog", "-l", changelog, "-S", "Changes"], check=True,
                                 capture_output=True, text=True).stdout.strip("\n").split("\n")[1:]
        words = " ".join(line.strip() for line in changes if line.strip() != ".").split()
        check(str(loc.get("ReleaseNotes", "")).split() == words, "ReleaseNotes are not the CHANGELOG entry's text")
        problems += verdicts.project_address_problems(loc, project_url)

    # Scoop's manifest.
    if s:
        check(s.get("version") == version, f"the Scoop version is {s.get('version')}")
        check(s.get("homepage") in ({project_url} if project_url else {url}), f"homepage is {s.get('homepage')}")
        licence = s.get("license")
        problems += verdicts.licence_id_problems("Scoop's license.identifier", licence.get("identifier")
                                                 if isinstance(licence, dict) else licence, own_licence)
        problems += verdicts.text_problems({"description": s.get("description")}, program, others, naming=())
        check(s.get("##") == f"Maintainer: {maintainer}", f"the Scoop manifest's comment is {s.get('##')}, not its maintainer")
        arch = s.get("architecture", {}).get("64bit", {})
        check(set(s.get("architecture", {})) == {"64bit"} and set(arch) <= {"url", "hash", "extract_dir", "bin"},
              f"architecture: {s.get('architecture')}")
        check(arch.get("url") == f"{url}{version}/{zip_name}", f"the zip's url is {arch.get('url')}")
        check(arch.get("hash") == sha256(archive), "the Scoop hash is not the zip's SHA-256")
        check(sha256(fetch(arch["url"])) == sha256(archive), "the Scoop url does not download the zip")
        with zipfile.ZipFile(os.path.join(folder, zip_name)) as z:
            members = z.namelist()
        tops = {m.split("/", 1)[0] for m in members}
        check(tops == {s.get("extract_dir")}, f"extract_dir {s.get('extract_dir')} is not the zip's top folder {tops}")
        check(s.get("bin") == "VarnelSha512.exe" and f"{s.get('extract_dir')}/VarnelSha512.exe" in members,
              f"bin {s.get('bin')} is not the program in the zip's folder")
        if os.path.isdir(os.path.join(folder, "apt")):
            # checkver, as Scoop runs it: the regex over the page at its url.
            cv = s.get("checkver", {})
            page = fetch(cv["url"]).decode("utf-8") if check(cv.get("url", "").startswith(url), f"checkver: {cv}") else ""
            m = re.search(cv.get("regex", "$^"), page)
            check(m is not None and m.group(1) == version, f"checkver finds {m and m.group(1)}, not {version}")
            # autoupdate: its templates with $version filled in are this release's.
            au = json.loads(json.dumps(s.get("autoupdate", {})).replace("$version", version))
            check(au.get("architecture", {}).get("64bit", {}).get("url") == arch.get("url"), f"autoupdate's url: {au}")
            check(au.get("extract_dir") == s.get("extract_dir"), f"autoupdate's extract_dir: {au.get('extract_dir')}")
            sums = fetch(au.get("hash", {}).get("url", url)).decode("utf-8", "replace")
            check(f"{s.get('hash', arch.get('hash'))}  {zip_name}" in sums.split("\n"),
                  "autoupdate's hash url does not give the zip's SHA-256 beside its name")
        else:
            check("checkver" not in s and "autoupdate" not in s,
                  f"without an APT repository, the Scoop manifest has checkver {s.get('checkver')}, autoupdate {s.get('autoupdate')}")

    # The licence addresses download the release's LICENSE.
    licence_urls = {"winget's LicenseUrl": manifests.get("defaultLocale", {}).get("LicenseUrl"),
                    "Scoop's license.url": (s.get("license") or {}).get("url") if isinstance(s.get("license"), dict) else None}
    for what, address in licence_urls.items():
        if check(isinstance(address, str) and address.startswith(url), f"{what} is {address}, not under {url}"):
            check(fetch(address) == shipped_licence, f"{what} {address} does not download the licence")

    # No value a placeholder, and every address one the release was made with.
    for name, kind in names.items():
        problems += verdicts.address_problems(name, manifests.get(kind, {}), project_url, url)
    problems += verdicts.address_problems("varnelsha512.json", s, project_url, url)

    return problems


problems += judge(manifests, s)


def planted(kind, key, value):
    """The release's manifests, one value changed (winget's by kind, or
    Scoop's "scoop"; a function of the value there, or the value)."""
    def make():
        """The planted manifests, and the field a refusal of them must name."""
        winget, scoop = copy.deepcopy(manifests), copy.deepcopy(s)
        document = scoop if kind == "scoop" else winget[kind]
        *outer, last = key.split(".")
        for part in outer:
            document = document[part]
        document[last] = value(document.get(last)) if callable(value) else value
        return winget, scoop, key.split(".")[0]
    return make


# Planted manifests, each one wrong value of the release's: the check must
# refuse each. (No address the check downloads is planted: it would reach
# past 127.0.0.1.)
PLANTED = {
    "an example's PackageUrl": planted("defaultLocale", "PackageUrl", "https://example.com/varnelsha512"),
    "CMake's unfilled PackageUrl": planted("defaultLocale", "PackageUrl", "@VARNEL_PROJECT_URL@"),
    "an empty PackageUrl": planted("defaultLocale", "PackageUrl", ""),
    "a PublisherUrl to fill in": planted("defaultLocale", "PublisherUrl", "https://github.com/OWNER/REPO"),
    "a homepage elsewhere": planted("scoop", "homepage", "https://www.example.org/"),
    "Scoop's licence GPL-3.0-only": planted("scoop", "license.identifier", "GPL-3.0-only"),
    "Scoop's licence a choice": planted("scoop", "license.identifier", lambda v: f"{v} OR Apache-2.0"),
    "Scoop's licence in words": planted("scoop", "license.identifier", "MIT License"),
    "winget's License another": planted("defaultLocale", "License", "Apache-2.0"),
    "a Description of the Linux program": planted("defaultLocale", "Description",
                                                  lambda v: v.replace(program, sorted(others)[0])),
    "a ShortDescription naming the Linux program": planted("defaultLocale", "ShortDescription",
                                                           lambda v: f"{v} ({sorted(others)[0]} for Windows)"),
    "a Description of another program": planted("defaultLocale", "Description",
                                                "7-Zip is a file archiver with a high compression ratio.\n"),
    "Scoop's description naming the Linux program": planted("scoop", "description",
                                                            lambda v: f"{sorted(others)[0]}: {v}"),
    "a Description to write": planted("defaultLocale", "Description", "TODO\n"),
}
if not problems and len(manifests) == 3 and s:
    for what, make in PLANTED.items():
        winget, scoop, field = make()
        try:
            refused = judge(winget, scoop)
        except (KeyError, TypeError, AttributeError, ValueError, OSError) as error:
            problems.append(f"the check stops on manifests with {what}: {error!r}")
            continue
        # (refused for the planted value: a refusal names its field)
        named = [why for why in refused if field.lower() in why.lower()
                 or field == "license" and "licence" in why.lower()]
        if not named:
            problems.append(f"the check accepts manifests with {what}"
                            + (f" (it refuses them for another reason: {refused[0]})" if refused else ""))
        else:
            print(f"manifests: refused, {what}: {named[0]}")

# Each manifest against its package manager's published schema.
problems += schemas.check([(kind, name, manifests[kind]) for name, kind in names.items() if kind in manifests]
                          + ([("scoop", "varnelsha512.json", s)] if s else []))

for why in problems:
    print("manifests:", why, file=sys.stderr)
sys.exit(1 if problems else 0)
