"""Reads a build's record of its facts: a build folder's build-info.json
(CMake writes it at configure time) or a JSON record named by its path (the
libcrypto cache's build.json). For lib.bash's facts it prints every field,
once, as NAME NUL VALUE NUL: a nested field's keys joined by dots
(runtime.parts.libstdc++.package), null (unknown) as empty, a list or an
object as one line of JSON.

  build_record.py BUILD_DIR|FILE.json
"""
import json
import os
import sys


class Unreadable(Exception):
    """The record cannot be read: its path and why."""

    def __init__(self, path, reason):
        super().__init__(f"{path}: {reason}")
        self.path, self.reason = path, reason


def read(where):
    """(path, the record's value) of a build folder or a record's file."""
    path = os.path.join(where, "build-info.json") if os.path.isdir(where) else where
    try:
        with open(path, encoding="utf-8") as f:
            return path, json.load(f)
    except OSError as error:
        raise Unreadable(path, error.strerror) from None
    except ValueError as error:
        raise Unreadable(path, f"not JSON ({error})") from None


def field(value, name):
    """The field NAME of a record's value; KeyError, with the key missing,
    when it has none."""
    for key in name.split("."):
        if not isinstance(value, dict) or key not in value:
            raise KeyError(key)
        value = value[key]
    return value


def known(record, name):
    """The field NAME of a record as read() gives it, which must be known:
    Unreadable when it is missing or null."""
    try:
        value = field(record[1], name)
    except KeyError:
        value = None
    if value is None:
        raise Unreadable(record[0], f"it gives no {name}")
    return value


def as_text(value):
    if value is None:
        return ""
    return value if isinstance(value, str) else json.dumps(value, ensure_ascii=False)


def fields(value, prefix=""):
    for key, inner in value.items():
        yield prefix + key, as_text(inner)
        if isinstance(inner, dict):
            yield from fields(inner, f"{prefix}{key}.")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        record = read(sys.argv[1])[1]
    except Unreadable as error:
        sys.exit(f"build-info: cannot read '{error.path}': {error.reason}")
    sys.stdout.write("".join(f"{name}\0{text}\0" for name, text in fields(record)))
