#!/usr/bin/python3
"""One SPDX document of a release against what is found another way, for
tests/release/sbom.bash: the files themselves (their sums, downloaded from
where it says), the zip's and the MSI's programs, the archive's source index
(the OpenSSL tarball's SHA-256, its name its version), dpkg for each
architecture (the runtimes and the .deb's dependencies), and every licence a
valid SPDX expression; each package's declared licence what it holds brings
(the project's, GCC's runtime exception for libstdc++ linked in, Apache 2.0
for OpenSSL's libcrypto, each found in the package's bytes), and each built
package GENERATED_FROM its source. None of it is read from the code that
writes the document (release/); the judgements are verdicts.py's.

  sbom_values.py FOLDER SBOM "OpenSSL VERSION" PROJECT_URL DOWNLOAD_URL MAINTAINER KIND COMMIT
                 INDEX_SHA256 INDEX_TARBALL RUNTIMES FILE...

PROJECT_URL and DOWNLOAD_URL may be empty (not given); KIND is Person or
Organization, as the maintainer is one; RUNTIMES is "amd64=PACKAGE VERSION
arm64=..."; the FILEs are every file of the release but the document, the
source tarball first. A file the document gives no checksums of must hold
the document's own (or be the signature of one that does).
Exit status 1 at the first value that differs, saying which on stderr."""
import base64
import hashlib
import io
import json
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import urllib.request
import zipfile

from license_expression import get_spdx_licensing

from tests.release import verdicts, windows_zip

folder, sbom, openssl_line, project_url, download_url, maintainer, maintainer_kind, commit, index_sha256, index_tarball, runtimes, \
    *files = sys.argv[1:]
# "amd64=PACKAGE VERSION arm64=..." as the check found them
runtimes = dict((k, tuple(v.split())) for k, v in re.findall(r"(\w+)=(\S+ \S+)", runtimes))
def fail(why):
    print("sbom:", why, file=sys.stderr)
    sys.exit(1)
doc = json.load(open(os.path.join(folder, sbom), encoding="utf-8"))
if doc.get("spdxVersion") != "SPDX-2.3" or doc.get("dataLicense") != "CC0-1.0" or doc.get("SPDXID") != "SPDXRef-DOCUMENT":
    fail("not an SPDX 2.3 document")
for key in ("name", "documentNamespace", "creationInfo", "packages", "relationships"):
    if key not in doc:
        fail(f"no {key}")
packages = {p["SPDXID"]: p for p in doc["packages"]}
if len(packages) != len(doc["packages"]):
    fail("an SPDXID is used twice")
described = {r["relatedSpdxElement"] for r in doc["relationships"]
             if r["spdxElementId"] == "SPDXRef-DOCUMENT" and r["relationshipType"] == "DESCRIBES"}
by_file = {p.get("packageFileName"): p for p in packages.values() if p["SPDXID"] in described}
if sorted(by_file) != sorted(files):
    fail(f"it describes {sorted(by_file)}, not {sorted(files)}")
with open(os.path.join(folder, sbom), "rb") as f:
    own = f.read()
own_sums = (hashlib.sha256(own).hexdigest(), hashlib.sha512(own).hexdigest(),
            base64.b64encode(hashlib.sha512(own).digest()).decode())
def holds_own_sums(name):
    with open(os.path.join(folder, name), "rb") as f:
        text = f.read().decode("utf-8", "replace")
    return any(s in text for s in own_sums)
for name in files:
    data = open(os.path.join(folder, name), "rb").read()
    if "checksums" not in by_file[name]:
        if not (holds_own_sums(name) or name.endswith(".asc") and os.path.isfile(os.path.join(folder, name[:-4]))
                and holds_own_sums(name[:-4])):
            fail(f"the document gives no checksums of {name}, which does not hold the document's own")
        continue
    for why in verdicts.checksum_problems(name, by_file[name]["checksums"], data):
        fail(why)
def related(element, kind):
    return [packages[r["relatedSpdxElement"]] for r in doc["relationships"]
            if r["spdxElementId"] == element and r["relationshipType"] == kind]
def one(found, what):
    if len(found) != 1:
        fail(f"{len(found)} of {what}")
    return found[0]
def refs(p, kind):
    return [r["referenceLocator"] for r in p.get("externalRefs", []) if r["referenceType"] == kind]
def runtime(p, what):
    """A Debian runtime package: the one found for its architecture, as version and purl."""
    name, version = runtimes[what]
    if p.get("versionInfo") != version or f"Debian package {name} {version}," not in p.get("comment", "") or \
            not any(r.startswith(f"pkg:deb/debian/{name}@{version}?") and "distro=" in r for r in refs(p, "purl")):
        fail(f"{p['name']}: {p.get('versionInfo')} ({p.get('comment')}, {refs(p, 'purl')}), installed {name} {version}")
