#!/usr/bin/env python3
"""Make a VOC and a YOLO dataset of the same images and boxes from one of
gen_dataset.py's, for timing the two readers against each other.

    python3 bench/gen_yolo.py VOC_ROOT OUT_DIR

VOC_ROOT is a dataset of gen_dataset.py (with VOC_ROOT.json beside it).
OUT_DIR receives:
  - voc/Annotations/: the annotations, hard links to VOC_ROOT's;
  - voc/JPEGImages/: each image of VOC_ROOT with a JPEG frame header of
    the size its annotation declares in front of its random bytes (every
    FF byte made FE, so that no marker hides among them) and the
    end-of-image marker after them: what annosift's header check reads
    as a JPEG of that size, about as large as the image it was made from;
  - yolo/images/: the same images, hard links to voc/JPEGImages/;
  - yolo/labels/<stem>.txt: one line `class cx cy w h` (six decimals) per
    object of each annotation, also of those without their image;
  - yolo/classes.txt: the generator's classes, one a line.
and OUT_DIR.json: what was written and the summary lines each run must
print. A box is converted as annosift's YOLO export converts one (x =
xmin - 1, width = xmax - xmin + 1, in fractions of the image), written
whatever its verdict in VOC (a box written in reverse gets a negative
width), so that both datasets hold the same boxes; the expected verdicts
are those of the box read back from its six decimals as the YOLO reader
reads it, which may differ from VOC's at the limits of the rules: the
entries that one run copies and the other drops for it are listed in the
summary (copied_differently).
"""
import argparse
import hashlib
import json
import os
import shutil
import struct
import sys
import xml.etree.ElementTree as ET

from gen_dataset import CLASSES
from reference import classify_box


def jpeg_header(width, height):
    """SOI, a baseline frame header of 3 components and a scan header."""
    sof = struct.pack(">HBHHB", 17, 8, height, width, 3) + b"\x01\x22\x00\x02\x11\x01\x03\x11\x01"
    sos = struct.pack(">HB", 12, 3) + b"\x01\x00\x02\x11\x03\x11\x00\x3f\x00"
    return b"\xff\xd8\xff\xc0" + sof + b"\xff\xda" + sos


def framed_image(original, width, height):
    """The random bytes of `original` between a header of the size and the end marker."""
    body = original[4:-2].replace(b"\xff", b"\xfe")
    return jpeg_header(width, height) + body + b"\xff\xd9"


def label_line(class_index, bounds, width, height):
    xmin, ymin, xmax, ymax = bounds
    x, y = xmin - 1, ymin - 1
    w, h = xmax - xmin + 1, ymax - ymin + 1
    return "%d %.6f %.6f %.6f %.6f\n" % (class_index, (x + w / 2) / width, (y + h / 2) / height,
                                         w / width, h / height)


def verdict_read_back(line, width, height):
    """The rules' verdict on the box the YOLO reader makes of `line`:
    "outside" past an edge by more than a millionth of that side (YOLO's
    boxes lie within their image), else classify_box's."""
    cx, cy, w, h = map(float, line.split()[1:])
    x = (cx - w / 2) * width
    y = (cy - h / 2) * height
    xmin, ymin, xmax, ymax = x + 1, y + 1, x + w * width, y + h * height
    if not (xmin >= 1 - width * 1e-6 and ymin >= 1 - height * 1e-6 and
            xmax <= width * (1 + 1e-6) and ymax <= height * (1 + 1e-6)):
        return "outside"
    return classify_box(xmin, ymin, xmax, ymax)


