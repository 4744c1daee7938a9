"""Reads a build's record of its facts: a build folder's build-info.json
(CMake writes it at configure time) or a JSON record named by its path (the
libcrypto cache's build.json). scripts/build-info.py prints one field of it
for the bash scripts; the Python ones import this."""
import json
import os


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
