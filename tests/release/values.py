"""The first clone's releases held to what is found another way (release.values):
RELEASE.json, the SPDX document, the manifests and what the packages say.
Their structure is their published schemas' (schemas/), their licences
license-expression's; every value is recomputed from the files by a tool
that is not the project's.

  values.py FIXTURE SHOWSRC      (SHOWSRC: apt-cache showsrc openssl, of the
                                  libcrypto's suite)
"""
import base64
import datetime
import gzip
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import jsonschema
import pefile
import yaml
from debian import copyright as dep5
from debian import deb822
from debian.debian_support import Version
from license_expression import get_spdx_licensing

fixture, showsrc = sys.argv[1:]
with open(os.path.join(fixture, "fixture.json"), encoding="utf-8") as f:
    fx = json.load(f)
one = os.path.join(fixture, "one", "varnelhash")
version = fx["version"]
problems = []
licensing = get_spdx_licensing()


def check(ok, why):
    if not ok:
        problems.append(why)
    return ok


def same(what, got, want):
    return check(got == want, f"{what} is {got!r}, not {want!r}")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sums(blob):
    return [{"algorithm": "SHA256", "checksumValue": hashlib.sha256(blob).hexdigest()},
            {"algorithm": "SHA512", "checksumValue": hashlib.sha512(blob).hexdigest()}]


def schema(name, closed=False):
    """A published schema's validator; closed: each object that names its
    fields takes no others (winget's leave them open, so a misspelt field
    would pass)."""
    def close(s):
        if isinstance(s, list):
            return [close(x) for x in s]
        if not isinstance(s, dict):
            return s
        out = {k: close(v) for k, v in s.items()}
        if isinstance(s.get("properties"), dict) and "additionalProperties" not in s:
            out["additionalProperties"] = False
        return out
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "schemas", name), encoding="utf-8") as f:
        loaded = json.load(f)
    return jsonschema.Draft7Validator(close(loaded) if closed else loaded,
                                      format_checker=jsonschema.FormatChecker(formats=("date", "regex")))


def valid(name, validator, document):
    for error in validator.iter_errors(document):
        problems.append(f"{name}: {'.'.join(map(str, error.absolute_path))}: {error.message}")


def licence_terms(expression):
    """The licences (and exceptions) an SPDX expression joins with AND, as
    license-expression reads it; None for one that offers a choice or is no
    expression."""
    info = licensing.validate(expression)
    if info.errors and not all(e.startswith("Unknown license key") and "LicenseRef-" in e for e in info.errors):
        return None
    rendered = licensing.parse(expression).render()
    return None if " OR " in rendered else rendered


# What of GCC's runtime and of OpenSSL's libcrypto a program's bytes carry.
def linked_in(blob):
    found = set()
    if b"terminate called after throwing an instance of" in blob and \
            not re.search(rb"libstdc\+\+(\.so\.|-[0-9]+\.dll)", blob, re.I):
        found.add("GCC")
    if b"OPENSSL_init_crypto" in blob and re.search(rb"OpenSSL [0-9]+\.[0-9]+\.[0-9]+", blob):
        found.add("OpenSSL")
    return found


def pe_strings(blob):
    pe = pefile.PE(data=blob)
    return {k.decode(): v.decode() for info in getattr(pe, "FileInfo", []) for e in info
            for t in getattr(e, "StringTable", []) for k, v in t.entries.items()}


def dpkg_version(package):
    return run("dpkg-query", "-W", "-f=${Version}", package).decode()


def deb_files(path):
    with tarfile.open(fileobj=io.BytesIO(run("dpkg-deb", "--fsys-tarfile", path))) as t:
        return {m.name.removeprefix("./"): t.extractfile(m).read() for m in t.getmembers() if m.isfile()}


