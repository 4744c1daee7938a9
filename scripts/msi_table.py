"""Reads a table of a Windows Installer package as `msiinfo export` prints
it: the column names, their types, the table's name and key, then a line per
row, fields split by tabs."""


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
