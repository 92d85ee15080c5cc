#!/usr/bin/env python3
"""Fails on a Chinese string literal in src/ that the catalogue cannot see: every text the
operator reads is a source text of the catalogue, marked where it is written (tr(),
QCoreApplication::translate, QT_TRANSLATE_NOOP, QT_TR_NOOP, KP_TR_NOOP, KP_TR_N_NOOP). Comments may say
what they like.

Usage: CheckCatalogueLiterals.py SOURCE_DIR | --self-test FIXTURE"""
import os
import re
import sys

# Not operator texts: they stay as they are in every language.
KEPT = {
    # The dialog template's font family, as Windows names it.
    "src/dialogs/DialogUnits.cpp",
}

CJK = re.compile("[\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\uff00-\uffef]")
# A literal, a character literal, a comment - in the order they start.
TOKEN = re.compile(r'u8R"\(.*?\)"|R"\(.*?\)"|(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"|'
                   r"'(?:[^'\\\n]|\\.)*'|//[^\n]*|/\*.*?\*/", re.S)
# What comes right before a marked text: the call and, for the two-argument forms, its context.
STRING = r'"(?:[^"\\\n]|\\.)*"'
MARKED = re.compile(r"(?:\btr|\bQT_TR_NOOP)\(\s*$|"
                    r"(?:\btranslate|\bQT_TRANSLATE_NOOP|\bKP_TR_NOOP|\bKP_TR_N_NOOP)\(\s*" + STRING + r"\s*,\s*$")


def unmarked(text):
    """(line, literal) of each Chinese literal outside a marking call."""
    found = []
    tail = ""  # the last stretch of code before the token, comments blanked, literals kept
    last_end = 0
    previous_marked = False
    previous_end = -1
    for m in TOKEN.finditer(text):
        token = m.group(0)
        before = (tail + text[last_end:m.start()])[-400:]
        last_end = m.end()
        if token.startswith("//") or token.startswith("/*"):
            tail = before + " "
            continue
        tail = before + token
        if token.startswith("'"):
            continue
        # "a" "b": a literal continued from the one before it shares its marking.
        continued = previous_end >= 0 and text[previous_end:m.start()].strip() == ""
        marked = (continued and previous_marked) or bool(MARKED.search(before))
        if CJK.search(token) and not marked:
            found.append((text.count("\n", 0, m.start()) + 1, token))
        previous_marked, previous_end = marked, m.end()
    return found


def self_test(fixture):
    """The fixture's lines ending in "// unmarked" are the ones to be found, and only those."""
    with open(fixture, encoding="utf-8") as source:
        text = source.read()
    wanted = [i + 1 for i, line in enumerate(text.split("\n")) if line.endswith("// unmarked")]
    got = [line for line, _ in unmarked(text)]
    if got != wanted or not wanted:
        print("found Chinese text outside the catalogue on lines %s, expected %s" % (got, wanted))
        return 1
    return 0


def main():
    if sys.argv[1] == "--self-test":
        return self_test(sys.argv[2])
    root = sys.argv[1]
    problems = []
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".in")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if relative in KEPT:
                continue
            with open(path, encoding="utf-8") as source:
                for line, literal in unmarked(source.read()):
                    problems.append("%s:%d: Chinese text outside the catalogue: %s"
                                    % (relative, line, literal))
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
