#!/usr/bin/env python3
"""Writes the cli's catalogue: a C++ table of (context, source) -> translation, and one of
(context, source) -> (singular, plural) for the messages whose words follow a count, both sorted
as strcmp orders UTF-8 bytes, from the committed Qt Linguist file. The cli links no Qt, so it
cannot read the .qm files; it gets the same messages as the window, compiled in.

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


# English has two forms, as Qt counts them: one for 1, the other for every other n.
ENGLISH_FORMS = 2


def messages(path, numerus):
    """(context, source, translation...) of the finished messages: one translation each, or,
    with numerus, the plural messages' forms."""
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name") or ""
        for message in context.iter("message"):
            translation = message.find("translation")
            if translation is None or (message.get("numerus") == "yes") != numerus:
                continue
            if translation.get("type") in ("vanished", "obsolete", "unfinished"):
                continue
            source = message.findtext("source") or ""
            if not numerus:
                if translation.text:
                    yield name, source, translation.text
                continue
            forms = [f.text or "" for f in translation.iter("numerusform")]
            if not all(forms):
                continue
            if len(forms) != ENGLISH_FORMS:
                sys.exit("%s: %s / %s has %d plural forms, English has %d"
                         % (path, name, source, len(forms), ENGLISH_FORMS))
            yield (name, source, *forms)


def table(rows, kind, name, empty):
    lines = ["const %s %s[] = {" % (kind, name)]
    lines += ["    {%s}," % ", ".join(literal(t) for t in row) for row in rows]
    if not rows:
        lines.append("    {%s}," % empty)
    lines += ["};", "const size_t %sSize = %d;" % (name, len(rows)), ""]
    return lines


def ordered(rows):
    return sorted(set(rows), key=lambda r: (r[0].encode(), r[1].encode()))


def main():
    source, target = sys.argv[1], sys.argv[2]
    lines = [
        "// Generated from %s by cmake/MakeCatalogue.py: do not edit." % source.split("/")[-1],
        '#include "cli/CliCatalogue.h"',
        "",
        "namespace kp {",
        "",
    ]
    lines += table(ordered(messages(source, False)), "CliCatalogueEntry", "kCliCatalogue",
                   '"", "", ""')
    lines += table(ordered(messages(source, True)), "CliPluralEntry", "kCliPluralCatalogue",
                   '"", "", "", ""')
    lines += ["} // namespace kp", ""]
    with open(target, "w", encoding="utf-8", newline="\n") as out:
        out.write("\n".join(lines))


if __name__ == "__main__":
    main()