openssl_version = openssl_line.removeprefix("OpenSSL ")
# (the version and the files by kind, as the release's shipped record gives them)
with open(os.path.join(folder, "RELEASE.json"), encoding="utf-8") as f:
    shipped = json.load(f)
version = shipped["version"]
deb_of = {x["arch"]: x["path"] for x in shipped["files"] if x["kind"] == "deb"}
# The project's licence, as its LICENSE is; what each package holds, from
# its bytes: a .deb's programs, every file of the zip and of the MSI.
own_licence = verdicts.project_licence(open(os.path.join(folder, "LICENSE"), encoding="utf-8").read())
if own_licence is None:
    fail("the release's LICENSE is no licence the check knows")
def deb_holds(name):
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", os.path.join(folder, name)], check=True,
                         capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(tar)) as t:
        return set().union(*(verdicts.linked_in(t.extractfile(m).read()) for m in t.getmembers() if m.isfile()))
holds = {name: deb_holds(name) for name in files if name.endswith(".deb")}
def location(name):
    """Where a file of the release is downloaded from: the download address;
    without it, the source from git (its git archive), the rest nowhere known."""
    if download_url:
        return f"{download_url}{version}/{name}"
    return f"git+{project_url}@{commit}" if project_url and name == files[0] else "NOASSERTION"
# The project's supplier and the document's creator: the maintainer.
m = re.fullmatch(r"(.+) <(.+)>", maintainer)
project_supplier = f"{maintainer_kind}: {m.group(1)} ({m.group(2)})"
if project_supplier not in doc["creationInfo"]["creators"]:
    fail(f"the creators {doc['creationInfo']['creators']} do not name the maintainer {maintainer}")
# The .exe and the DLL, as the zip and the MSI (msiextract) hold them.
inner = windows_zip.pe_files(os.path.join(folder, next(f for f in files if f.endswith(".zip"))))
with tempfile.TemporaryDirectory() as extracted:
    subprocess.run(["msiextract", "-C", extracted, os.path.join(folder, next(f for f in files if f.endswith(".msi")))],
                   check=True, capture_output=True)
    for name, data in inner.items():
        if open(os.path.join(extracted, "Varnel", name), "rb").read() != data:
            fail(f"{name} in the MSI is not the zip's")
    holds[next(f for f in files if f.endswith(".msi"))] = set().union(*(
        verdicts.linked_in(open(os.path.join(base, n), "rb").read()) for base, _, names in os.walk(extracted) for n in names))
with zipfile.ZipFile(os.path.join(folder, next(f for f in files if f.endswith(".zip")))) as z:
    holds[next(f for f in files if f.endswith(".zip"))] = set().union(*(verdicts.linked_in(z.read(n)) for n in z.namelist()))
for name in files:
    if name.startswith("apt/pool/"):
        holds[name] = holds[os.path.basename(name)]
def licence_problems(what, p, own, parts):
    """Both the declared and the concluded licence follow from what it holds."""
    return [f"{field}: {why}" for field in ("licenseDeclared", "licenseConcluded")
            for why in verdicts.licence_problems(what, p.get(field), own, parts)]
def same_file(p, data, what):
    problems = verdicts.checksum_problems(what, p.get("checksums"), data)
    if problems:
        fail(problems[0])
# Each package's declared licence follows from what it holds.
for name, parts in holds.items():
    for why in licence_problems(name, by_file[name], own_licence, parts):
        fail(why)
