#!/usr/bin/env python3
"""Checks the ATML files of `kelvaneplus-cli atml` for what the IEEE schemas cannot catch.

Usage: atml_check.py RECORDS.json DIR

RECORDS.json is `kelvaneplus-cli units --format json` of the same selection. Every record must
have its file DIR/unit-<unit>.xml and DIR must hold no other file; each file must say what
its record says (serial, part, operator, station, times, outcome, one Test per tested channel
with its value and limits) and be true to itself: a Test passes exactly when its value lies
within its limits (a channel never marked under the FPC test fails inside them), a passed run
has no failed Test, the end is not before the start, the low limit is not above the high one
and comes first (GE, then LE), every ID is an XML name and unique in the file.
Prints one line per fault and exits 1 when there is any.
"""

import json
import os
import re
import sys
import xml.etree.ElementTree as ET

NS = {
    "trc": "urn:IEEE-1636.1:2013:TestResultsCollection",
    "tr": "urn:IEEE-1636.1:2013:TestResults",
    "c": "urn:IEEE-1671:2010:Common",
}
XSI_TYPE = "{http://www.w3.org/2001/XMLSchema-instance}type"
TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
XML_NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_.\-]*$")
OUTCOMES = {
    "PASS": ("Passed", None),
    "FAIL": ("Failed", None),
    "ERROR": ("UserDefined", "Error"),
    "ABORTED": ("Aborted", None),
}

faults = []


def fault(name, text):
    faults.append(f"{name}: {text}")


def integer_datum(name, parent, what):
    datum = parent.find("c:Datum", NS)
    if datum is None or datum.get(XSI_TYPE) != "c:integer":
        fault(name, f"{what} is no integer datum")
        return None
    return int(datum.get("value"))


def check_file(name, path, record):
    root = ET.parse(path).getroot()
    if root.tag != "{%s}TestResultsCollection" % NS["trc"]:
        fault(name, "root is not TestResultsCollection")
        return
    seen = set()
    for element in root.iter():
        if element.tag.endswith("}SystemOperator"):
            continue  # an operator's ID is the operator's name, not an XML id
        i = element.get("ID")
        if i is None:
            continue
        if not XML_NAME.match(i):
            fault(name, f"ID {i!r} is no XML name")
        if i in seen:
            fault(name, f"ID {i} repeats")
        seen.add(i)

    results = root.findall("trc:TestResults", NS)
    if len(results) != 1:
        fault(name, f"{len(results)} TestResults instead of 1")
        return
    tr = results[0]
    if tr.get("uuid") != record["unit"]:
        fault(name, f"uuid {tr.get('uuid')} is not the unit {record['unit']}")
    serial = tr.find("tr:UUT/c:SerialNumber", NS)
    if serial is None or serial.text != record["serial"]:
        fault(name, f"UUT serial {serial.text if serial is not None else None!r}")
    part = tr.find("tr:UUT/c:Definition/c:Identification/c:ModelName", NS)
    if (part.text if part is not None else "") != record["part"]:
        fault(name, "UUT part number differs from the record's")
    operator = tr.find("tr:Personnel/tr:SystemOperator", NS)
    if operator is None or operator.get("name") != (record["operator"] or "unknown"):
        fault(name, "operator differs from the record's")
    station = tr.find("tr:TestStation/c:SerialNumber", NS)
    if station is None or station.text != record["station"]:
        fault(name, "station differs from the record's")

    rs = tr.find("tr:ResultSet", NS)
    start, end = rs.get("startDateTime"), rs.get("endDateTime")
    for t in (start, end):
        if not t or not TIME.match(t):
            fault(name, f"time {t!r} is not UTC with milliseconds")
    if start != record["start"] or end != record["end"]:
        fault(name, "times differ from the record's")
    if start and end and end < start:
        fault(name, "ends before it starts")
    outcome = rs.find("tr:Outcome", NS)
    want = OUTCOMES[record["outcome"]]
    if (outcome.get("value"), outcome.get("qualifier")) != want:
        fault(name, f"run outcome {outcome.get('value')}/{outcome.get('qualifier')} for "
                    f"{record['outcome']}")

    tested = {c["channel"]: c for c in record["channels"] if c["tested"]}
    tests = rs.findall("tr:Test", NS)
    got = {}
    for test in tests:
        m = re.match(r"^CH(\d\d)$", test.get("ID") or "")
        if not m:
            fault(name, f"Test ID {test.get('ID')!r}")
            continue
        got[int(m.group(1))] = test
    if sorted(got) != sorted(tested):
        fault(name, f"Tests for channels {sorted(got)}, tested {sorted(tested)}")
    failed_any = False
    for channel, test in got.items():
        tname = f"{name} CH{channel:02d}"
        result = test.find("tr:TestResult", NS)
        value = integer_datum(tname, result.find("tr:TestData", NS), "value")
        limits = result.findall("tr:TestLimits/tr:Limits/c:LimitPair/c:Limit", NS)
        pair = result.find("tr:TestLimits/tr:Limits/c:LimitPair", NS)
        if pair is None or pair.get("operator") != "AND" or len(limits) != 2:
            fault(tname, "no AND pair of two limits")
            continue
        if [l.get("comparator") for l in limits] != ["GE", "LE"]:
            fault(tname, "limits are not GE then LE")
        low = integer_datum(tname, limits[0], "low limit")
        high = integer_datum(tname, limits[1], "high limit")
        if None in (value, low, high):
            continue
        if low > high:
            fault(tname, f"low limit {low} above the high one {high}")
        inside = low <= value <= high
        o = test.find("tr:Outcome", NS)
        value_attr, qualifier = o.get("value"), o.get("qualifier")
        unmarked = qualifier == "NotMarked"
        if value_attr == "Passed" and not inside:
            fault(tname, f"value {value} outside {low}..{high} marked Passed")
        if value_attr == "Failed" and inside and not unmarked:
            fault(tname, f"value {value} inside {low}..{high} marked Failed")
        if unmarked and channel not in record["never_marked"]:
            fault(tname, "NotMarked but the record marked it")
        if value_attr not in ("Passed", "Failed"):
            fault(tname, f"outcome {value_attr}")
        failed_any = failed_any or value_attr == "Failed"
        c = tested.get(channel)
        if c and (value, low, high) != (c["value"], c["low"], c["high"]):
            fault(tname, "value or limits differ from the record's")
    if outcome.get("value") == "Passed" and (failed_any or not got):
        fault(name, "run marked Passed with a failed test or none")


def main():
    records_path, folder = sys.argv[1], sys.argv[2]
    with open(records_path, encoding="utf-8") as f:
        records = json.load(f)
    names = set(os.listdir(folder))
    for record in records:
        name = f"unit-{record['unit']}.xml"
        if name not in names:
            fault(name, "missing")
            continue
        names.discard(name)
        check_file(name, os.path.join(folder, name), record)
    for extra in sorted(names):
        fault(extra, "a file of no record")
    for line in faults:
        print(line)
    print(f"{len(records)} records checked, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
