#!/usr/bin/env python3
"""Checks the COCO and YOLO exports of an annosift output root against its
cleaned annotations.

Usage: check_export.py OUT_ROOT --formats=coco,yolo [--classes=a,b,...]

Reads OUT_ROOT/Annotations/*.xml with xml.etree and compares every object
with what the exports hold for it:
  coco  OUT_ROOT/annotations.json: strict JSON (no NaN or infinities), an
        "info" object and a "licenses" list (which pycocotools' loadRes
        copies), one image per annotation (file_name an
        image of OUT_ROOT/JPEGImages with the annotation's stem, width and
        height its size), one annotation per object in document order
        (category the object's name, bbox [xmin - 1, ymin - 1, xmax - xmin
        + 1, ymax - ymin + 1], area width * height, iscrowd 0, difficult
        and truncated exactly where the object has them), the categories
        numbered from 1 in class order;
  yolo  OUT_ROOT/labels/<stem>.txt per annotation, one line per object:
        its class's index (from 0) in OUT_ROOT/classes.txt and the centre
        and size of that same box over the image size, to six decimals;
        OUT_ROOT/data.yaml with nc and names as in classes.txt.
The class order is --classes when given, else the names met sorted by
their UTF-8 bytes. Nothing of this script comes from annosift's code: it
follows the published descriptions of the two formats.

Prints each difference and exits 1 if there is any; otherwise prints one
"ok" line and exits 0.
"""
import argparse
import json
import os
import sys
import xml.etree.ElementTree as ET

YOLO_TOLERANCE = 5e-7  # half the last of six decimals


def read_annotation(path):
    """(width, height, [object]) of a VOC annotation."""
    root = ET.parse(path).getroot()
    size = root.find("size")
    width = int(float(size.find("width").text))
    height = int(float(size.find("height").text))
    objects = []
    for obj in root.findall("object"):
        box = obj.find("bndbox")
        bounds = [float(box.find(tag).text) for tag in ("xmin", "ymin", "xmax", "ymax")]
        flags = {}
        for flag in ("difficult", "truncated"):
            element = obj.find(flag)
            if element is not None:
                flags[flag] = int(float(element.text))
        objects.append({"label": obj.find("name").text or "", "bounds": bounds,
                        "flags": flags})
    return width, height, objects


def coco_box(bounds):
    xmin, ymin, xmax, ymax = bounds
    return [xmin - 1, ymin - 1, xmax - xmin + 1, ymax - ymin + 1]


def close(a, b, tolerance):
    return abs(a - b) <= tolerance * max(1.0, abs(a), abs(b))


