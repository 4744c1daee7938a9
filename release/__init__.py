"""What makes a release, imported by name from the project's root
(release.contents, release.sbom, ...); `python3 -m release make` runs it."""