# Found once for every release: the commit released, the signing keys, the
# archive's index, the runtimes linked in.
commit = run("git", "-C", one, "rev-parse", "HEAD").decode().strip()
# (the build's own, which the release made without VARNEL_MAINTAINER records)
default_maintainer = json.loads(read(os.path.join(fixture, "out", "one-unsigned", "RELEASE.json")))["maintainer"]
epoch = int(run("git", "-C", one, "log", "-1", "--format=%ct"))
keys = os.path.join(fixture, "keys")
with tempfile.TemporaryDirectory() as home:
    # (a key without a passphrase signs with an empty one)
    run("gpg", "--homedir", home, "--batch", "--import", os.path.join(keys, "release-secret.asc"))
    passphrase = subprocess.run(["gpg", "--homedir", home, "--batch", "--pinentry-mode", "loopback", "--passphrase",
                                 "", "--sign", "-o", "-", os.path.join(keys, "password")],
                                capture_output=True).returncode != 0
    run("gpgconf", "--homedir", home, "--kill", "gpg-agent")
signer = run("openssl", "x509", "-in", os.path.join(keys, "signer.pem"), "-outform", "DER")
with open(os.path.join(fx["cache_one"], "openssl-mingw64", "build.json"), encoding="utf-8") as f:
    fx_suite = json.load(f)["source_suite"]
with open("/etc/os-release", encoding="utf-8") as f:
    os_release = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
distro = os_release["VERSION_CODENAME"]
with open(showsrc, encoding="utf-8") as f:
    index = list(deb822.Sources.iter_paragraphs(f, use_apt_pkg=False))
source = fx["cached_source"]
index_tarball = next((e["name"], e["sha256"]) for p in index if p.get("Version") == source
                     for e in p.get("Checksums-Sha256", []) if re.search(r"\.orig\.tar\.", e["name"]))
series = Version(source).upstream_version.rsplit(".", 1)[0]
index_newer = sorted({Version(p["Version"]) for p in index if Version(p["Version"]).upstream_version.startswith(
    series + ".") and Version(p["Version"]) > Version(source)})
stdcxx = "libstdc++-{}-dev".format(run("g++", "-dumpversion").decode().strip().split(".")[0])
runtimes = {"deb amd64": {f"{stdcxx}:amd64"}, "deb arm64": {f"{stdcxx}-arm64-cross"},
            "exe": {"g++-mingw-w64-x86-64-win32", "mingw-w64-x86-64-dev"}}
with open(os.path.join(one, "LICENSE"), encoding="utf-8") as f:
    own = "MIT" if f.read().startswith("MIT License\n") else None
check(own, "the project's LICENSE is no MIT licence, the one this check knows")
changes = run("dpkg-parsechangelog", "-l", os.path.join(one, "CHANGELOG"), "-S", "Changes").decode()
release_notes = " ".join(line.strip() for line in changes.strip("\n").split("\n")[1:] if line.strip() != ".").split()