for name in files:
    p = by_file[name]
    if p.get("versionInfo") != version:
        fail(f"{name} is named version {p.get('versionInfo')}, not the release's {version}")
    if p.get("downloadLocation") != location(name) or p.get("supplier") != project_supplier:
        fail(f"{name}: downloadLocation {p.get('downloadLocation')}, supplier {p.get('supplier')}; "
             f"expected {location(name)}, {project_supplier}")
    if download_url:
        with urllib.request.urlopen(location(name), timeout=30) as r:
            if r.read() != open(os.path.join(folder, name), "rb").read():
                fail(f"{name}'s downloadLocation {location(name)} does not download it")
    if name.startswith("apt/dists/") and "/binary-" in name:
        # an architecture's index describes that architecture's package alone
        arch = re.search(r"/binary-([a-z0-9]+)/", name).group(1)
        described = [q.get("packageFileName") for q in related(p["SPDXID"], "METAFILE_OF")]
        if described != [deb_of[arch]]:
            fail(f"{name} is METAFILE_OF {described}, not the {arch} .deb")
    if "/" in name:
        # the APT repository's and the manifests' files: a .deb in pool/ is a
        # copy of the release's own; the others describe what they name
        kind = "COPY_OF" if name.endswith(".deb") else "METAFILE_OF"
        others = [q.get("packageFileName") for q in related(p["SPDXID"], kind)]
        if not others or not all(o in files for o in others):
            fail(f"{name} is no {kind} of a file of the release: {others}")
        if kind == "COPY_OF" and others != [os.path.basename(name)]:
            fail(f"{name} is named a copy of {others}")
    elif name.endswith((".zip", ".msi")):
        parts = related(p["SPDXID"], "CONTAINS")
        o = one([q for q in parts if "OpenSSL" in q["name"]], f"OpenSSL in {name}")
        if o.get("versionInfo") != openssl_version or o["licenseDeclared"] != "Apache-2.0":
            fail(f"OpenSSL in {name}: {o.get('versionInfo')} {o['licenseDeclared']}, expected {openssl_version} Apache-2.0")
        if not re.search(r"Debian source package openssl \S+|openssl \d\S*-\S+", o.get("sourceInfo", "")):
            fail("OpenSSL's Debian source version is not given")
        same_file(o, inner[o.get("packageFileName", "")], f"the DLL in {name}")
        if f"cpe:2.3:a:openssl:openssl:{openssl_version}:*:*:*:*:*:*:*" not in refs(o, "cpe23Type") or \
                f"pkg:generic/openssl@{openssl_version}" not in refs(o, "purl") or \
                not any(re.fullmatch(r"pkg:deb/debian/openssl@\S+\?arch=source&distro=[a-z]+", r) for r in refs(o, "purl")):
            fail(f"OpenSSL has not the CPE and purls a scanner matches: {o.get('externalRefs')}")
        src = one(related(o["SPDXID"], "GENERATED_FROM"), "OpenSSL's source tarball")
        if src.get("checksums") != [{"algorithm": "SHA256", "checksumValue": index_sha256}] or \
                src.get("packageFileName") != index_tarball:
            fail(f"OpenSSL's source tarball: {src.get('packageFileName')} {src.get('checksums')}; "
                 f"the archive's index says {index_tarball} {index_sha256}")
        # (its version the upstream one its name gives, which the DLL says)
        if src.get("versionInfo") != verdicts.upstream_version(index_tarball) or src.get("versionInfo") != openssl_version:
            fail(f"OpenSSL's source tarball {index_tarball} is named version {src.get('versionInfo')}, "
                 f"not {verdicts.upstream_version(index_tarball)}, the DLL's {openssl_version}")
        for why in licence_problems(f"OpenSSL in {name}", o, None,
                                             verdicts.linked_in(inner[o.get("packageFileName", "")])):
            fail(why)
        exe = one([q for q in parts if q["name"] == "VarnelSha512.exe"], f"VarnelSha512.exe in {name}")
        same_file(exe, inner["VarnelSha512.exe"], f"VarnelSha512.exe in {name}")
        for why in licence_problems(f"VarnelSha512.exe in {name}", exe, own_licence,
                                             verdicts.linked_in(inner["VarnelSha512.exe"])):
            fail(why)
        # what it was built from, and OpenSSL from its tarball
        for why in verdicts.provenance_problems(doc["relationships"], {p["SPDXID"]: by_file[files[0]]["SPDXID"],
                                                                       exe["SPDXID"]: by_file[files[0]]["SPDXID"],
                                                                       o["SPDXID"]: src["SPDXID"]}):
            fail(why)
        if exe.get("versionInfo") != version:
            fail(f"VarnelSha512.exe in {name} is named version {exe.get('versionInfo')}, not the release's {version}")
        if exe.get("downloadLocation") != "NOASSERTION":
            fail(f"VarnelSha512.exe, which comes in {name}: downloadLocation {exe.get('downloadLocation')}")
        # the program needs the DLL, and not the other way round
        if related(exe["SPDXID"], "DEPENDS_ON") != [o] or related(o["SPDXID"], "DEPENDS_ON"):
            fail(f"VarnelSha512.exe DEPENDS_ON {[q['name'] for q in related(exe['SPDXID'], 'DEPENDS_ON')]}, "
                 f"OpenSSL DEPENDS_ON {[q['name'] for q in related(o['SPDXID'], 'DEPENDS_ON')]}")
        if any(r["relationshipType"] == "DEPENDENCY_OF" for r in doc["relationships"]):
            fail("a DEPENDENCY_OF relationship: dependencies are given as DEPENDS_ON")
        linked = related(exe["SPDXID"], "CONTAINS")
        runtime(one([q for q in linked if "MinGW-w64" in q["name"]], "the MinGW-w64 runtime in the .exe"), "mingw")
        gcc = one([q for q in linked if "GCC runtime" in q["name"]], "the GCC runtime in the .exe")
        runtime(gcc, "windows")
        for why in licence_problems(gcc["name"], gcc, None, {verdicts.GCC_RUNTIME}):
            fail(why)
    elif name.endswith(".deb"):
        arch = re.search(r"_(\w+)\.deb$", name).group(1)
        gcc = one([q for q in related(p["SPDXID"], "CONTAINS") if "GCC runtime" in q["name"]], f"the GCC runtime in {name}")
        runtime(gcc, arch)
        for why in licence_problems(gcc["name"], gcc, None, {verdicts.GCC_RUNTIME}) + \
                verdicts.provenance_problems(doc["relationships"], {p["SPDXID"]: by_file[files[0]]["SPDXID"]}):
            fail(why)
        deps = related(p["SPDXID"], "DEPENDS_ON")
        depends = subprocess.run(["dpkg-deb", "-f", os.path.join(folder, name), "Depends"], check=True,
                                 capture_output=True, text=True).stdout
        names = re.findall(r"(?:^|,)\s*([a-z0-9][a-z0-9+.-]*)", depends)
        # libssl3 by the name the .deb gives it (libssl3t64 where it is built on Debian 13)
        if not any(re.fullmatch(r"libssl3(t64)?", n) for n in names):
            fail(f"{name} does not depend on libssl3: {depends}")
        if sorted(q["name"] for q in deps) != sorted(names):
            fail(f"{name} depends on {names}; the SPDX document says {[q['name'] for q in deps]}")
        for q in deps:
            installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", f"{q['name']}:{arch}"],
                                       capture_output=True, text=True).stdout
            if not installed or q.get("versionInfo") != installed:
                fail(f"{name}'s dependency {q['name']} is version {q.get('versionInfo')}; {arch} has {installed or 'none'}")
            if not refs(q, "purl") or not all(re.fullmatch(rf"pkg:deb/debian/{re.escape(q['name'])}@{re.escape(installed)}"
                                                          rf"\?arch={arch}&distro=[a-z]+", r) for r in refs(q, "purl")):
                fail(f"{name}'s dependency {q['name']} has the purls {refs(q, 'purl')}, not of {arch}")
    elif name in (files[0], "LICENSE"):
        if p["licenseDeclared"] != "MIT":
            fail(f"the source is under {p['licenseDeclared']}, not MIT")
