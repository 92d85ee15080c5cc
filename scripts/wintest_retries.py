#!/usr/bin/env python3
"""Says which tests of a Wine suite needed another run, and why.

Reads the JUnit files of ctest's rounds (round 1 the whole suite, each later round the tests
that failed in the one before) in order. A failed run with no output at all is Wine failing
to start the program: another run is what it needs. A failed run with output is the test's
own failure: passing later does not make it sound, so the stage fails.

Usage: wintest_retries.py ROUND1.xml [ROUND2.xml ...]
Exit: 0 when every retried test failed only for want of a start, 1 otherwise (a test that
failed with output, or still fails in the last round).
"""
import sys
import xml.etree.ElementTree as ET


def runs(path):
    """(name, failed, output) of every test case in one round's file."""
    for case in ET.parse(path).getroot().iter("testcase"):
        failed = case.get("status") == "fail" or case.find("failure") is not None
        out = case.find("system-out")
        yield case.get("name", "?"), failed, (out.text or "") if out is not None else ""


def failure_lines(output, n=3):
    """The first lines that say what failed, for the stage's log."""
    keep = [l for l in output.splitlines() if "Failure" in l or "FAILED" in l or "rror" in l]
    return "; ".join(l.strip() for l in (keep or output.strip().splitlines()[-n:])[:n])


def main(paths):
    history = {}  # name -> [(round, failed, output)]
    for round_no, path in enumerate(paths, 1):
        for name, failed, output in runs(path):
            history.setdefault(name, []).append((round_no, failed, output))
    retried = {n: h for n, h in history.items() if any(f for _, f, _ in h)}
    ok = True
    if not retried:
        print("wintest: tests that needed another run: none")
        return 0
    print("wintest: tests that needed another run:")
    for name in sorted(retried):
        parts = []
        for round_no, failed, output in retried[name]:
            if not failed:
                parts.append(f"passed on run {round_no}")
            elif not output.strip():
                parts.append(f"run {round_no} gave no output (the program never started)")
            else:
                ok = False
                parts.append(f"run {round_no} FAILED with output ({failure_lines(output)})")
        if retried[name][-1][1]:
            ok = False
            parts.append("still failing")
        print(f"  {name}: " + ", ".join(parts))
    if not ok:
        print("wintest: a test failed for a reason other than a program that never started")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
