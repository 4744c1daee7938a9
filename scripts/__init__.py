"""The Python readers the tooling and its checks share (build records,
msiinfo tables, PE versions, source indexes), imported by name from the
project's root (scripts.build_record); some run as programs too."""
