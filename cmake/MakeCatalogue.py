#!/usr/bin/env python3
"""Writes the cli's catalogue: a C++ table of (context, source) -> translation, sorted as strcmp
orders UTF-8 bytes, from the committed Qt Linguist file. The cli links no Qt, so it cannot read
the .qm files; it gets the same messages as the window, compiled in.

Usage: MakeCatalogue.py IN.ts OUT.cpp"""
import sys
import xml.etree.ElementTree as ET


def literal(text):
    out = []
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\' or byte < 0x20 or byte == 0x7F:
            out.append("\\%03o" % byte)  # octal: never runs on into the next character
        elif c == "?":
            out.append("\\?")  # no trigraphs
        else:
            out.append(c if byte < 0x80 else "\\%03o" % byte)
    return '"' + "".join(out) + '"'


def messages(path):
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name") or ""
        for message in context.iter("message"):
            translation = message.find("translation")
            # Plural forms need a count, which kp::Translate has not: those are the window's.
            if translation is None or message.get("numerus") == "yes":
                continue
            if translation.get("type") in ("vanished", "obsolete", "unfinished"):
                continue
            if not translation.text:
                continue
            yield name, message.findtext("source") or "", translation.text


def main():
    source, target = sys.argv[1], sys.argv[2]
    rows = sorted(set(messages(source)), key=lambda r: (r[0].encode(), r[1].encode()))
    lines = [
        "// Generated from %s by cmake/MakeCatalogue.py: do not edit." % source.split("/")[-1],
        '#include "cli/CliCatalogue.h"',
        "",
        "namespace kp {",
        "",
        "const CliCatalogueEntry kCliCatalogue[] = {",
    ]
    lines += ["    {%s, %s, %s}," % tuple(literal(t) for t in row) for row in rows]
    if not rows:
        lines.append('    {"", "", ""},')
    lines += [
        "};",
        "const size_t kCliCatalogueSize = %d;" % len(rows),
        "",
        "} // namespace kp",
        "",
    ]
    with open(target, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main()
