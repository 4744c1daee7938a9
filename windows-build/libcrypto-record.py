#!/usr/bin/python3
"""windows-build/libcrypto.bash's record of its build (build.json); an empty
TARBALL or SHA256 is unknown (null).

  libcrypto-record.py FILE RECIPE UPSTREAM SOURCE SUITE SERIES TARGET
                      OPENSSLDIR PREFIX TARBALL SHA256 REBUILD OPTION...
"""
import json
import sys

(out, recipe, upstream, source, suite, series, target, openssldir, prefix, tarball, sha256, rebuild,
 *options) = sys.argv[1:]
record = {"recipe": int(recipe), "upstream_version": upstream, "debian_source_version": source,
          "source_suite": suite, "series": series, "configure_target": target, "configure_options": options,
          "openssldir": openssldir, "prefix": prefix, "tarball": tarball or None, "tarball_sha256": sha256 or None,
          "rebuild_command": rebuild}
with open(out, "w", encoding="utf-8") as f:
    json.dump(record, f, indent=2, ensure_ascii=False)
    f.write("\n")
