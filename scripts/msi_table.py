"""Reads a table of a Windows Installer package as `msiinfo export` prints
it: the column names, their types, the table's name and key, then a line per
row, fields split by tabs. Imported by name; for a script, one field:

  msiinfo export PACKAGE TABLE | msi_table.py COLUMN KEY_COLUMN=KEY
      the COLUMN of the one row whose KEY_COLUMN is KEY (status 1: none)
"""
import sys


def parse(text):
    """(column names, rows as {column: value}); ValueError for text that is
    no table."""
    lines = text.replace("\r\n", "\n").split("\n")
    if len(lines) < 3:
        raise ValueError("no table: fewer than three lines")
    columns = lines[0].split("\t")
    rows = []
    for line in lines[3:]:
        if line == "":
            continue
        fields = line.split("\t")
        if len(fields) != len(columns):
            raise ValueError(f"a row of {len(fields)} fields for {len(columns)} columns: {line!r}")
        rows.append(dict(zip(columns, fields)))
    return columns, rows


def main(column, where):
    key_column, key = where.split("=", 1)
    found = [row[column] for row in parse(sys.stdin.read())[1] if row[key_column] == key]
    if len(found) != 1:
        sys.exit(f"msi_table: {len(found)} rows whose {key_column} is {key}")
    print(found[0])


if __name__ == "__main__":
    main(*sys.argv[1:])
