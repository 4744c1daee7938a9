"""Reads a build's record of its facts: a build folder's build-info.json
(CMake writes it at configure time) or a JSON record named by its path (the
libcrypto cache's build.json). The Python scripts import it; for the bash
ones (lib.bash's fact and facts) it prints the record, once:

  build_record.py BUILD_DIR|FILE.json   every field: NAME, NUL, VALUE, NUL

A field's NAME is its key, or keys joined by dots for a nested one
(runtime.parts.libstdc++.package). A string is printed as it is, a number
as written, null (unknown) as empty, a list or an object as one line of
JSON. Status 1, with one line on stderr, when the record is missing or
unreadable."""
import json
import os
import sys


class Unreadable(Exception):
    """The record cannot be read: its path and why."""

    def __init__(self, path, reason):
        super().__init__(f"{path}: {reason}")
        self.path, self.reason = path, reason


def path_of(where):
    """The record of a build folder, or the file named."""
    return os.path.join(where, "build-info.json") if os.path.isdir(where) else where


def read(where):
    """(path, the record's value) of a build folder or a record's file."""
    path = path_of(where)
    try:
        with open(path, encoding="utf-8") as f:
            return path, json.load(f)
    except OSError as error:
        raise Unreadable(path, error.strerror) from None
    except ValueError as error:
        raise Unreadable(path, f"not JSON ({error})") from None


def field(value, name):
    """The field NAME (keys joined by dots for a nested one) of a record's
    value; KeyError, with the key missing, when it has none."""
    for key in name.split("."):
        if not isinstance(value, dict) or key not in value:
            raise KeyError(key)
        value = value[key]
    return value


def known(record, name):
    """The field NAME of a record as read() gives it, (path, value), that
    must be known: Unreadable when it is missing or null."""
    path, value = record
    try:
        value = field(value, name)
    except KeyError:
        value = None
    if value is None:
        raise Unreadable(path, f"it gives no {name}")
    return value


def as_text(value):
    if value is None:
        return ""
    return value if isinstance(value, str) else json.dumps(value, ensure_ascii=False)


def fields(value, prefix=""):
    """(name, value) of every field, the nested ones too."""
    for key, inner in value.items():
        yield prefix + key, inner
        if isinstance(inner, dict):
            yield from fields(inner, f"{prefix}{key}.")


def main(argv):
    if len(argv) != 1:
        sys.exit("usage: build_record.py BUILD_DIR|FILE.json")
    try:
        value = read(argv[0])[1]
    except Unreadable as error:
        sys.exit(f"build-info: cannot read '{error.path}': {error.reason}")
    sys.stdout.write("".join(f"{name}\0{as_text(inner)}\0" for name, inner in fields(value)))


if __name__ == "__main__":
    main(sys.argv[1:])
