#!/usr/bin/env python3
"""Writes the HTML import's table of named character references.

The names come from the HTML standard's list as Python's standard library
keeps it (html.entities.html5), so the table follows the standard without
being typed. Each row: the name without "&" and ";", whether the name is
also recognised without its semicolon (the legacy names), and its
characters as UTF-16 units. Rows are sorted by name for a binary search.
"""
import html.entities
import sys


def units(text):
    out = []
    for ch in text:
        code = ord(ch)
        if code > 0xFFFF:
            code -= 0x10000
            out += [0xD800 + (code >> 10), 0xDC00 + (code & 0x3FF)]
        else:
            out.append(code)
    return out


def main(path):
    table = html.entities.html5
    names = sorted({key.rstrip(";") for key in table})
    lines = [
        "// Generated at build time by MakeHtmlEntities.py from the HTML",
        "// standard's named character references (Python's html.entities).",
        "// Do not edit.",
    ]
    for name in names:
        value = table.get(name + ";", table.get(name))
        bare = "true" if name in table else "false"
        literal = "".join("\\x%04X" % unit for unit in units(value))
        lines.append('{u"%s", %s, u"%s"},' % (name, bare, literal))
    with open(path, "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
