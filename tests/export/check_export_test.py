#!/usr/bin/env python3
"""Tests check_export.py on the hand-made output root in fixture/: it
passes as it is, and each fault planted in a copy of it is reported."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
CHECKER = HERE / "check_export.py"
FIXTURE = HERE / "fixture"


def run_checker(root, *args):
    result = subprocess.run(
        [sys.executable, str(CHECKER), str(root), "--formats=coco,yolo", *args],
        capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def edit_json(path, change):
    coco = json.loads(path.read_text())
    change(coco)
    path.write_text(json.dumps(coco))


def replace_in(path, old, new):
    text = path.read_text()
    assert old in text, (path, old)
    path.write_text(text.replace(old, new, 1))


def set_field(records, index, key, value):
    records[index][key] = value


class CheckExportTest(unittest.TestCase):
    def test_the_fixture_passes(self):
        status, output = run_checker(FIXTURE)
        self.assertEqual(status, 0, output)
        self.assertEqual(output, "ok: 2 entries, 4 objects\n")

    def test_each_planted_fault_is_reported(self):
        faults = [
            ("no info",
             lambda r: edit_json(r / "annotations.json", lambda c: c.pop("info")),
             "no info object"),
            ("no licenses",
             lambda r: edit_json(r / "annotations.json", lambda c: c.pop("licenses")),
             "no licenses list"),
            ("an area that is not JSON",
             lambda r: replace_in(r / "annotations.json", '"area": 100,', '"area": Infinity,'),
             "Infinity is not JSON"),
            ("a bbox off by one pixel",
             lambda r: edit_json(r / "annotations.json", lambda c: set_field(
                 c["annotations"], 0, "bbox", [10, 20, 19, 5])),
             "object 1: bbox"),
            ("the corner not moved to 0-based",
             lambda r: edit_json(r / "annotations.json", lambda c: set_field(
                 c["annotations"], 1, "bbox", [1, 1, 100, 50])),
             "object 2: bbox"),
            ("a wrong area",
             lambda r: edit_json(r / "annotations.json", lambda c: set_field(
                 c["annotations"], 2, "area", 37)),
             "object 1: area"),
            ("a crowd",
             lambda r: edit_json(r / "annotations.json", lambda c: set_field(
                 c["annotations"], 2, "iscrowd", 1)),
             "iscrowd"),
            ("a wrong category",
             lambda r: edit_json(r / "annotations.json", lambda c: set_field(
                 c["annotations"], 3, "category_id", 2)),
             "b: object 2: category 'cat'"),
            ("a flag dropped",
             lambda r: edit_json(r / "annotations.json", lambda c: c["annotations"][0].pop("truncated")),
             "truncated None, expected 1"),
            ("a flag made up",
             lambda r: edit_json(r / "annotations.json", lambda c: set_field(
                 c["annotations"], 2, "difficult", 0)),
             "difficult 0, expected None"),
            ("an annotation missing",
             lambda r: edit_json(r / "annotations.json", lambda c: c["annotations"].pop()),
             "b: 1 annotations for 2 objects"),
            ("an image missing",
             lambda r: edit_json(r / "annotations.json", lambda c: c["images"].pop(0)),
             "no image for a"),
            ("a wrong image size",
             lambda r: edit_json(r / "annotations.json", lambda c: set_field(
                 c["images"], 1, "height", 640)),
             "b: size 640x640"),
            ("an image not in JPEGImages",
             lambda r: (r / "JPEGImages/b.jpg").unlink(),
             "'b.jpg' is not in JPEGImages"),
            ("categories not in byte order",
             lambda r: edit_json(r / "annotations.json", lambda c: (
                 set_field(c["categories"], 0, "name", "cat"),
                 set_field(c["categories"], 1, "name", "car"))),
             "annotations.json: classes ['cat', 'car', 'dog']"),
            ("a YOLO class swapped",
             lambda r: replace_in(r / "labels/a.txt", "2 0.2", "1 0.2"),
             "labels/a.txt: line 1: class 1"),
            ("a YOLO centre off by a pixel",
             lambda r: replace_in(r / "labels/a.txt", "0.200000 0.45", "0.210000 0.45"),
             "labels/a.txt: line 1: "),
            ("a YOLO value with five decimals",
             lambda r: replace_in(r / "labels/b.txt", "0.003125", "0.00313"),
             "is not a class and four six-decimal numbers"),
            ("a YOLO line missing",
             lambda r: replace_in(r / "labels/b.txt", "2 0.007813 0.010417 0.003125 0.004167\n", ""),
             "labels/b.txt: 1 lines for 2 objects"),
            ("a label file missing",
             lambda r: (r / "labels/b.txt").unlink(),
             "labels/b.txt: missing"),
            ("a label file too many",
             lambda r: shutil.copy(r / "labels/b.txt", r / "labels/c.txt"),
             "labels/c.txt: has no annotation"),
            ("classes.txt in another order",
             lambda r: (r / "classes.txt").write_text("dog\ncat\ncar\n"),
             "classes.txt: classes ['dog', 'cat', 'car']"),
            ("data.yaml counting wrong",
             lambda r: replace_in(r / "data.yaml", "nc: 3", "nc: 2"),
             "data.yaml: nc 2"),
            ("data.yaml without its path",
             lambda r: replace_in(r / "data.yaml", 'path: "."\n', ""),
             "data.yaml: no path"),
            ("annotations.json cut short",
             lambda r: (r / "annotations.json").write_text('{"images": ['),
             "unreadable export"),
        ]
        for what, plant, report in faults:
            with self.subTest(what), tempfile.TemporaryDirectory() as scratch:
                root = pathlib.Path(scratch) / "out"
                shutil.copytree(FIXTURE, root)
                plant(root)
                status, output = run_checker(root)
                self.assertEqual(status, 1, output)
                self.assertIn(report, output)

    def test_a_given_class_list_sets_the_order(self):
        status, output = run_checker(FIXTURE, "--classes=car,cat,dog")
        self.assertEqual(status, 0, output)
        status, output = run_checker(FIXTURE, "--classes=car,cat,dog,bus")
        self.assertEqual(status, 1, output)
        self.assertIn("expected ['car', 'cat', 'dog', 'bus']", output)


if __name__ == "__main__":
    os.chdir(HERE)
    unittest.main()
