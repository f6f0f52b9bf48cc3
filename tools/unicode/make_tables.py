#!/usr/bin/python3
"""Writes src/platform/unicode_tables.cpp: the width of characters on a
terminal and the canonical compositions, from Python's Unicode database.

Run it again (/usr/bin/python3 tools/unicode/make_tables.py > src/platform/unicode_tables.cpp)
when the Unicode version of the terminals in use moves on."""
import sys
import unicodedata


def ranges(test):
    out, start = [], None
    for code in range(0x110000):
        if test(code):
            if start is None:
                start = code
        elif start is not None:
            out.append((start, code - 1))
            start = None
    if start is not None:
        out.append((start, 0x10FFFF))
    return out


def is_wide(code):
    return unicodedata.east_asian_width(chr(code)) in ("W", "F")


def is_zero_width(code):
    if code == 0x00AD:  # the soft hyphen is shown
        return False
    return unicodedata.category(chr(code)) in ("Mn", "Me", "Cf") or 0x1160 <= code <= 0x11FF


def compositions():
    pairs = []
    for code in range(0x110000):
        decomposition = unicodedata.decomposition(chr(code))
        if not decomposition or decomposition.startswith("<"):
            continue
        parts = [int(p, 16) for p in decomposition.split()]
        if len(parts) != 2:
            continue
        if unicodedata.normalize("NFC", chr(parts[0]) + chr(parts[1])) != chr(code):
            continue  # excluded from composition
        pairs.append((parts[0], parts[1], code))
    return sorted(pairs)


def main():
    out = sys.stdout
    out.write("// Made by tools/unicode/make_tables.py from Unicode %s; do not edit.\n"
              % unicodedata.unidata_version)
    out.write('#include "platform/unicode_tables.h"\n\nnamespace tarnwick {\n\n')
    for name, test in (("kWideRanges", is_wide), ("kZeroWidthRanges", is_zero_width)):
        found = ranges(test)
        out.write("const CodeRange %s[] = {\n" % name)
        for first, last in found:
            out.write("    {0x%X, 0x%X},\n" % (first, last))
        out.write("};\nconst std::size_t %sCount = %d;\n\n" % (name, len(found)))
    pairs = compositions()
    out.write("const Composition kCompositions[] = {\n")
    for base, mark, composed in pairs:
        out.write("    {0x%X, 0x%X, 0x%X},\n" % (base, mark, composed))
    out.write("};\nconst std::size_t kCompositionsCount = %d;\n\n}  // namespace tarnwick\n"
              % len(pairs))


main()