class Checker:
    def __init__(self, root):
        self.root = root
        self.problems = []

    def problem(self, text):
        self.problems.append(text)

    def read_dataset(self):
        """{stem: (width, height, objects)} of OUT_ROOT/Annotations."""
        entries = {}
        annotations = os.path.join(self.root, "Annotations")
        for name in sorted(os.listdir(annotations)):
            if name.endswith(".xml"):
                entries[name[:-len(".xml")]] = read_annotation(
                    os.path.join(annotations, name))
        return entries

    def check_class_order(self, names, entries, given, where):
        if given is not None:
            expected = given
        else:
            labels = {o["label"] for _, _, objects in entries.values() for o in objects}
            expected = sorted(labels, key=lambda s: s.encode("utf-8", "surrogateescape"))
        if names != expected:
            self.problem(f"{where}: classes {names!r}, expected {expected!r}")

    def check_coco(self, entries, given):
        def refuse(name):
            raise ValueError(f"annotations.json: {name} is not JSON")

        with open(os.path.join(self.root, "annotations.json"), encoding="utf-8") as f:
            coco = json.load(f, parse_constant=refuse)
        if not isinstance(coco.get("info"), dict):
            self.problem("annotations.json: no info object")
        if not isinstance(coco.get("licenses"), list):
            self.problem("annotations.json: no licenses list")
        categories = sorted(coco["categories"], key=lambda c: c["id"])
        if [c["id"] for c in categories] != list(range(1, len(categories) + 1)):
            self.problem("annotations.json: category ids are not 1, 2, ...")
        names = {c["id"]: c["name"] for c in categories}
        self.check_class_order([c["name"] for c in categories], entries, given,
                               "annotations.json")
        images = {}
        image_ids = set()
        for image in coco["images"]:
            stem = os.path.splitext(image["file_name"])[0]
            if image["id"] in image_ids or stem in images:
                self.problem(f"annotations.json: image {image['id']} given twice")
            images[stem] = image["id"]
            image_ids.add(image["id"])
            if stem not in entries:
                self.problem(f"annotations.json: image {image['file_name']!r} has no annotation")
                continue
            if not os.path.isfile(os.path.join(self.root, "JPEGImages", image["file_name"])):
                self.problem(f"annotations.json: {image['file_name']!r} is not in JPEGImages")
            width, height, _ = entries[stem]
            if (image["width"], image["height"]) != (width, height):
                self.problem(f"annotations.json: {stem}: size {image['width']}x"
                             f"{image['height']}, expected {width}x{height}")
        by_image = {}
        ids = set()
        for a in coco["annotations"]:
            if a["id"] in ids:
                self.problem(f"annotations.json: annotation {a['id']} given twice")
            ids.add(a["id"])
            by_image.setdefault(a["image_id"], []).append(a)
        for stem, (width, height, objects) in entries.items():
            if stem not in images:
                self.problem(f"annotations.json: no image for {stem}")
                continue
            found = sorted(by_image.get(images[stem], []), key=lambda a: a["id"])
            if len(found) != len(objects):
                self.problem(f"annotations.json: {stem}: {len(found)} annotations "
                             f"for {len(objects)} objects")
                continue
            for k, (a, o) in enumerate(zip(found, objects), 1):
                self.check_coco_annotation(f"annotations.json: {stem}: object {k}",
                                           a, o, names)

    def check_coco_annotation(self, where, a, o, names):
        if names.get(a["category_id"]) != o["label"]:
            self.problem(f"{where}: category {names.get(a['category_id'])!r}, "
                         f"expected {o['label']!r}")
        box = coco_box(o["bounds"])
        if len(a["bbox"]) != 4 or not all(close(x, y, 1e-12) for x, y in zip(a["bbox"], box)):
            self.problem(f"{where}: bbox {a['bbox']}, expected {box}")
        if not close(a["area"], box[2] * box[3], 1e-12):
            self.problem(f"{where}: area {a['area']}, expected {box[2] * box[3]}")
        if a.get("iscrowd") != 0:
            self.problem(f"{where}: iscrowd {a.get('iscrowd')!r}, expected 0")
        for flag in ("difficult", "truncated"):
            if a.get(flag) != o["flags"].get(flag):
                self.problem(f"{where}: {flag} {a.get(flag)!r}, expected "
                             f"{o['flags'].get(flag)!r}")

    def check_yolo(self, entries, given):
        with open(os.path.join(self.root, "classes.txt"), encoding="utf-8") as f:
            classes = f.read().splitlines()
        self.check_class_order(classes, entries, given, "classes.txt")
        self.check_data_yaml(classes)
        labels = os.path.join(self.root, "labels")
        present = {name[:-len(".txt")] for name in os.listdir(labels) if name.endswith(".txt")}
        for extra in sorted(present - entries.keys()):
            self.problem(f"labels/{extra}.txt: has no annotation")
        for stem, (width, height, objects) in entries.items():
            if stem not in present:
                self.problem(f"labels/{stem}.txt: missing")
                continue
            with open(os.path.join(labels, stem + ".txt"), encoding="utf-8") as f:
                lines = f.read().splitlines()
            if len(lines) != len(objects):
                self.problem(f"labels/{stem}.txt: {len(lines)} lines for {len(objects)} objects")
                continue
            for k, (line, o) in enumerate(zip(lines, objects), 1):
                self.check_yolo_line(f"labels/{stem}.txt: line {k}", line, o,
                                     width, height, classes)

    def check_yolo_line(self, where, line, o, width, height, classes):
        fields = line.split(" ")
        if len(fields) != 5 or any(len(f.partition(".")[2]) != 6 for f in fields[1:]):
            self.problem(f"{where}: {line!r} is not a class and four six-decimal numbers")
            return
        index = int(fields[0])
        if not 0 <= index < len(classes) or classes[index] != o["label"]:
            self.problem(f"{where}: class {index}, expected that of {o['label']!r}")
        x, y, w, h = coco_box(o["bounds"])
        expected = [(x + w / 2) / width, (y + h / 2) / height, w / width, h / height]
        values = [float(f) for f in fields[1:]]
        if not all(abs(v - e) <= YOLO_TOLERANCE + 1e-12 for v, e in zip(values, expected)):
            self.problem(f"{where}: {values}, expected {expected}")

    def check_data_yaml(self, classes):
        """data.yaml as PyYAML reads it: nc and names as in classes.txt, and
        train and val (and test, where given) a directory of images or a
        list of image paths, each leading to its label file as Ultralytics
        finds it (the last "/images/" made "/labels/") and as Darknet does
        (the same for "/JPEGImages/" too); yolo.data, where it stands, names
        the same lists and classes.txt."""
        import yaml
        with open(os.path.join(self.root, "data.yaml"), encoding="utf-8") as f:
            data = yaml.safe_load(f)
        for key in ("path", "train", "val", "nc", "names"):
            if key not in data:
                self.problem(f"data.yaml: no {key}")
                return
        if data["nc"] != len(classes) or data["names"] != classes:
            self.problem(f"data.yaml: nc {data['nc']}, names {data['names']}, "
                         f"expected {classes!r}")
        base = os.path.join(self.root, data["path"])  # an absolute path wins
        if os.path.realpath(base) != os.path.realpath(self.root):
            self.problem(f"data.yaml: path {data['path']!r} is not the output root")
        for key in ("train", "val", "test"):
            if key in data:
                self.check_image_list(f"data.yaml: {key}",
                                      os.path.join(base, data[key]))
        darknet = os.path.join(self.root, "yolo.data")
        if os.path.exists(darknet):
            with open(darknet, encoding="utf-8") as f:
                fields = dict(line.split(" = ", 1) for line in f.read().splitlines())
            if int(fields.get("classes", -1)) != len(classes):
                self.problem(f"yolo.data: classes {fields.get('classes')}")
            if os.path.realpath(fields.get("names", "")) != os.path.realpath(
                    os.path.join(self.root, "classes.txt")):
                self.problem(f"yolo.data: names {fields.get('names')!r}")
            for key in ("train", "valid"):
                self.check_image_list(f"yolo.data: {key}", fields.get(key, ""))

    def check_image_list(self, where, target):
        """`target`, a directory of images or a file of image paths, one a
        line: each image there, its label files where the trainers look."""
        if os.path.isdir(target):
            if not os.listdir(target):
                self.problem(f"{where}: {target} holds no images")
            return
        if not os.path.isfile(target):
            self.problem(f"{where}: {target} is neither a directory nor a list")
            return
        with open(target, encoding="utf-8") as f:
            paths = f.read().splitlines()
        for path in paths:
            if not os.path.isfile(path):
                self.problem(f"{where}: {path} is no image")
            stem = os.path.splitext(path)[0]
            head, sep, tail = stem.rpartition("/images/")
            ultralytics = head + "/labels/" + tail + ".txt" if sep else None
            darknet = stem.replace("/JPEGImages/", "/labels/").replace(
                "/images/", "/labels/") + ".txt"
            for who, label in (("Ultralytics", ultralytics), ("Darknet", darknet)):
                if label is None or not os.path.isfile(label):
                    self.problem(f"{where}: {who} finds no label for {path}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--formats", required=True)
    parser.add_argument("--classes")
    args = parser.parse_args()
    given = args.classes.split(",") if args.classes is not None else None
    checker = Checker(args.root)
    entries = checker.read_dataset()
    formats = args.formats.split(",")
    for name in formats:
        if name not in ("coco", "yolo"):
            parser.error(f"unknown format {name!r}")
    try:
        if "coco" in formats:
            checker.check_coco(entries, given)
        if "yolo" in formats:
            checker.check_yolo(entries, given)
    except (OSError, ValueError, KeyError, TypeError) as e:
        checker.problem(f"unreadable export: {e!r}")
    for p in checker.problems:
        print(p)
    if checker.problems:
        return 1
    objects = sum(len(o) for _, _, o in entries.values())
    print(f"ok: {len(entries)} entries, {objects} objects")
    return 0


if __name__ == "__main__":
    sys.exit(main())
