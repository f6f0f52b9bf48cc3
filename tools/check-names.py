#!/usr/bin/python3
"""The naming rule for the fields that headers declare (make check).

A field is camelCase. Two kinds keep other names: a field that mirrors a
key of the settings file has the key's own ALL_CAPS name (only in the two
settings records), and a field of the program's state keeps the PascalCase
name the design has always given it (the list below). Private members end
in "_". Prints each field that breaks the rule and exits 1, else 0.
"""
import pathlib
import re
import sys

# The state the design names, and the only PascalCase fields there are.
STATE_NAMES = set("""
AtFileEnd AtMessageEnd CnmIndexTable ConversionMode CurrentKind CurrentLine
CurrentPath DateOrderActive DeleteIndexTempFile DeleteTempFile DeletedCount
DirExtension ExportFile ForwardPrefix IndexPath IsFolderList KeyTable
LastPickedAddress ListColumn ListCount ListCursor ListFile ListTempFile
ListTop MessageFile OrderTable OutputLine PickColumn1 PickColumn2
QuotePrefix ReadLimit ReplyMessageId SaveFileName SavedColumn SavedCursor
SavedKind SavedPath SavedTop SearchText SelectedBodySize SelectedCount
SelectedSize ShowAddresses ShowBodySize ShowRecipients TargetKind
TargetPath WorkFile WorkFile1 WorkFile2 WrapAsked WrapEnabled
""".split())

# The records whose fields are the settings file's keys.
SETTINGS_RECORDS = {"src/platform/settings.h", "tools/gateway/config.h"}

# "  Type name;", "  Type name = value;", "  Type name{...};", "  Type name[4];"
FIELD = re.compile(
    r"^\s+(?:const\s+)?(?:std::[\w:<>, ]+|[\w:]+(?:<[^;()]*>)?)[\s&*]+"
    r"([A-Za-z_]\w*)\s*(?:=[^;]*|\{[^;]*\}|\[[^\]]*\])?;\s*(?://.*)?$")
NOT_FIELDS = ("return", "using", "typedef", "static", "constexpr", "inline", "extern",
              "friend", "struct", "class", "enum", "union", "namespace", "#", "//")


def fields(text):
    for number, line in enumerate(text.splitlines(), 1):
        code = line.split("//")[0]
        if "(" in code or line.strip().startswith(NOT_FIELDS):
            continue
        match = FIELD.match(line)
        if match:
            yield number, match.group(1)


def fault(path, name):
    if name.endswith("_"):
        return None
    if re.fullmatch(r"[A-Z][A-Z0-9_]+", name):
        return None if path in SETTINGS_RECORDS else "ALL_CAPS outside the settings records"
    if name[0].isupper():
        return None if name in STATE_NAMES else "PascalCase but no state name"
    if "_" in name:
        return "snake_case"
    return None


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    faults = []
    headers = sorted(root.glob("src/**/*.h")) + sorted(root.glob("tools/**/*.h"))
    for header in headers:
        path = header.relative_to(root).as_posix()
        for number, name in fields(header.read_text(encoding="utf-8")):
            why = fault(path, name)
            if why:
                faults.append(f"{path}:{number}: {name}: {why}")
    print(f"names: checking the fields of {len(headers)} headers")
    for line in faults:
        print(line)
    if faults:
        print(f"names: {len(faults)} fields break the naming rule (docs/hacking.md, Names)")
        return 1
    print("names: every field follows the naming rule")
    return 0


if __name__ == "__main__":
    sys.exit(main())