# Who supplied each package, who made the document and with what.
for p in packages.values():
    if not re.fullmatch(r"(Organization|Person): .+", p.get("supplier", "")) or not p.get("versionInfo"):
        fail(f"{p['name']} has no supplier or no version: {p.get('supplier')} {p.get('versionInfo')}")
    if p["name"].startswith(("OpenSSL", "openssl")) != (p["supplier"] == "Organization: The OpenSSL Project"):
        fail(f"{p['name']} is supplied by {p['supplier']}")
    if any(r.startswith("pkg:deb/") for r in refs(p, "purl")) and not p["name"].startswith(("OpenSSL", "openssl")) \
            and p["supplier"] != "Organization: Debian":
        fail(f"the Debian package {p['name']} is supplied by {p['supplier']}")
creators = doc["creationInfo"]["creators"]
if not any(re.fullmatch(r"Tool: \S+-\d+\.\d+\.\d+", c) for c in creators):
    fail(f"the creators are {creators}: no tool with its version")
if not re.fullmatch(r"urn:uuid:[0-9a-f-]{36}", doc["documentNamespace"]):
    fail(f"the namespace {doc['documentNamespace']} is no URN of a UUID")
# Every licence field a valid SPDX expression; a LicenseRef only when the
# document gives its text.
licensing = get_spdx_licensing()
refs = {e["licenseId"]: e for e in doc.get("hasExtractedLicensingInfos", [])}
for ref, e in refs.items():
    if not re.fullmatch(r"LicenseRef-[A-Za-z0-9.-]+", ref) or not e.get("extractedText"):
        fail(f"extracted licence {ref} is malformed or has no text")
for p in packages.values():
    for field in ("licenseConcluded", "licenseDeclared"):
        expression = p.get(field)
        if expression is None:
            fail(f"{p['name']} has no {field}")
        if expression in ("NOASSERTION", "NONE"):
            continue
        info = licensing.validate(expression)
        bad = [k for k in info.invalid_symbols if not (k.startswith("LicenseRef-") and k in refs)]
        other = [e for e in info.errors if not e.startswith("Unknown license key")]
        if bad or other:
            fail(f"{p['name']}: {field} '{expression}' is not valid SPDX: {bad + other}")
