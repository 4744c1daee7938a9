#!/usr/bin/python3
"""The release's SPDX 2.3 JSON document (release make writes it).

Every fact is read from what was built: the checksums from the files, the
.deb's dependencies from its Depends (dpkg-shlibdeps' finding), libcrypto's version from the version resource of
the DLL that ships and its origin from the record of the build that made it
(windows-build/libcrypto.bash' build.json, as the windows build's build-info.json
carries it), the runtime parts linked into the programs from each build's
build-info.json (which names their packages; dpkg their versions), the
dependencies' versions from dpkg for each architecture, the licences from
the texts those packages carry, the project's supplier from the record's
maintainer. Each file of the release is downloaded from DOWNLOAD_URL
VERSION/NAME; without that address, the source from the project's git
repository at the commit (of which it is the git archive), the others from
no known place. Every file of the release but the document itself is in it;
those made after it (the record, the sums, the signature) without checksums.
"""
import datetime
import hashlib
import json
import os
import re
import subprocess
import uuid
import zipfile

from debian import copyright  # Debian's python3-debian, for DEP-5

from release import contents
from scripts import pe_version
from scripts.build_record import known


def fail(message):
    raise contents.Refused(f"the SPDX document: {message}")


def run(*command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{' '.join(command)} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout.strip()


def runtime_package(record, part):
    """The installed Debian package of a runtime part the build links in, as
    its build-info.json names it: name, version, source, source version, architecture."""
    name = known(record, f"runtime.parts.{part}.package")
    arch = record[1]["runtime"]["parts"][part].get("package_architecture")
    fields = run("dpkg-query", "-W", "-f=${Package}\t${Version}\t${source:Package}\t${source:Version}\t${Architecture}",
                 f"{name}:{arch}" if arch else name)
    name, version, source, source_version, arch = fields.split("\t")
    return {"name": name, "version": version, "source": source, "source_version": source_version, "arch": arch}


def build_distro():
    """The Debian release the build ran on, as a purl's distro qualifier (bookworm)."""
    with open("/etc/os-release", encoding="utf-8") as f:
        m = re.search(r"^VERSION_CODENAME=\"?([a-z]+)", f.read(), re.M)
    if not m:
        fail("no VERSION_CODENAME in /etc/os-release")
    return m.group(1)


def copyright_text(package):
    with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8", errors="replace") as f:
        return f.read()


def gcc_runtime_licence(package):
    # libstdc++ and libgcc: GPL 3 or later with the runtime library exception,
    # as long as the package's licence text says so.
    text = copyright_text(package)
    if "GCC RUNTIME LIBRARY EXCEPTION" not in text or "Version 3.1" not in text or "version 3" not in text:
        fail(f"the licence of {package} no longer reads as GPL 3 with the GCC runtime library exception 3.1")
    return "GPL-3.0-or-later WITH GCC-exception-3.1"


# Debian's short licence names (machine-readable copyright files) that SPDX
# names otherwise; a name SPDX lacks becomes a LicenseRef with its text.
DEBIAN_TO_SPDX = {
    "ZPL-2.1": "ZPL-2.1",
    "BSD-3-clause": "BSD-3-Clause",
    "BSD-2-clause-NetBSD": "BSD-2-Clause",
    "ISC": "ISC",
    "expat": "MIT",
}


def dep5_licence(package, prefixes, extracted):
    """The licence of the files of a package's machine-readable copyright
    whose Files patterns fall under one of the prefixes (or cover everything)."""
    path = f"/usr/share/doc/{package}/copyright"
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            parsed = copyright.Copyright(f, strict=False)
    except (copyright.NotMachineReadableError, copyright.MachineReadableFormatError) as error:
        fail(f"the copyright file of {package} is not machine-readable ({error})")
    if not parsed.header.known_format():
        fail(f"the copyright file of {package} is of format {parsed.header.format}, not the machine-readable 1.0")
    texts = {}
    names = []
    for p in [*parsed.all_files_paragraphs(), *parsed.all_license_paragraphs()]:
        synopsis, body = p.license.synopsis.strip(), p.license.text
        if isinstance(p, copyright.FilesParagraph):
            if any(pat == "*" or any(pat.startswith(pre) for pre in prefixes) for pat in p.files):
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
    if not ids:
        fail(f"no licence found for {prefixes} in the copyright file of {package}")
    return " AND ".join(dict.fromkeys(ids))


def product_version(data):
    version = pe_version.strings(pe_version.load(data=data)).get("ProductVersion")
    if version is None:
        fail("no ProductVersion in a PE file's version resource")
    return version


def maintainer_entity(record):
    """The maintainer as an SPDX creator and supplier: a Person, unless the
    record says the maintainer is an organisation."""
    m = re.fullmatch(r"(.+?) *<([^>]+)>", record["maintainer"])
    name = f"{m.group(1)} ({m.group(2)})" if m else record["maintainer"]
    return f"{'Organization' if record['maintainer_kind'] == 'organization' else 'Person'}: {name}"


def write(record, folder, builds, output):
    """builds: each build's build-info.json as build_record reads it, by
    preset (release, arm64, windows), and the build folder's path."""
    files = contents.of_record(record)
    v, commit, project_url = record["version"], record["commit"], record["project_url"]
    licence = record["license"]  # the project's, by its SPDX name
    openssl_tarball, openssl_tarball_sha256 = record["openssl"]["tarball"], record["openssl"]["tarball_sha256"]
    created = datetime.datetime.fromtimestamp(record["epoch"], datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    packages, relationships, extracted = [], [], {}
    packages_by_id = {}
    distro = build_distro()
    # The project's own packages: supplied by its maintainer, found in the
    # project's repository at this commit.
    project_supplier = maintainer_entity(record)
    git_location = f"git+{project_url}@{commit}" if project_url else "NOASSERTION"

    def location(file):
        """Where a file of the release is downloaded from: its address, or
        for the source without one, the repository it is the archive of."""
        if file.url:
            return file.url
        return git_location if file.kind == "source tarball" else "NOASSERTION"
    debian_supplier = "Organization: Debian"
    openssl_supplier = "Organization: The OpenSSL Project"

    def package(spdx_id, name, version, licence, supplier, location="NOASSERTION", **more):
        p = {"SPDXID": spdx_id, "name": name, "downloadLocation": location, "filesAnalyzed": False,
             "supplier": supplier, "licenseConcluded": licence, "licenseDeclared": licence,
             "copyrightText": "NOASSERTION"}
        if version:
            p["versionInfo"] = version
        p.update(more)
        packages.append(p)
        packages_by_id[spdx_id] = p
        return spdx_id

    def checksums(data):
        return [{"algorithm": "SHA256", "checksumValue": hashlib.sha256(data).hexdigest()},
                {"algorithm": "SHA512", "checksumValue": hashlib.sha512(data).hexdigest()}]

    def relate(one, kind, other):
        relationships.append({"spdxElementId": one, "relationshipType": kind, "relatedSpdxElement": other})

    def release_file(spdx_id, file, licence, made=True, **more):
        path = os.path.join(folder, file.path)
        if made:
            if not os.path.isfile(path):
                fail(f"{path} is missing")
            more["checksums"] = [
                {"algorithm": "SHA256", "checksumValue": contents.file_digest(path, "sha256").hexdigest()},
                {"algorithm": "SHA512", "checksumValue": contents.file_digest(path, "sha512").hexdigest()}]
        package(spdx_id, file.path, v, licence, project_supplier, location(file), packageFileName=file.path, **more)
        relate("SPDXRef-DOCUMENT", "DESCRIBES", spdx_id)
        return spdx_id

    # The source, from which every other file was built.
    def purpose(file):
        return contents.KINDS[file.kind].purpose

    source_file, licence_file = contents.one(files, "source tarball"), contents.one(files, "licence")
    source = release_file("SPDXRef-source", source_file, licence,
                          comment=f"git archive of commit {commit}", primaryPackagePurpose=purpose(source_file))
    release_file("SPDXRef-licence", licence_file, licence, primaryPackagePurpose=purpose(licence_file),
                 comment="The project's licence, as the source holds it")

    def purl(name, version, arch):
        return {"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                "referenceLocator": f"pkg:deb/debian/{name}@{version}?arch={arch}&distro={distro}"}

    def debian_component(spdx_id, what, deb, licence, purpose="LIBRARY"):
        return package(spdx_id, what, deb["version"], licence, debian_supplier, primaryPackagePurpose=purpose,
                       comment=f"Debian package {deb['name']} {deb['version']}, "
                               f"from source package {deb['source']} {deb['source_version']}",
                       externalRefs=[purl(deb["name"], deb["version"], deb["arch"])])

    # The .deb: VarnelHash with the C++ runtime linked in; libssl3 and the
    # others it names are installed beside it.
    for arch, build in (("amd64", builds["release"]), ("arm64", builds["arm64"])):
        deb_file = contents.one(files, "deb", arch)
        name = deb_file.path
        path = os.path.join(folder, name)
        fields = dict(line.split(": ", 1) for line in
                      run("dpkg-deb", "-f", path, "Package", "Version", "Architecture", "Depends").split("\n"))
        if fields["Version"] != v or fields["Architecture"] != arch:
            fail(f"{name} says version {fields['Version']}, architecture {fields['Architecture']}")
        runtime = runtime_package(build, "libstdc++")
        runtime_id = debian_component(f"SPDXRef-gcc-runtime-{arch}", f"GCC runtime (libstdc++, libgcc) for {arch}",
                                      runtime, gcc_runtime_licence(runtime["name"]))
        deb = release_file(f"SPDXRef-deb-{arch}", deb_file, f"{licence} AND {gcc_runtime_licence(runtime['name'])}",
                           primaryPackagePurpose=purpose(deb_file))
        relate(deb, "GENERATED_FROM", source)
        relate(deb, "CONTAINS", runtime_id)
        for dep in fields["Depends"].split(","):
            dep = dep.strip()
            dep_name = re.match(r"[a-z0-9][a-z0-9+.-]*", dep).group(0)
            dep_id = f"SPDXRef-dep-{arch}-{dep_name.replace('+', '-')}"
            # (the version built against: the one installed for that architecture)
            dep_version = run("dpkg-query", "-W", "-f=${Version}", f"{dep_name}:{arch}")
            package(dep_id, dep_name, dep_version, "NOASSERTION", debian_supplier, primaryPackagePurpose="LIBRARY",
                    comment=f"{name} depends on {dep}: installed beside it, not part of it; "
                            f"built against {dep_name}:{arch} {dep_version}",
                    externalRefs=[purl(dep_name, dep_version, arch)])
            relate(deb, "DEPENDS_ON", dep_id)

    # The Windows packages: the program with the MinGW-w64 and GCC runtime
    # parts linked in, and libcrypto's DLL beside it.
    zip_file, msi_file = contents.one(files, "zip", "x64"), contents.one(files, "msi", "x64")
    zip_name, msi_name = zip_file.path, msi_file.path
    with zipfile.ZipFile(os.path.join(folder, zip_name)) as z:
        members = z.namelist()
        dlls = [m for m in members if re.fullmatch(r"(.*/)?libcrypto-[^/]*\.dll", m)]
        exes = [m for m in members if m.endswith("VarnelSha512.exe")]
        if len(dlls) != 1 or len(exes) != 1:
            fail(f"{zip_name} should hold one libcrypto DLL and one VarnelSha512.exe: {members}")
        dll_data, exe_data = z.read(dlls[0]), z.read(exes[0])
        openssl_version = product_version(dll_data)
        exe_version = product_version(exe_data)
    # The MSI packs the files staged for it; they must be the zip's.
    for member, data in ((dlls[0], dll_data), (exes[0], exe_data)):
        with open(os.path.join(os.path.dirname(builds["windows"][0]), "msi", os.path.basename(member)), "rb") as f:
            if f.read() != data:
                fail(f"{os.path.basename(member)} in {zip_name} is not the one staged for {msi_name}")
    if exe_version != v:
        fail(f"VarnelSha512.exe says version {exe_version}, not {v}")
    windows = builds["windows"]
    recorded_version = known(windows, "libcrypto.upstream_version")
    if recorded_version != openssl_version:
        fail(f"the DLL says OpenSSL {openssl_version}; the record of its build says {recorded_version}")
    openssl_source = known(windows, "libcrypto.debian_source_version")
    openssl_suite = known(windows, "libcrypto.source_suite")
    # How it was built, as the record gives it, in the words of the
    # BUILDINFO that ships beside it
    libcrypto = known(windows, "libcrypto")
    how = [f"Configured: {known(windows, 'libcrypto.configure_target')} "
           f"{' '.join(known(windows, 'libcrypto.configure_options'))}",
           f"OPENSSLDIR: {known(windows, 'libcrypto.openssldir')}; prefix: {known(windows, 'libcrypto.prefix')}"]
    if libcrypto.get("tarball") and libcrypto.get("tarball_sha256"):
        how.append(f"Source SHA-256: {libcrypto['tarball_sha256']} {libcrypto['tarball']}")
    how.append(f"Rebuilt by: {known(windows, 'libcrypto.rebuild_command')}")
    with open(os.path.join(known(windows, "libcrypto.folder"), "share", "LICENSE.txt"), encoding="utf-8") as f:
        openssl_licence_text = f.read()
    if "Apache License" not in openssl_licence_text or "Version 2.0" not in openssl_licence_text:
        fail("OpenSSL's licence text is no longer the Apache License 2.0")
    # The DLL, as it ships: OpenSSL's libcrypto, built by the project from
    # Debian's source package. Scanners match it by its CPE and its purls.
    openssl_refs = [
        {"referenceCategory": "SECURITY", "referenceType": "cpe23Type",
         "referenceLocator": f"cpe:2.3:a:openssl:openssl:{openssl_version}:*:*:*:*:*:*:*"},
        {"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
         "referenceLocator": f"pkg:generic/openssl@{openssl_version}"},
        {"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
         "referenceLocator": f"pkg:deb/debian/openssl@{openssl_source}?arch=source&distro={openssl_suite}"}]
    openssl = package("SPDXRef-openssl", "OpenSSL libcrypto", openssl_version, "Apache-2.0", openssl_supplier,
                      primaryPackagePurpose="LIBRARY", packageFileName=os.path.basename(dlls[0]),
                      checksums=checksums(dll_data),
                      sourceInfo=f"built from Debian source package openssl {openssl_source} "
                                 f"({'; '.join(how)})",
                      comment=f"The SHA-256 of the upstream source tarball it was built from: "
                              f"{openssl_tarball_sha256}",
                      externalRefs=openssl_refs)
    openssl_source_id = package(
        "SPDXRef-openssl-source", openssl_tarball, openssl_version, "Apache-2.0", openssl_supplier,
        primaryPackagePurpose="SOURCE", packageFileName=openssl_tarball,
        checksums=[{"algorithm": "SHA256", "checksumValue": openssl_tarball_sha256}],
        comment=f"The upstream tarball of Debian source package openssl {openssl_source}",
        externalRefs=openssl_refs[:2])
    relate(openssl, "GENERATED_FROM", openssl_source_id)

    mingw = runtime_package(windows, "mingw-w64-crt")
    mingw_id = debian_component("SPDXRef-mingw-w64-runtime", "MinGW-w64 runtime", mingw,
                                dep5_licence(mingw["name"], ("mingw-w64-crt/",), extracted))
    gcc = runtime_package(windows, "libstdc++")
    gcc_id = debian_component("SPDXRef-gcc-runtime-windows", "GCC runtime (libstdc++, libgcc) for Windows x64",
                              gcc, gcc_runtime_licence(gcc["name"]))
    runtime_licences = [p["licenseDeclared"] for p in packages if p["SPDXID"] in (mingw_id, gcc_id)]
    # (no location of its own: it comes in the zip and the MSI)
    exe = package("SPDXRef-exe", "VarnelSha512.exe", v, " AND ".join(dict.fromkeys([licence] + runtime_licences)),
                  project_supplier, primaryPackagePurpose="APPLICATION",
                  packageFileName="VarnelSha512.exe", checksums=checksums(exe_data))
    relate(exe, "GENERATED_FROM", source)
    relate(exe, "DEPENDS_ON", openssl)
    for part in (mingw_id, gcc_id):
        relate(exe, "CONTAINS", part)
    contents_licence = " AND ".join(dict.fromkeys([licence, "Apache-2.0"] + runtime_licences))
    for spdx_id, file in (("SPDXRef-zip", zip_file), ("SPDXRef-msi", msi_file)):
        release_file(spdx_id, file, contents_licence, primaryPackagePurpose=purpose(file))
        relate(spdx_id, "GENERATED_FROM", source)
        for part in (exe, openssl):
            relate(spdx_id, "CONTAINS", part)

    # >>> package managers: the APT repository and the winget and Scoop
    # manifests, when the release has them (release/apt.bash, -manifests):
    # each folder's files by name.
    tops = ("apt", "winget", "scoop")
    managed = [f for f in files if f.path.split("/")[0] in tops]
    for file in sorted(managed, key=lambda f: (tops.index(f.path.split("/")[0]), f.path)):
        name = file.path
        spdx_id = "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)
        if file.kind == "apt deb":
            release_file(spdx_id, file, packages_by_id[f"SPDXRef-deb-{file.arch}"]["licenseDeclared"],
                         primaryPackagePurpose=purpose(file),
                         comment=f"{contents.one(files, 'deb', file.arch).path} in the APT repository")
            relate(spdx_id, "COPY_OF", f"SPDXRef-deb-{file.arch}")
            continue
        release_file(spdx_id, file, "NOASSERTION", primaryPackagePurpose=purpose(file))
        if file.kind.startswith("apt "):
            # an architecture's index describes that architecture's
            # package; the rest of the repository, every one
            for arch in (file.arch,) if file.arch else contents.DEB_ARCHITECTURES:
                relate(spdx_id, "METAFILE_OF", f"SPDXRef-deb-{arch}")
        else:
            relate(spdx_id, "METAFILE_OF", "SPDXRef-msi" if file.kind == "winget manifest" else "SPDXRef-zip")
    # <<< package managers
    # The rest of the release but this document: the key, VERIFY.txt, and
    # those made after it, which hold or sign its sums (so without sums here).
    described = ("source tarball", "licence", "deb", "zip", "msi", "spdx")
    rest = [f for f in files if f.path.split("/")[0] not in tops and f.kind not in described]
    made_after = {f.kind for f in files[[f.kind for f in files].index("spdx") + 1:]}
    for file in contents.ordered(rest):
        release_file("SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", file.path), file, "NOASSERTION",
                     made=file.kind not in made_after, primaryPackagePurpose=purpose(file))

    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"varnelhash-{v}",
        "creationInfo": {"created": created,
                         "creators": [project_supplier, f"Tool: varnelhash-release-{v}"],
                         "comment": f"The release of varnelhash {v}, commit {commit}"},
        "packages": packages,
        "relationships": relationships,
    }
    if extracted:
        document["hasExtractedLicensingInfos"] = [extracted[k] for k in sorted(extracted)]
    # Unique to this document, and the same for the same document: a UUID
    # from the SHA-256 of everything else in it (a signed and an unsigned
    # release differ in their files' checksums, so in their namespaces).
    content = json.dumps(document, sort_keys=True, ensure_ascii=False).encode()
    namespace = "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_OID, hashlib.sha256(content).hexdigest()))
    document = dict(list(document.items())[:4] + [("documentNamespace", namespace)] + list(document.items())[4:])
    contents.write_json(output, document)
