#!/usr/bin/python3
"""Writes src/platform/unicode_tables.cpp: the width of characters on a
terminal, the canonical compositions and the simple case folding, from
Python's Unicode database.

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


def simple_fold(code):
    """The one character a character folds to when case is ignored: its full
    case folding when that is one character (so final sigma folds to sigma),
    else its lower case when that is one character (capital sharp s folds to
    sharp s), else itself (sharp s stays, as simple case folding keeps it)."""
    ch = chr(code)
    for folded in (ch.casefold(), ch.lower()):
        if len(folded) == 1:
            return ord(folded)
    return code


def fold_ranges():
    """Runs of characters that fold by the same distance, every character or
    every second one (the upper and lower case pairs of Latin Extended)."""
    folds = [(code, simple_fold(code) - code) for code in range(0x110000)
             if simple_fold(code) != code]
    runs = []
    for code, delta in folds:
        if runs:
            first, last, run_delta, stride = runs[-1]
            if run_delta == delta:
                if stride == 0 and code - last in (1, 2):
                    runs[-1] = [first, code, delta, code - last]
                    continue
                if stride != 0 and code - last == stride:
                    runs[-1][1] = code
                    continue
        runs.append([code, code, delta, 0])
    return [(first, last, delta, stride or 1) for first, last, delta, stride in runs]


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
    out.write("};\nconst std::size_t kCompositionsCount = %d;\n\n" % len(pairs))
    runs = fold_ranges()
    out.write("const CaseFoldRun kCaseFoldRuns[] = {\n")
    for first, last, delta, stride in runs:
        out.write("    {0x%X, 0x%X, %d, %d},\n" % (first, last, delta, stride))
    out.write("};\nconst std::size_t kCaseFoldRunsCount = %d;\n\n}  // namespace tarnwick\n"
              % len(runs))


main()
