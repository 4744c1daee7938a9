"""The release's SPDX 2.3 JSON document (release make writes it), one
builder for each component: the source and the licence, each .deb, the
Windows program with what it bundles, and the rest of the release. Every
fact is read from what was built (each builder says from what). Each file is downloaded from its address in the record;
without one, the source from the project's git repository at the commit (of
which it is the git archive), the others from no known place.
"""
import datetime
import hashlib
import json
import os
import re
import uuid
import zipfile

from debian import copyright  # Debian's python3-debian, for DEP-5

from release import contents
from scripts import pe_version
from scripts.build_record import known

DEBIAN, OPENSSL = "Organization: Debian", "Organization: The OpenSSL Project"
# Debian's short licence names (machine-readable copyright files) that SPDX
# names otherwise; a name SPDX lacks becomes a LicenseRef with its text.
DEBIAN_TO_SPDX = {"ZPL-2.1": "ZPL-2.1", "BSD-3-clause": "BSD-3-Clause", "BSD-2-clause-NetBSD": "BSD-2-Clause",
                  "ISC": "ISC", "expat": "MIT"}
# The folders of the package managers' files.
MANAGED = ("apt", "winget", "scoop")
# libstdc++'s and libgcc's licence (release.values holds each program that
# links them in to it).
GCC_RUNTIME = "GPL-3.0-or-later WITH GCC-exception-3.1"


def fail(message):
    raise contents.Refused(f"the SPDX document: {message}")


def checksums(data):
    return [{"algorithm": "SHA256", "checksumValue": hashlib.sha256(data).hexdigest()},
            {"algorithm": "SHA512", "checksumValue": hashlib.sha512(data).hexdigest()}]


def spdx_id(path):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", path)


def runtime_package(build, part):
    """The installed Debian package of a runtime part the build links in, as
    its build-info.json names it."""
    name = known(build, f"runtime.parts.{part}.package")
    arch = build[1]["runtime"]["parts"][part].get("package_architecture")
    fields = contents.run("dpkg-query", "-W", "-f=${Package}\t${Version}\t${source:Package}\t${source:Version}\t${Architecture}",
                 f"{name}:{arch}" if arch else name)
    return dict(zip(("name", "version", "source", "source_version", "arch"), fields.split("\t")))


def dep5_licence(package, prefixes, extracted):
    """The licence of the files of a package's machine-readable copyright
    whose Files patterns fall under one of the prefixes (or cover everything)."""
    try:
        with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8", errors="replace") as f:
            parsed = copyright.Copyright(f, strict=False)
    except (copyright.NotMachineReadableError, copyright.MachineReadableFormatError) as error:
        fail(f"the copyright file of {package} is not machine-readable ({error})")
    texts, names = {}, []
    for p in [*parsed.all_files_paragraphs(), *parsed.all_license_paragraphs()]:
        synopsis, body = p.license.synopsis.strip(), p.license.text
        if isinstance(p, copyright.FilesParagraph) and any(
                pat == "*" or any(pat.startswith(pre) for pre in prefixes) for pat in p.files):
            names += re.split(r"\s+(?:and|or)\s+", synopsis)
        # (a licence's text comes in a paragraph of its own or under Files)
        if body.strip() and synopsis not in texts:
            texts[synopsis] = body
    ids = []
    for name in dict.fromkeys(names):
        if name in DEBIAN_TO_SPDX:
            ids.append(DEBIAN_TO_SPDX[name])
            continue
        ref = "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)
        if name not in texts:
            fail(f"the copyright file of {package} names licence {name} without its text")
        extracted[ref] = {"licenseId": ref, "name": name, "extractedText": texts[name].strip(),
                          "comment": f"As /usr/share/doc/{package}/copyright gives it"}
        ids.append(ref)
    return " AND ".join(dict.fromkeys(ids))


