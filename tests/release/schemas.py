"""The release's winget and Scoop manifests against the JSON schemas their
package managers publish (draft-07, read with python3-jsonschema's
Draft7Validator). The schemas are third-party data carried in the project,
byte for byte, in the folder schemas/ beside this file (its README names
their sources and licences). manifests.py uses it; schemas_test.py holds it
on planted manifests.

  - every $ref is resolved from these files alone: nothing is fetched;
  - winget's schemas leave an object open to fields they do not name; read
    here, an object with named fields takes no others, so a manifest holds
    only what manifest version 1.10.0 names;
  - the formats checked are those Python itself can (date, regex), the same
    whatever else is installed;
  - a schema missing from that folder is a fault, never a skip.

  schemas.py KIND=FILE...   KIND: version, installer, defaultLocale or locale
                            (winget's, YAML), scoop (JSON)
It exits 0 when each file is what its schema allows, 1 with a line for each
fault naming the file and the field (or the schema that cannot be read).
"""
import json
import os
import sys

import jsonschema
import yaml

# (beside this file, wherever the tree is: a clone, a source tarball)
FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "schemas")

# Each manifest kind's schema, by its file in the schemas' folder.
FILES = {
    "version": "winget-1.10.0/manifest.version.1.10.0.json",
    "installer": "winget-1.10.0/manifest.installer.1.10.0.json",
    "defaultLocale": "winget-1.10.0/manifest.defaultLocale.1.10.0.json",
    "locale": "winget-1.10.0/manifest.locale.1.10.0.json",
    "scoop": "scoop/schema.json",
}
WINGET = ("version", "installer", "defaultLocale", "locale")
FORMATS = jsonschema.FormatChecker(formats=("date", "regex"))


def absent():
    """The schemas' files that are not in FOLDER."""
    return [name for name in FILES.values() if not os.path.isfile(os.path.join(FOLDER, name))]


def closed(schema):
    """The schema with each object that names its fields limited to them."""
    if isinstance(schema, list):
        return [closed(item) for item in schema]
    if not isinstance(schema, dict):
        return schema
    result = {key: closed(value) for key, value in schema.items()}
    if isinstance(schema.get("properties"), dict) and "additionalProperties" not in schema:
        result["additionalProperties"] = False
    return result


class Unfetched(Exception):
    pass


def refuse_fetch(uri):
    raise Unfetched(f"$ref {uri} is not among the schemas in {FOLDER}, and nothing is fetched")


def validators():
    """Each kind's Draft7Validator, its $refs resolved among these schemas."""
    schemas = {}
    for kind, name in FILES.items():
        with open(os.path.join(FOLDER, name), encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft7Validator.check_schema(schema)
        schemas[kind] = closed(schema) if kind in WINGET else schema
    try:
        # jsonschema 4.18 and later (Debian 13) resolve through a registry,
        # which fetches nothing it is not given.
        import referencing
        import referencing.jsonschema
    except ImportError:
        # Earlier (Debian 12): a resolver whose every scheme of address
        # refuses to fetch, with the schemas in its store.
        store = {s["$id"].rstrip("#"): s for s in schemas.values() if "$id" in s}
        handlers = {scheme: refuse_fetch for scheme in ("http", "https", "ftp", "file")}
        return {kind: jsonschema.Draft7Validator(
            schema, format_checker=FORMATS,
            resolver=jsonschema.RefResolver.from_schema(schema, store=store, handlers=handlers))
            for kind, schema in schemas.items()}
    registry = referencing.Registry().with_resources(
        (s["$id"].rstrip("#"), referencing.jsonschema.DRAFT7.create_resource(s)) for s in schemas.values() if "$id" in s)
    return {kind: jsonschema.Draft7Validator(schema, format_checker=FORMATS, registry=registry)
            for kind, schema in schemas.items()}


def field(path):
    """The field an error is at, as Installers[0].Architecture."""
    text = ""
    for step in path:
        text += f"[{step}]" if isinstance(step, int) else f".{step}" if text else str(step)
    return text or "(the manifest)"


def faults(validator, name, document):
    """What the schema finds wrong in the document, one line each."""
    try:
        errors = sorted(validator.iter_errors(document), key=lambda e: [str(p) for p in e.absolute_path])
    except Exception as e:  # a $ref that cannot be resolved here, among others
        return [f"{name}: its schema cannot be applied: {e}"]
    found = []
    for error in errors:
        # (of the alternatives a field could match, the one it came closest to)
        best = jsonschema.exceptions.best_match([error])
        found.append(f"{name}: {field(best.absolute_path)}: {best.message}")
    return found


def check(documents):
    """The problems of (kind, name, document) triples, one line each."""
    missing = absent()
    if missing:
        return [f"the published manifest schemas are not all in {FOLDER}: no {', '.join(missing)}"]
    checkers = validators()
    return [line for kind, name, document in documents for line in faults(checkers[kind], name, document)]


def read(kind, path):
    """The manifest as its package manager reads it: YAML for winget, JSON
    for Scoop; the reason instead where it does not parse."""
    with open(path, encoding="utf-8") as f:
        try:
            return (json.load(f) if kind == "scoop" else yaml.safe_load(f)), None
        except (ValueError, yaml.YAMLError) as e:
            return None, f"{os.path.basename(path)}: is not {'JSON' if kind == 'scoop' else 'YAML'}: {e}"


def main():
    documents, problems = [], []
    for argument in sys.argv[1:]:
        kind, _, path = argument.partition("=")
        if kind not in FILES or not path:
            sys.exit(f"schemas.py: {argument} is not KIND=FILE, KIND one of {', '.join(FILES)}")
        document, why = read(kind, path)
        if why:
            problems.append(why)
        else:
            documents.append((kind, os.path.basename(path), document))
    found = check(documents)
    for line in problems + found:
        print("schemas:", line, file=sys.stderr)
    sys.exit(1 if problems + found else 0)


if __name__ == "__main__":
    main()
