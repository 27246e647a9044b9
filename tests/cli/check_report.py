#!/usr/bin/env python3
"""Checks a JSON Lines report against what the run printed and wrote.

Usage: check_report.py IN_ROOT OUT_ROOT STDOUT REPORT [STDERR]

The first record must tell the VOC layout read. Every entry record must
match, in order, the entry's line on standard output, its listed name
(decoded as os.fsdecode does), its stem, and its outcome in the output tree; its object counts and removed objects must be
those that an independent judgement of the input annotation gives. The last
record must be the summary, agreeing with the entry records and the summary
line, or, when STDERR is given, the error record that the error line tells.
Prints one line of findings; exits 1 on the first mismatch.
"""
import json
import math
import os
import sys
import xml.etree.ElementTree as ET

MESSAGES = {"copied": b"copied",
            "image_missing": b"xml and jpg not match, will not copy.",
            "all_labels_removed": b"all labels are removed, will not copy."}


def fail(what):
    sys.exit("report: " + what)


def stem_of(name):
    lead = len(name) - len(name.lstrip(b"."))
    dot = name.rfind(b".")
    return name[:dot] if dot > lead else name


def judge(obj):
    """(reason or None, width, height) of an <object>, with exact integers."""
    box = obj.find("bndbox")
    xmin, ymin, xmax, ymax = (float(box.find(k).text) for k in ("xmin", "ymin", "xmax", "ymax"))
    xmin, ymin = min(xmin, xmax), min(ymin, ymax)
    xmax, ymax = max(xmin, xmax), max(ymin, ymax)
    w, h = math.trunc(xmax - xmin), math.trunc(ymax - ymin)
    if w == 0 or h == 0:
        return "invalid", w, h
    if w // h > 5 or h // w > 5:
        return "extreme_aspect", w, h
    return None, w, h


def expected_removals(path):
    objects = [c for c in ET.parse(path).getroot() if c.tag == "object"]
    removed = []
    for k, obj in enumerate(objects, 1):
        reason, w, h = judge(obj)
        if reason is None:
            continue
        name = obj.find("name")
        box = obj.find("bndbox")
        removed.append({"object": k, "reason": reason,
                        "label": None if name is None else (name.text or ""),
                        **{c: box.find(c).text for c in ("xmin", "ymin", "xmax", "ymax")},
                        "width": w, "height": h})
    return len(objects), removed


def main():
    in_root, out_root, stdout_path, report_path = (os.fsencode(a) for a in sys.argv[1:5])
    failed = len(sys.argv) > 5
    with open(report_path, "rb") as f:
        raw = f.read()
    if not raw.endswith(b"\n"):
        fail("does not end with a line feed")
    # Strict UTF-8, one object per line.
    records = [json.loads(line) for line in raw.decode("utf-8").split("\n")[:-1]]
    with open(stdout_path, "rb") as f:
        lines = f.read().split(b"\n")[:-1]
    entry_lines = lines if failed else lines[:-2]
    names = os.listdir(os.path.join(in_root, b"Annotations"))
    dataset = {"type": "dataset", "format": "voc", "layout": "Annotations/ and JPEGImages/"}
    if not records or records[0] != dataset:
        fail("first record %r" % (records[:1],))
    entries, last = records[1:-1], records[-1]
    if len(entries) != len(entry_lines):
        fail("%d entry records for %d lines" % (len(entries), len(entry_lines)))

    totals = dict.fromkeys(["entries", "copied", "image_missing", "all_labels_removed",
                            "invalid_boxes", "invalid_files", "extreme_boxes",
                            "extreme_files"], 0)
    for i, (record, line) in enumerate(zip(entries, entry_lines)):
        name = names[i]
        stem = stem_of(name)
        if record["type"] != "entry" or record["index"] != i + 1:
            fail("record %d: %r" % (i + 1, record))
        if os.fsencode(record["name"]) != name or record["name"] != os.fsdecode(name):
            fail("record %d: name %r for %r" % (i + 1, record["name"], name))
        if os.fsencode(record["stem"]) != stem:
            fail("record %d: stem %r" % (i + 1, record["stem"]))
        outcome = record["outcome"]
        expected_line = b"%d/%d %s %s" % (i + 1, len(names), stem.ljust(40), MESSAGES[outcome])
        if line != expected_line:
            fail("record %d does not match the line %r" % (i + 1, line))
        out_xml = os.path.join(out_root, b"Annotations", stem + b".xml")
        if os.path.exists(out_xml) != (outcome == "copied"):
            fail("record %d: %s, but the output says otherwise" % (i + 1, outcome))
        totals["entries"] += 1
        totals[outcome] += 1
        if outcome == "image_missing":
            if (record["objects"], record["kept"], record["removed"]) != (None, None, []):
                fail("record %d: counts for an unread annotation" % (i + 1))
            continue
        objects, removed = expected_removals(os.path.join(in_root, b"Annotations", stem + b".xml"))
        if record["objects"] != objects or record["removed"] != removed:
            fail("record %d: %r, expected %d objects and %r" % (i + 1, record, objects, removed))
        if record["kept"] != objects - len(removed):
            fail("record %d: kept %r" % (i + 1, record["kept"]))
        if outcome == "copied":
            kept = [c for c in ET.parse(out_xml).getroot() if c.tag == "object"]
            if len(kept) != record["kept"]:
                fail("record %d: %d objects in the output" % (i + 1, len(kept)))
        for reason, boxes, files in (("invalid", "invalid_boxes", "invalid_files"),
                                     ("extreme_aspect", "extreme_boxes", "extreme_files")):
            n = sum(1 for r in removed if r["reason"] == reason)
            totals[boxes] += n
            totals[files] += n > 0

    if failed:
        with open(sys.argv[5], "rb") as f:
            error_line = f.read()
        if last["type"] != "error" or last["index"] != len(entries) + 1:
            fail("last record %r" % last)
        where = last["path"]
        if "line" in last:
            where += ":%d:%d" % (last["line"], last["column"])
        told = b"annosift: " + os.fsencode(where + ": " + last["message"]) + b"\n"
        if told != error_line:
            fail("error record %r against %r" % (last, error_line))
        # Which entry fails depends on the order the directory lists them
        # in, so the line says only that the records agree.
        print("report: the entries before the error and the error agree")
        return
    if last != {"type": "summary", **totals}:
        fail("summary %r, expected %r" % (last, totals))
    summary_line = b"%d invalid bboxes in %d invalid files, remove %d empty files" % (
        totals["invalid_boxes"], totals["invalid_files"], totals["all_labels_removed"])
    if lines[-2:] != [b"", summary_line]:
        fail("summary line %r" % lines[-1])
    copied = sorted(os.fsencode(r["stem"]) for r in entries if r["outcome"] == "copied")
    written = sorted(stem_of(n) for n in os.listdir(os.path.join(out_root, b"Annotations")))
    if copied != written:
        fail("copied %r, written %r" % (copied, written))
    print("report: %d entries, %d objects removed (%d invalid, %d extreme), summary agree"
          % (len(entries), totals["invalid_boxes"] + totals["extreme_boxes"],
             totals["invalid_boxes"], totals["extreme_boxes"]))


main()
