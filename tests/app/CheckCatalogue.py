#!/usr/bin/env python3
"""The built catalogue holds every message of the committed .ts with its finished English.

Qt 6.4's qt_add_translations empties every translation when it runs lupdate without sources;
this reads the built .qm back (lconvert) and compares it message by message.

Usage: CheckCatalogue.py LCONVERT FILE.ts FILE.qm"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def read(path):
    """(context, source) -> tuple of translations, of the messages a build compiles."""
    found = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name") or ""
        for message in context.iter("message"):
            translation = message.find("translation")
            if translation is None or translation.get("type") in ("vanished", "obsolete"):
                continue
            if message.get("numerus") == "yes":
                forms = tuple(f.text or "" for f in translation.iter("numerusform"))
            else:
                forms = (translation.text or "",)
            finished = translation.get("type") != "unfinished" and all(f.strip() for f in forms)
            found[(name, message.findtext("source") or "")] = forms if finished else None
    return found


def main():
    lconvert, ts, qm = sys.argv[1:4]
    committed = read(ts)
    problems = []
    if not committed:
        problems.append("%s holds no message" % ts)
    for (context, source), forms in sorted(committed.items()):
        if forms is None:
            problems.append("no finished English in %s: %s / %s" % (ts, context, source))
    with tempfile.TemporaryDirectory() as folder:
        back = os.path.join(folder, "back.ts")
        subprocess.run([lconvert, "-i", qm, "-o", back], check=True)
        built = read(back)
    for key, forms in sorted(committed.items()):
        if forms is not None and built.get(key) != forms:
            problems.append("%s lacks %s / %s (has %r, wants %r)"
                            % (qm, key[0], key[1], built.get(key), forms))
    for line in problems:
        print(line)
    print("%d messages in %s, %d in %s" % (len(committed), ts, len(built), qm))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
