#!/usr/bin/env python3
"""The dataset cleaning job of annosift, written plainly in Python 3.

This is the script a user would write instead of using annosift: the
standard library only (os.listdir, xml.etree.ElementTree, shutil.copy), one
entry after the other.  bench/run times it beside annosift and checks that
both produce the same output tree and the same lines.

    python3 bench/reference.py IN_ROOT OUT_ROOT

Paths and names are handled as bytes, like annosift does, so that stems
which are not valid UTF-8 pass through unchanged and the stem column is
padded by bytes.
"""
import os
import shutil
import sys
import xml.etree.ElementTree as ET


def classify_box(xmin, ymin, xmax, ymax):
    """Return 'keep', 'invalid' or 'extreme'."""
    xmin = min(xmin, xmax)
    ymin = min(ymin, ymax)
    xmax = max(xmin, xmax)  # compared with the lowered xmin: reversed boxes collapse
    ymax = max(ymin, ymax)
    iw = int(xmax - xmin)
    ih = int(ymax - ymin)
    if iw <= 0 or ih <= 0:
        return "invalid"
    if iw // ih > 5 or ih // iw > 5:
        return "extreme"
    return "keep"


def main(argv):
    in_dir = os.fsencode(argv[1])
    out_dir = os.fsencode(argv[2])
    out = sys.stdout.buffer

    if not os.path.exists(out_dir):
        os.makedirs(out_dir)
    jpg_in_dir = os.path.join(in_dir, b"JPEGImages")
    xml_in_dir = os.path.join(in_dir, b"Annotations")
    jpg_out_dir = os.path.join(out_dir, b"JPEGImages")
    xml_out_dir = os.path.join(out_dir, b"Annotations")
    if not os.path.exists(jpg_out_dir):
        os.makedirs(jpg_out_dir)
    if not os.path.exists(xml_out_dir):
        os.makedirs(xml_out_dir)

    names = os.listdir(xml_in_dir)
    num = len(names)
    total_invalid_bbox = 0
    total_invalid_file = 0
    total_empty_file = 0

    for i, listed in enumerate(names):
        name = os.path.splitext(listed)[0]
        jpg_in_file = os.path.join(jpg_in_dir, name + b".jpg")
        if not os.path.exists(jpg_in_file):
            out.write(b"%d/%d %-40s xml and jpg not match, will not copy.\n" % (i + 1, num, name))
            continue

        tree = ET.parse(os.path.join(xml_in_dir, name + b".xml"))
        root = tree.getroot()
        has_invalid_bbox = False
        for obj in root.findall("object"):
            box = obj.find("bndbox")
            xmin = float(box.find("xmin").text)
            ymin = float(box.find("ymin").text)
            xmax = float(box.find("xmax").text)
            ymax = float(box.find("ymax").text)
            verdict = classify_box(xmin, ymin, xmax, ymax)
            if verdict == "invalid":
                root.remove(obj)
                has_invalid_bbox = True
                total_invalid_bbox += 1
            elif verdict == "extreme":
                root.remove(obj)
        if has_invalid_bbox:
            total_invalid_file += 1

        if len(root.findall("object")) > 0:
            tree.write(os.path.join(xml_out_dir, name + b".xml"))  # us-ascii, no declaration
            shutil.copy(jpg_in_file, os.path.join(jpg_out_dir, name + b".jpg"))
            out.write(b"%d/%d %-40s copied\n" % (i + 1, num, name))
        else:
            total_empty_file += 1
            out.write(b"%d/%d %-40s all labels are removed, will not copy.\n" % (i + 1, num, name))

    out.write(b"\n%d invalid bboxes in %d invalid files, remove %d empty files\n"
              % (total_invalid_bbox, total_invalid_file, total_empty_file))


if __name__ == "__main__":
    main(sys.argv)