class Document:
    """The packages and relationships, as the builders add them."""

    def __init__(self, record, folder):
        self.record, self.folder, self.files = record, folder, contents.of_record(record)
        self.packages, self.relationships, self.extracted, self.by_id = [], [], {}, {}
        m = re.fullmatch(r"(.+?) *<([^>]+)>", record["maintainer"])
        name = f"{m.group(1)} ({m.group(2)})" if m else record["maintainer"]
        # the project's own packages: supplied by its maintainer
        self.supplier = f"{'Organization' if record['maintainer_kind'] == 'organization' else 'Person'}: {name}"
        self.distro = record["build_system"]["version_codename"]

    def package(self, spdx, name, version, licence, supplier, location="NOASSERTION", **more):
        p = {"SPDXID": spdx, "name": name, "downloadLocation": location, "filesAnalyzed": False,
             "supplier": supplier, "licenseConcluded": licence, "licenseDeclared": licence,
             "copyrightText": "NOASSERTION"}
        if version:
            p["versionInfo"] = version
        p.update(more)
        self.packages.append(p)
        self.by_id[spdx] = p
        return spdx

    def relate(self, one, kind, other):
        self.relationships.append({"spdxElementId": one, "relationshipType": kind, "relatedSpdxElement": other})

    def release_file(self, spdx, file, licence, made=True, **more):
        """A file of the release, described by the document, where it is
        downloaded from: its address, or for the source without one, the
        repository it is the archive of."""
        r = self.record
        if made:
            with open(os.path.join(self.folder, file.path), "rb") as f:
                more["checksums"] = checksums(f.read())
        location = file.url or (f"git+{r['project_url']}@{r['commit']}" if r["project_url"] and
                                file.kind == "source tarball" else "NOASSERTION")
        if "primaryPackagePurpose" not in more:
            more = {"primaryPackagePurpose": contents.PURPOSES.get(file.kind, "OTHER"), **more}
        self.package(spdx, file.path, r["version"], licence, self.supplier, location, packageFileName=file.path,
                     **more)
        self.relate("SPDXRef-DOCUMENT", "DESCRIBES", spdx)
        return spdx

    def debian_component(self, spdx, what, deb, licence, purpose="LIBRARY"):
        return self.package(spdx, what, deb["version"], licence, DEBIAN, primaryPackagePurpose=purpose,
                            comment=f"Debian package {deb['name']} {deb['version']}, "
                                    f"from source package {deb['source']} {deb['source_version']}",
                            externalRefs=[self.purl(deb["name"], deb["version"], deb["arch"])])

    def purl(self, name, version, arch):
        return {"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                "referenceLocator": f"pkg:deb/debian/{name}@{version}?arch={arch}&distro={self.distro}"}


def source_and_licence(doc):
    """The source, from which every other file was built, and the licence."""
    licence = doc.record["license"]
    doc.release_file("SPDXRef-source", contents.one(doc.files, "source tarball"), licence,
                     comment=f"git archive of commit {doc.record['commit']}",
                     primaryPackagePurpose=contents.PURPOSES["source tarball"])
    doc.release_file("SPDXRef-licence", contents.one(doc.files, "licence"), licence,
                     comment="The project's licence, as the source holds it")


def deb(doc, arch, build):
    """A .deb: VarnelHash with the C++ runtime linked in; libssl3 and the
    others it names are installed beside it."""
    file = contents.one(doc.files, "deb", arch)
    runtime_id = doc.debian_component(f"SPDXRef-gcc-runtime-{arch}", f"GCC runtime (libstdc++, libgcc) for {arch}",
                                      runtime_package(build, "libstdc++"), GCC_RUNTIME)
    me = doc.release_file(f"SPDXRef-deb-{arch}", file, f"{doc.record['license']} AND {GCC_RUNTIME}")
    doc.relate(me, "GENERATED_FROM", "SPDXRef-source")
    doc.relate(me, "CONTAINS", runtime_id)
    for dep in contents.run("dpkg-deb", "-f", os.path.join(doc.folder, file.path), "Depends").split(","):
        dep = dep.strip()
        name = re.match(r"[a-z0-9][a-z0-9+.-]*", dep).group(0)
        dep_id = f"SPDXRef-dep-{arch}-{name.replace('+', '-')}"
        # (the version built against: the one installed for that architecture)
        version = contents.run("dpkg-query", "-W", "-f=${Version}", f"{name}:{arch}")
        doc.package(dep_id, name, version, "NOASSERTION", DEBIAN, primaryPackagePurpose="LIBRARY",
                    comment=f"{file.path} depends on {dep}: installed beside it, not part of it; "
                            f"built against {name}:{arch} {version}",
                    externalRefs=[doc.purl(name, version, arch)])
        doc.relate(me, "DEPENDS_ON", dep_id)


def openssl(doc, windows, dll_name, dll):
    """libcrypto's DLL as it ships: OpenSSL's, built by the project from
    Debian's source package, and the upstream tarball it was built from.
    Scanners match it by its CPE and its purls."""
    o = doc.record["openssl"]
    version = pe_version.strings(pe_version.load(data=dll)).get("ProductVersion")
    # how it was built, as the libcrypto build records it (its build.json)
    libcrypto = known(windows, "libcrypto")
    how = [f"Configured: {libcrypto['configure_target']} {' '.join(libcrypto['configure_options'])}",
           f"OPENSSLDIR: {libcrypto['openssldir']}; prefix: {libcrypto['prefix']}",
           f"Source SHA-256: {libcrypto['tarball_sha256']} {libcrypto['tarball']}",
           f"Rebuilt by: {libcrypto['rebuild_command']}"]
    refs = [{"referenceCategory": "SECURITY", "referenceType": "cpe23Type",
             "referenceLocator": f"cpe:2.3:a:openssl:openssl:{version}:*:*:*:*:*:*:*"},
            {"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
             "referenceLocator": f"pkg:generic/openssl@{version}"},
            {"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
             "referenceLocator": f"pkg:deb/debian/openssl@{o['source']}?arch=source&distro={o['suite']}"}]
    me = doc.package("SPDXRef-openssl", "OpenSSL libcrypto", version, "Apache-2.0", OPENSSL,
                     primaryPackagePurpose="LIBRARY", packageFileName=dll_name, checksums=checksums(dll),
                     sourceInfo=f"built from Debian source package openssl {o['source']} ({'; '.join(how)})",
                     comment=f"The SHA-256 of the upstream source tarball it was built from: {o['tarball_sha256']}",
                     externalRefs=refs)
    source = doc.package("SPDXRef-openssl-source", o["tarball"], version, "Apache-2.0", OPENSSL,
                         primaryPackagePurpose="SOURCE", packageFileName=o["tarball"],
                         checksums=[{"algorithm": "SHA256", "checksumValue": o["tarball_sha256"]}],
                         comment=f"The upstream tarball of Debian source package openssl {o['source']}",
                         externalRefs=refs[:2])
    doc.relate(me, "GENERATED_FROM", source)
    return me


def windows_program(doc, windows):
    """VarnelSha512.exe with the MinGW-w64 and GCC runtime parts linked in,
    libcrypto's DLL beside it, and the zip and the MSI that hold both."""
    zip_file, msi_file = contents.one(doc.files, "zip", "x64"), contents.one(doc.files, "msi", "x64")
    top = zip_file.path.removesuffix(".zip")
    with zipfile.ZipFile(os.path.join(doc.folder, zip_file.path)) as z:
        dll, exe = z.read(f"{top}/{doc.record['libcrypto_dll']}"), z.read(f"{top}/VarnelSha512.exe")
    openssl_id = openssl(doc, windows, doc.record["libcrypto_dll"], dll)
    mingw = runtime_package(windows, "mingw-w64-crt")
    mingw_id = doc.debian_component("SPDXRef-mingw-w64-runtime", "MinGW-w64 runtime", mingw,
                                    dep5_licence(mingw["name"], ("mingw-w64-crt/",), doc.extracted))
    gcc_id = doc.debian_component("SPDXRef-gcc-runtime-windows", "GCC runtime (libstdc++, libgcc) for Windows x64",
                                  runtime_package(windows, "libstdc++"), GCC_RUNTIME)
    licences = [doc.record["license"]] + [doc.by_id[i]["licenseDeclared"] for i in (mingw_id, gcc_id)]
    # (no location of its own: it comes in the zip and the MSI)
    me = doc.package("SPDXRef-exe", "VarnelSha512.exe", doc.record["version"], " AND ".join(dict.fromkeys(licences)),
                     doc.supplier, primaryPackagePurpose="APPLICATION", packageFileName="VarnelSha512.exe",
                     checksums=checksums(exe))
    doc.relate(me, "GENERATED_FROM", "SPDXRef-source")
    doc.relate(me, "DEPENDS_ON", openssl_id)
    for part in (mingw_id, gcc_id):
        doc.relate(me, "CONTAINS", part)
    licence = " AND ".join(dict.fromkeys(licences[:1] + ["Apache-2.0"] + licences[1:]))
    for spdx, file in (("SPDXRef-zip", zip_file), ("SPDXRef-msi", msi_file)):
        doc.release_file(spdx, file, licence)
        doc.relate(spdx, "GENERATED_FROM", "SPDXRef-source")
        for part in (me, openssl_id):
            doc.relate(spdx, "CONTAINS", part)


def the_rest(doc):
    """The files no builder above describes: the APT repository and the
    winget and Scoop manifests, when the release has them, each folder's by
    name; then the key, VERIFY.txt, and those made after this document,
    which hold or sign its sums (so without sums here)."""
    described = ("source tarball", "licence", "deb", "zip", "msi", "spdx")
    kinds = [f.kind for f in doc.files]
    made_after = set(kinds[kinds.index("spdx") + 1:])

    def folder(file):
        top = file.path.split("/")[0]
        return MANAGED.index(top) if top in MANAGED else len(MANAGED)
    for file in sorted((f for f in doc.files if f.kind not in described), key=lambda f: (folder(f), f.path.encode())):
        me = spdx_id(file.path)
        if file.kind == "apt deb":
            doc.release_file(me, file, doc.by_id[f"SPDXRef-deb-{file.arch}"]["licenseDeclared"],
                             comment=f"{contents.one(doc.files, 'deb', file.arch).path} in the APT repository")
            doc.relate(me, "COPY_OF", f"SPDXRef-deb-{file.arch}")
            continue
        doc.release_file(me, file, "NOASSERTION", made=file.kind not in made_after)
        if file.kind.startswith("apt "):
            # an architecture's index describes that architecture's package;
            # the rest of the repository, every one
            for arch in (file.arch,) if file.arch else contents.DEB_ARCHITECTURES:
                doc.relate(me, "METAFILE_OF", f"SPDXRef-deb-{arch}")
        elif file.kind in ("winget manifest", "scoop manifest"):
            doc.relate(me, "METAFILE_OF", "SPDXRef-msi" if file.kind == "winget manifest" else "SPDXRef-zip")


def write(record, folder, builds, output):
    """builds: each build's build-info.json as build_record reads it, by
    preset (release, arm64, windows), and the build folder's path."""
    doc = Document(record, folder)
    source_and_licence(doc)
    for arch, preset in zip(contents.DEB_ARCHITECTURES, ("release", "arm64")):
        deb(doc, arch, builds[preset])
    windows_program(doc, builds["windows"])
    the_rest(doc)
    v = record["version"]
    created = datetime.datetime.fromtimestamp(record["epoch"], datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    document = {"spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT",
                "name": f"varnelhash-{v}",
                "creationInfo": {"created": created, "creators": [doc.supplier, f"Tool: varnelhash-release-{v}"],
                                 "comment": f"The release of varnelhash {v}, commit {record['commit']}"},
                "packages": doc.packages, "relationships": doc.relationships}
    if doc.extracted:
        document["hasExtractedLicensingInfos"] = [doc.extracted[k] for k in sorted(doc.extracted)]
    # Unique to this document, and the same for the same document: a UUID
    # from the SHA-256 of everything else in it (a signed and an unsigned
    # release differ in their files' checksums, so in their namespaces).
    content = json.dumps(document, sort_keys=True, ensure_ascii=False).encode()
    namespace = "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_OID, hashlib.sha256(content).hexdigest()))
    document = dict(list(document.items())[:4] + [("documentNamespace", namespace)] + list(document.items())[4:])
    contents.write_json(output, document)