def convert(voc_root, out_dir):
    xml_in = os.path.join(voc_root, "Annotations")
    jpg_in = os.path.join(voc_root, "JPEGImages")
    voc_xml = os.path.join(out_dir, "voc", "Annotations")
    voc_jpg = os.path.join(out_dir, "voc", "JPEGImages")
    images = os.path.join(out_dir, "yolo", "images")
    labels = os.path.join(out_dir, "yolo", "labels")
    for d in (voc_xml, voc_jpg, images, labels):
        os.makedirs(d)
    with open(os.path.join(out_dir, "yolo", "classes.txt"), "w") as f:
        f.write("".join(c + "\n" for c in CLASSES))
    index = {c: k for k, c in enumerate(CLASSES)}
    st = dict(entries=0, objects=0, invalid_boxes=0, invalid_files=0, empty_files=0,
              orphans=0, label_bytes=0, xml_bytes=0, jpg_bytes=0, copied_differently=[])
    for name in sorted(os.listdir(xml_in)):
        stem = name[:-len(".xml")]
        src = os.path.join(xml_in, name)
        os.link(src, os.path.join(voc_xml, name))
        st["xml_bytes"] += os.path.getsize(src)
        root = ET.parse(src).getroot()
        width = int(root.find("size/width").text)
        height = int(root.find("size/height").text)
        lines = []
        voc_verdicts = []
        for obj in root.iter("object"):
            b = obj.find("bndbox")
            bounds = [float(b.find(k).text) for k in ("xmin", "ymin", "xmax", "ymax")]
            lines.append(label_line(index[obj.find("name").text], bounds, width, height))
            voc_verdicts.append(classify_box(*bounds))
        text = "".join(lines).encode("ascii")
        with open(os.path.join(labels, stem + ".txt"), "wb") as f:
            f.write(text)
        st["entries"] += 1
        st["objects"] += len(lines)
        st["label_bytes"] += len(text)
        jpg = os.path.join(jpg_in, stem + ".jpg")
        if not os.path.exists(jpg):
            st["orphans"] += 1
            continue
        with open(jpg, "rb") as f:
            data = framed_image(f.read(), width, height)
        with open(os.path.join(voc_jpg, stem + ".jpg"), "wb") as f:
            f.write(data)
        os.link(os.path.join(voc_jpg, stem + ".jpg"), os.path.join(images, stem + ".jpg"))
        st["jpg_bytes"] += len(data)
        verdicts = [verdict_read_back(line, width, height) for line in lines]
        invalid = verdicts.count("invalid")
        st["invalid_boxes"] += invalid
        st["invalid_files"] += invalid > 0
        st["empty_files"] += "keep" not in verdicts
        if ("keep" in verdicts) != ("keep" in voc_verdicts):
            st["copied_differently"].append(stem + ".jpg")
    first = "%d invalid bboxes in %d invalid files, remove %d empty files" % (
        st["invalid_boxes"], st["invalid_files"], st["empty_files"])
    st["expected_yolo_summary"] = [first] + (
        ["%d label files without an image" % st["orphans"]] if st["orphans"] else [])
    st["voc_input_bytes"] = st["xml_bytes"] + st["jpg_bytes"]
    st["yolo_input_bytes"] = st["label_bytes"] + st["jpg_bytes"]
    return st


def script_digest():
    with open(os.path.abspath(__file__), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()[:16]


def main():
    ap = argparse.ArgumentParser(description="A VOC and a YOLO dataset of the same images and boxes.")
    ap.add_argument("voc_root")
    ap.add_argument("out_dir")
    a = ap.parse_args()
    out_dir = a.out_dir.rstrip("/")
    meta_path = out_dir + ".json"
    with open(a.voc_root.rstrip("/") + ".json") as f:
        source = json.load(f)
    for p in (out_dir, meta_path):
        if os.path.isdir(p):
            shutil.rmtree(p)
        elif os.path.exists(p):
            os.remove(p)
    st = convert(a.voc_root, out_dir)
    st["expected_voc_summary"] = source["expected_summary"]
    st["source_digest"] = source["generator_digest"]
    st["converter_digest"] = script_digest()
    # The summary is written last: its presence marks a complete pair.
    with open(meta_path + ".tmp", "w") as f:
        json.dump(st, f, indent=1, sort_keys=True)
    os.replace(meta_path + ".tmp", meta_path)
    print("%s: %d entries, %d objects, %d without image; labels %d B, images %.1f MB"
          % (out_dir, st["entries"], st["objects"], st["orphans"], st["label_bytes"],
             st["jpg_bytes"] / 1e6), flush=True)


if __name__ == "__main__":
    sys.exit(main())