def authenticode(blob):
    """The signing time and whether a time-stamp server countersigned, from
    the signature itself, or None: signingTime's UTCTime, and a
    countersignature's or an RFC 3161 time-stamp's attribute (their OIDs,
    DER-encoded), in what osslsigncode extracts."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "file"), "wb") as f:
            f.write(blob)
        done = subprocess.run(["osslsigncode", "extract-signature", "-in", f.name, "-out", f"{work}/sig"],
                              capture_output=True)
        if done.returncode != 0:
            return None
        der = read(f"{work}/sig")
    check(signer in der, "a signature does not carry the signing certificate given (VARNEL_AUTHENTICODE_PKCS12)")
    m = re.search(rb"\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x05\x31.\x17\x0d(\d{12})Z", der, re.S)
    when = datetime.datetime.strptime(m.group(1).decode(), "%y%m%d%H%M%S").replace(tzinfo=datetime.timezone.utc)
    stamped = b"\x2a\x86\x48\x86\xf7\x0d\x01\x09\x06" in der or b"\x2b\x06\x01\x04\x01\x82\x37\x03\x03\x01" in der
    return {"signing_time": int(when.timestamp()), "time_stamped": stamped}


def foreign_addresses(document, project_url, download_url):
    """The addresses a manifest names that are neither the project's nor
    under the download address (which ends in /)."""
    found = re.findall(r'"((?:https?|ftp|file)://[^"]*|[^"]*@[A-Z_]+@[^"]*)"', json.dumps(document, default=str))
    return [value for value in found if value != project_url and not value.startswith(download_url)]


# (an address that only begins with the project's is another's)
check(foreign_addresses({"u": "https://example.invalid/repo.evil/x"}, "https://example.invalid/repo",
                        "https://example.invalid/dl/") == ["https://example.invalid/repo.evil/x"],
      "the manifests' check takes an address that only begins with the project's for the project's")


def release(kind, download_url, project_url, maintainer, maintainer_kind):
    folder = os.path.join(fixture, "out", f"one-{kind}")
    record = json.loads(read(os.path.join(folder, "RELEASE.json")))
    named = {(f["kind"], f["arch"]): f["path"] for f in record["files"]}
    found = sorted(os.path.relpath(os.path.join(b, n), folder) for b, _, ns in os.walk(folder) for n in ns)
    blob = {name: read(os.path.join(folder, name)) for name in found}
    url = f"{download_url}{version}/" if download_url else ""
    say = f"{kind}: "

    # What the release holds, as its own tools read it.
    tarball = named["source tarball", None]
    with tarfile.open(fileobj=io.BytesIO(blob[tarball])) as t:
        same(f"{say}the commit of the source tarball (the one released)", t.pax_headers.get("comment"), commit)
        check(t.extractfile(tarball.removesuffix(".tar.gz") + "/LICENSE").read() == blob["LICENSE"],
              f"{say}the release's LICENSE is not the source's")
    debs = {arch: deb_files(os.path.join(folder, named["deb", arch])) for arch in ("amd64", "arm64")}
    control = {arch: deb822.Deb822(run("dpkg-deb", "-f", os.path.join(folder, named["deb", arch])).decode())
               for arch in debs}
    with zipfile.ZipFile(io.BytesIO(blob[named["zip", "x64"]])) as z:
        inner = {os.path.basename(n): z.read(n) for n in z.namelist()}
        tops = {n.split("/")[0] for n in z.namelist()}
    dll = record["libcrypto_dll"]
    openssl_version = pe_strings(inner[dll]).get("ProductVersion")
    msi = os.path.join(folder, named["msi", "x64"])
    msi_rows = {t: [dict(zip(rows[0].split("\t"), row.split("\t"))) for row in rows[3:]]
                for t in ("Property", "File", "Upgrade", "InstallExecuteSequence")
                for rows in [run("msiinfo", "export", msi, t).decode().replace("\r", "").strip("\n").split("\n")]}
    prop = {row["Property"]: row["Value"] for row in msi_rows["Property"]}
    program = next(r["FileName"].split("|")[-1] for r in msi_rows["File"] if r["FileName"].endswith(".exe"))
    others = {os.path.basename(n) for n in debs["amd64"] if "/bin/" in n}

    # RELEASE.json.
    own_sums = [s["checksumValue"] for s in sums(blob["RELEASE.json"])]
    own_sums.append(base64.b64encode(hashlib.sha512(blob["RELEASE.json"]).digest()).decode())
    holds_own = {n for n in found if any(s.encode() in blob[n] for s in own_sums)} | {"RELEASE.json"}
    holds_own |= {n for n in found if n.endswith(".asc") and n[:-4] in holds_own}
    same(f"{say}what RELEASE.json lists (what the folder holds)", sorted(f["path"] for f in record["files"]), found)
    for f in record["files"]:
        name = f["path"]
        given = [{"algorithm": "SHA256", "checksumValue": f["sha256"]}, {"algorithm": "SHA512", "checksumValue": f["sha512"]}]
        check(given == sums(blob.get(name, b"")) or (f["sha256"], f["sha512"]) == (None, None) and name in holds_own,
              f"{say}RELEASE.json's sums of {name} are not the file's")
        check(f["url"] == (url + name if url else None), f"{say}RELEASE.json's address of {name}: {f['url']}")
        if f["kind"] == "deb":
            check(control.get(f["arch"], {}).get("Architecture") == f["arch"] and name == named["deb", f["arch"]],
                  f"{say}{name} is not of the architecture RELEASE.json gives, {f['arch']}")
    windows = {n: authenticode(b) for n, b in [(program, inner[program]), (dll, inner[dll]), ("MSI", blob[named["msi", "x64"]])]}
    signed = kind == "signed"
    expected = {"version": version, "commit": commit, "epoch": epoch,
                "download_url": download_url, "project_url": project_url, "maintainer": maintainer,
                # (the fingerprint is the shipped key's: VERIFY.txt's gpg --show-keys and gpgv hold it)
                "openpgp": {**(record["openpgp"] or {}), "passphrase": passphrase} if signed else None,
                "authenticode": windows["MSI"]}
    check(all(v == windows["MSI"] for v in windows.values()), f"{say}the Windows files are signed otherwise: {windows}")
    for key, value in expected.items():
        check(record.get(key) == value, f"{say}RELEASE.json's {key} is {record.get(key)}, not {value}")
    # The system it was built on, as reproducible-builds' buildinfo files
    # give it: os-release's ID and VERSION_ID, the compilers' packages.
    system = record["build_system"]
    check((system["id"], system["version_id"], system["version_codename"])
          == (os_release["ID"], os_release["VERSION_ID"].strip('"'), os_release["VERSION_CODENAME"].strip('"'))
          and system["compilers"] and all(dpkg_version(n) == v for n, v in system["compilers"].items()),
          f"{say}RELEASE.json's system {system} is not this one's")
    o = record["openssl"]
    same(f"{say}RELEASE.json's OpenSSL (the archive's, and the DLL's version)", (o["source"], o["tarball"], o["tarball_sha256"],
         o["upstream"], o["newer"]), (source, *index_tarball, openssl_version, [str(v) for v in index_newer]))
    with open(f"{folder}.log", encoding="utf-8") as f:
        log = f.read()
    check(not index_newer or f"sources than the one bundled: {' '.join(o['newer'])}" in log,
          f"{say}the release's output does not say the archive lists newer OpenSSL sources")
    check(not signed or record["openpgp"]["fingerprint"] in log, f"{say}the release's output does not give the key's fingerprint")

    # What the packages say: the version, where the project lives, who maintains it.
    copyright = dep5.Copyright(debs["amd64"]["usr/share/doc/varnelhash/copyright"].decode()).header
    check(re.search(rb'^\.TH VARNELHASH 1 .*"VarnelHash ' + version.encode() + rb'"', gzip.decompress(
        debs["amd64"]["usr/share/man/man1/VarnelHash.1.gz"]), re.M), f"{say}the manual page does not say {version}")
    check(inner["README.txt"].startswith(f"VarnelSha512 {version}:".encode()), f"{say}README.txt does not say {version}")
    check(prop["ProductVersion"] == pe_strings(inner[program]).get("ProductVersion") == version,
          f"{say}the MSI's and {program}'s versions are not {version}")
    for arch in debs:
        fields = control[arch]
        same(f"{say}the {arch} .deb's Version, Homepage, Maintainer", (fields["Version"], fields.get("Homepage"),
             fields["Maintainer"]), (version, project_url or None, maintainer))
    same(f"{say}the copyright's Source and Upstream-Contact", (copyright.source, copyright.upstream_contact), (project_url or None, (maintainer,)))
    if maintainer != default_maintainer:
        check(not [n for n in found if default_maintainer.encode() in blob[n]],
              f"{say}a file names the default maintainer, though VARNEL_MAINTAINER is given")

    # The SPDX document.
    sbom = named["spdx", None]
    doc = json.loads(blob[sbom])
    valid(sbom, schema("spdx-2.3/spdx-schema.json"), doc)
    packages = {p["SPDXID"]: p for p in doc["packages"]}
    by_file = {p.get("packageFileName"): p for p in doc["packages"] if p.get("packageFileName")}
    supplier = "{}: {} ({})".format(maintainer_kind, *re.fullmatch(r"(.+) <(.+)>", maintainer).groups())
    creators = doc["creationInfo"]["creators"]
    check(supplier in creators and any(re.fullmatch(r"Tool: \S+-\d+\.\d+\.\d+", c) for c in creators)
          and re.fullmatch(r"urn:uuid:[0-9a-f-]{36}", doc["documentNamespace"]),
          f"{say}the SPDX document's creators {creators} name not {supplier} and a tool with its version, "
          f"or its namespace is no UUID's URN")
    for p in doc["packages"]:
        purl = " ".join(r["referenceLocator"] for r in p.get("externalRefs", []) if r["referenceType"] == "purl")
        check(p.get("versionInfo") and p.get("supplier") == ("Organization: The OpenSSL Project" if "openssl" in purl
              else "Organization: Debian" if "pkg:deb/" in purl else supplier), f"{say}{p['name']} is supplied by "
              f"{p.get('supplier')}, version {p.get('versionInfo')}")
    for name in found:
        p = by_file.get(name, {})
        location = url + name if url else f"git+{project_url}@{commit}" if project_url and name == tarball else "NOASSERTION"
        name == sbom or same(f"{say}{name}'s version and location in the SPDX document", (p.get("versionInfo"),
                                                                                          p.get("downloadLocation")), (version, location))
        check(name == sbom or p.get("checksums") == sums(blob[name]) or "checksums" not in p and name in holds_own,
              f"{say}the SPDX document's checksums of {name} are not the file's")
        if "/" in name and name != sbom:
            kinds = {"COPY_OF" if name.endswith(".deb") else "METAFILE_OF"}
            of = {packages[r["relatedSpdxElement"]].get("packageFileName") for r in doc["relationships"]
                  if r["spdxElementId"] == p.get("SPDXID") and r["relationshipType"] in kinds}
            arch = re.search(r"binary-(\w+)/|_(\w+)\.deb$", name)
            want = {named["deb", arch.group(1) or arch.group(2)]} if arch else None
            check(of and of <= set(found) and (want is None or of == want), f"{say}{name} is {kinds} {of}")
    exe, openssl = by_file.get(program, {}), by_file.get(dll, {})
    src = by_file.get(index_tarball[0], {})
    same(f"{say}the SPDX document's checksums of {program} and {dll} (the zip's)", (exe.get("checksums"), openssl.get("checksums")),
         (sums(inner[program]), sums(inner[dll])))
    same(f"{say}OpenSSL's versions and tarball in the SPDX document (the DLL's, the archive's)", (openssl.get("versionInfo"),
         src.get("versionInfo"), src.get("checksums")), (openssl_version, openssl_version, [{"algorithm": "SHA256",
                                                                                          "checksumValue": index_tarball[1]}]))
    refs = {r["referenceLocator"] for r in openssl.get("externalRefs", [])}
    check({f"cpe:2.3:a:openssl:openssl:{openssl_version}:*:*:*:*:*:*:*", f"pkg:generic/openssl@{openssl_version}",
           f"pkg:deb/debian/openssl@{source}?arch=source&distro={fx_suite}"} <= refs,
          f"{say}OpenSSL has not the CPE and purl a scanner matches: {refs}")
    relation = {}
    for r in doc["relationships"]:
        one_of = packages.get(r["spdxElementId"], {})
        relation.setdefault((one_of.get("packageFileName") or one_of.get("name"), r["relationshipType"]), set()).add(
            r["relatedSpdxElement"])

    def related(name, kind):
        return {(packages[i].get("packageFileName") or packages[i]["name"], packages[i].get("versionInfo"))
                for i in relation.get((name, kind), ())}

    built = [named["deb", "amd64"], named["deb", "arm64"], named["zip", "x64"], named["msi", "x64"], program]
    generated = {(a, b) for (a, k), ids in relation.items() if k in ("GENERATED_FROM", "GENERATES")
                 for b in (packages[i].get("packageFileName") for i in ids)}
    same(f"{say}the SPDX document's GENERATED_FROM", generated, {(b, tarball) for b in built} | {(dll, index_tarball[0])})
    for what, name in [("deb amd64", named["deb", "amd64"]), ("deb arm64", named["deb", "arm64"]), ("exe", program)]:
        names = {(m.group(1), q["versionInfo"]) for q in map(packages.get, relation.get((name, "CONTAINS"), ()))
                 for r in q.get("externalRefs", []) if (m := re.match(r"pkg:deb/debian/([^@]+)@", r["referenceLocator"]))}
        same(f"{say}what {name} CONTAINS (the runtimes installed)", names, {(p.split(":")[0], dpkg_version(p)) for p in runtimes[what]})
    for arch in debs:
        depends = re.findall(r"(?:^|,)\s*([a-z0-9][a-z0-9+.-]*)", control[arch].get("Depends", ""))
        same(f"{say}what the {arch} .deb DEPENDS_ON (its Depends, as installed)", related(named["deb", arch], "DEPENDS_ON"),
             {(d, dpkg_version(f"{d}:{arch}")) for d in depends})
        for q in map(packages.get, relation.get((named["deb", arch], "DEPENDS_ON"), ())):
            same(f"{say}{q['name']}'s purl", [r["referenceLocator"] for r in q.get("externalRefs", [])],
                 [f"pkg:deb/debian/{q['name']}@{q['versionInfo']}?arch={arch}&distro={distro}"])
    check(related(program, "DEPENDS_ON") == {(dll, openssl_version)} and not relation.get((dll, "DEPENDS_ON")),
          f"{say}{program} DEPENDS_ON {related(program, 'DEPENDS_ON')}")
    for name in (named["zip", "x64"], named["msi", "x64"]):
        check({n for n, _ in related(name, "CONTAINS")} == {program, dll}, f"{say}{name} CONTAINS {related(name, 'CONTAINS')}")
    # Every licence a valid expression; each that of what the package holds.
    extracted = {e["licenseId"] for e in doc.get("hasExtractedLicensingInfos", []) if e.get("extractedText")}
    holds = {named["deb", a]: set().union(*map(linked_in, debs[a].values())) | {own} for a in debs}
    holds[program] = linked_in(inner[program]) | {own}
    holds[dll] = linked_in(inner[dll])
    holds[named["zip", "x64"]] = holds[named["msi", "x64"]] = holds[program] | holds[dll]
    for p in doc["packages"]:
        for field in ("licenseDeclared", "licenseConcluded"):
            expression = p.get(field)
            terms = expression if expression in ("NOASSERTION", "NONE") else licence_terms(expression or "")
            check(terms and set(re.findall(r"LicenseRef-[A-Za-z0-9.-]+", terms)) <= extracted,
                  f"{say}{p['name']}'s {field} {expression!r} is no SPDX expression of licences it gives")
            needs = {"MIT": "MIT", "OpenSSL": "Apache-2.0", "GCC": "GPL-3.0-or-later WITH GCC-exception-3.1"}
            for part in holds.get(p.get("packageFileName"), ()):
                check(terms and needs[part] in terms.split(" AND "), f"{say}{p['name']} holds {part}: its {field} is {expression}")

    if not download_url:
        check(not [n for n in found if n.startswith(("winget/", "scoop/"))], f"{say}manifests without a download address")
        return doc
    # The manifests.
    where = f"winget/manifests/v/Varnel/VarnelSha512/{version}/Varnel.VarnelSha512"
    winget = {kind: yaml.safe_load(blob.get(f"{where}{end}.yaml", b"{}")) for kind, end in
              (("version", ""), ("installer", ".installer"), ("defaultLocale", ".locale.en-US"))}
    scoop = json.loads(blob["scoop/varnelsha512.json"])
    for kind, document in winget.items():
        valid(f"the winget {kind} manifest", schema(f"winget-1.10.0/manifest.{kind}.1.10.0.json", closed=True), document)
    valid("the Scoop manifest", schema("scoop/schema.json"), scoop)
    loc = winget["defaultLocale"]
    released = datetime.datetime.fromtimestamp(record["epoch"], datetime.timezone.utc).strftime("%Y-%m-%d")
    removes = any(r["UpgradeCode"] == prop["UpgradeCode"] and r["ActionProperty"] and not int(r["Attributes"] or 0) & 2
                  for r in msi_rows["Upgrade"]) and "RemoveExistingProducts" in {r["Action"] for r in msi_rows["InstallExecuteSequence"]}
    wanted = {
        "version": {"PackageIdentifier": "Varnel.VarnelSha512", "PackageVersion": version, "DefaultLocale": "en-US"},
        "installer": {"InstallerType": "msi", "Scope": {"1": "machine", "": "user"}.get(prop.get("ALLUSERS", "")),
                      "UpgradeBehavior": "install" if removes else "uninstallPrevious", "Commands": [program[:-4]],
                      "ReleaseDate": released,
                      "AppsAndFeaturesEntries": [{"DisplayName": prop["ProductName"], "Publisher": prop["Manufacturer"],
                                                  "DisplayVersion": version, "ProductCode": prop["ProductCode"],
                                                  "UpgradeCode": prop["UpgradeCode"]}],
                      "Installers": [{"Architecture": "x64", "InstallerUrl": url + named["msi", "x64"],
                                      "InstallerSha256": hashlib.sha256(blob[named["msi", "x64"]]).hexdigest().upper(),
                                      "ProductCode": prop["ProductCode"]}]},
        "defaultLocale": {"Publisher": prop["Manufacturer"], "PackageName": prop["ProductName"], "License": own,
                          "LicenseUrl": url + "LICENSE", "Author": maintainer, "PublisherUrl": project_url or None,
                          "PackageUrl": project_url or None},
    }
    for kind, fields in wanted.items():
        for key, value in {**fields, "ManifestType": kind, "ManifestVersion": "1.10.0"}.items():
            got = winget[kind].get(key)
            same(f"{say}winget's {key}", str(got) if key == "ReleaseDate" else got, str(value) if key == "ReleaseDate" else value)
    check(str(loc.get("ReleaseNotes", "")).split() == release_notes, f"{say}winget's ReleaseNotes are not the CHANGELOG entry")
    arch = scoop.get("architecture", {}).get("64bit", {})
    for key, value, want in [("version", scoop.get("version"), version), ("homepage", scoop.get("homepage"), project_url or url),
                             ("license", scoop.get("license"), {"identifier": own, "url": url + "LICENSE"}),
                             ("##", scoop.get("##"), f"Maintainer: {maintainer}"), ("bin", scoop.get("bin"), program),
                             ("url", arch.get("url"), url + named["zip", "x64"]), ("extract_dir", {scoop.get("extract_dir")}, tops),
                             ("hash", arch.get("hash"), hashlib.sha256(blob[named["zip", "x64"]]).hexdigest())]:
        same(f"{say}Scoop's {key}", value, want)
    # (the texts are about the program the MSI installs, not the Linux one)
    for key, text in [("Description", loc.get("Description")), ("ShortDescription", loc.get("ShortDescription")),
                      ("PackageName", loc.get("PackageName")), ("Moniker", loc.get("Moniker")),
                      ("description", scoop.get("description"))]:
        check(isinstance(text, str) and not any(re.search(rf"\b{o}\b", text, re.I) for o in others)
              and (key != "Description" or re.search(rf"\b{program[:-4]}\b", text)),
              f"{say}{key} is {text!r}: not about {program}")
    for name, document in [*winget.items(), ("scoop", scoop)]:
        for value in foreign_addresses(document, project_url, download_url):
            check(False, f"{say}{name} names the address {value!r}")
    if "apt" in {n.split("/")[0] for n in found}:
        # checkver, as Scoop runs it, over the page at its address; autoupdate's
        # templates, given this version, name this release's zip and its sum
        cv, au = scoop.get("checkver", {}), json.loads(json.dumps(scoop.get("autoupdate", {})).replace("$version", version))
        page = blob.get(cv.get("url", "").removeprefix(download_url), b"").decode()
        m = re.search(cv.get("regex", "$^"), page)
        same(f"{say}what Scoop's checkver finds", m and m.group(1), version)
        check((au["architecture"]["64bit"]["url"], au["extract_dir"], au["hash"]["url"]) ==
              (arch.get("url"), scoop.get("extract_dir"), url + "SHA256SUMS"), f"{say}Scoop's autoupdate: {au}")
    else:
        check("checkver" not in scoop and "autoupdate" not in scoop, f"{say}Scoop's checkver without an APT repository")
    return doc


documents = [release("unsigned", "", "", default_maintainer, "Organization"),
             release("signed", fx["download_url"], fx["project_url"], fx["maintainer"], "Person"),
             release("addressed", fx["addressed_url"], fx["project_url"], fx["maintainer"], "Organization")]
check(documents[0]["documentNamespace"] != documents[1]["documentNamespace"],
      "the signed and the unsigned SPDX documents share their namespace")
for why in problems:
    print("values:", why, file=sys.stderr)
sys.exit(1 if problems else 0)
