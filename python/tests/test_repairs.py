"""The repairs through clean(): their counts in Result, held to the core's
list of counts."""

import dataclasses
import json
import os

import pytest

import annosift
from annosift import _core
from conftest import make_dataset


def annotation(*objects, size=(650, 480)):
    """An annotation of an image of `size` (None: no size) holding objects
    (name, xmin, ymin, xmax, ymax)."""
    parts = ["<annotation>"]
    if size is not None:
        parts.append(f"<size><width>{size[0]}</width><height>{size[1]}</height></size>")
    for name, xmin, ymin, xmax, ymax in objects:
        parts.append(f"<object><name>{name}</name><bndbox><xmin>{xmin}</xmin><ymin>{ymin}</ymin>"
                     f"<xmax>{xmax}</xmax><ymax>{ymax}</ymax></bndbox></object>")
    parts.append("</annotation>")
    return "".join(parts)


def test_result_has_a_field_for_each_count_of_the_core():
    fields = [f.name for f in dataclasses.fields(annosift.Result)]
    counts = [name for name in fields if name not in ("unusable", "image_sets", "other_classes", "by_label")]
    assert counts == list(_core._COUNTS)
    assert "other_classes" in fields and "by_label" in fields


def test_repairs_are_counted_as_the_report_counts_them(tmp_path):
    make_dataset(tmp_path / "in", {
        "a": annotation(("person ", -50, 10, 9999, 300), ("person", 1, 1, 9, 9),
                        ("person", 1, 1, 9, 9), ("cat", 1, 1, 9, 9)),
        "b": annotation(("person", 700, 0, 800, 9), ("dog", 1, 1, 9, 9),
                        ("person", 1, 1, 2.5, 9)),
        "c": annotation(("person", -5, 0, 20, 20), size=None),
    })
    report = tmp_path / "report.jsonl"
    result = annosift.clean(tmp_path / "in", tmp_path / "out", report=report, clip=True,
                            min_size=2, classes=["person"], rename={"person ": "person"},
                            dedupe=True)

    assert (result.renamed_objects, result.renamed_files) == (1, 1)
    assert (result.clipped_boxes, result.clipped_files) == (1, 1)
    assert (result.duplicate_boxes, result.duplicate_files) == (1, 1)
    assert (result.class_boxes, result.class_files) == (2, 2)
    assert (result.outside_boxes, result.too_small_boxes, result.unclipped_files) == (1, 1, 1)
    assert result.other_classes == {"cat": 1, "dog": 1}
    assert result.all_labels_removed == 1
    records = [json.loads(line) for line in report.read_text().splitlines()]
    summary = records[-1]
    for name in _core._COUNTS:
        assert summary.get(name, 0) == getattr(result, name), name
    assert summary["other_classes"] == result.other_classes


def test_duplicates_and_their_leaks_are_counted_and_fail_strict(tmp_path):
    box = ("dog", 1, 1, 9, 9)
    root = make_dataset(tmp_path / "in", {stem: annotation(box) for stem in "abcd"})
    images = tmp_path / "in" / "JPEGImages"
    for copy in "bc":
        (images / f"{copy}.jpg").write_bytes((images / "a.jpg").read_bytes())
    (tmp_path / "in" / "ImageSets" / "Main").mkdir(parents=True)
    for split, stems in {"train": "a\nd\n", "val": "b\n", "test": "c\n"}.items():
        (tmp_path / "in" / "ImageSets" / "Main" / f"{split}.txt").write_text(stems)
    report = tmp_path / "report.jsonl"
    # Copies within one split are no leak.
    result = annosift.clean(root, tmp_path / "same", find_duplicates=True, strict=True)
    assert (result.exact_duplicate_groups, result.exact_duplicate_images) == (1, 3)
    assert result.leaking_images == 0
    with pytest.raises(annosift.NeedsCleaning) as caught:
        annosift.clean(root, tmp_path / "out", find_duplicates=True, image_sets=True,
                       report=report, strict=True)
    result = caught.value.result
    assert (result.exact_duplicate_groups, result.exact_duplicate_images) == (1, 3)
    assert result.leaking_images == 2
    records = [json.loads(line) for line in report.read_text().splitlines()]
    assert {"type": "leak", "into": "train", "from": ["test", "val"], "images": 2} in records
    for name in _core._COUNTS:
        assert records[-1].get(name, 0) == getattr(result, name), name
    # Dropping the copies keeps the one in train, a, and leaves b and c out
    # of their lists.
    result = annosift.clean(root, tmp_path / "deduped", dedupe_images=True, image_sets=True)
    assert (result.duplicates_dropped, result.copied) == (2, 2)
    assert sorted(os.listdir(tmp_path / "deduped" / "JPEGImages")) == ["a.jpg", "d.jpg"]
    for split in "val", "test":
        assert (tmp_path / "deduped" / "ImageSets" / "Main" / f"{split}.txt").read_text() == ""
    with pytest.raises(annosift.NeedsCleaning):
        annosift.clean(root, tmp_path / "strict", dedupe_images=True, strict=True)


# A list or a mapping means exactly its items: a comma, an '=' or a leading
# '@' is part of a name, never the command's syntax. A str is the command's
# LIST (or @FILE). (keywords, the names kept of a, b, a,b, x=y, @a).
EXACT_ITEMS = {
    "comma_in_a_listed_name": ({"classes": ["a,b"]}, ["a,b"]),
    "names_of_a_str": ({"classes": "a,b"}, ["a", "b"]),
    "at_sign_in_a_listed_name": ({"classes": ["@a"]}, ["@a"]),
    "bytes_names": ({"classes": (b"a", b"x=y")}, ["a", "x=y"]),
    "equals_in_a_renamed_name": ({"rename": {"x=y": "z"}, "classes": ["z"]}, ["z"]),
    "comma_in_a_new_name": ({"rename": {"a": "b,c"}, "classes": ["b,c", "b"]}, ["b,c", "b"]),
}


def test_lists_mean_exactly_their_items(tmp_path):
    names = ["a", "b", "a,b", "x=y", "@a"]
    make_dataset(tmp_path / "in", {"e": annotation(*[(n, 1, 1, 9, 9) for n in names])})
    (tmp_path / "a").write_text("b\n")  # what "@a" would read as a file
    for case, (keywords, kept) in EXACT_ITEMS.items():
        out = tmp_path / case
        report = tmp_path / f"{case}.jsonl"
        annosift.clean(tmp_path / "in", out, report=report, **keywords)
        text = (out / "Annotations" / "e.xml").read_text()
        got = {n for n in ["a", "b", "a,b", "x=y", "@a", "z", "b,c"] if f"<name>{n}</name>" in text}
        assert got == set(kept), case


def test_list_items_are_checked_as_items(tmp_path):
    make_dataset(tmp_path / "in", {"e": annotation(("a", 1, 1, 9, 9))})
    cases = {
        "classes": ([""], "classes=['']: an empty name"),
        "rename": ({"a": ""}, "rename={'a': ''}: an empty name"),
        "export": (["coco,yolo"], "export=['coco,yolo']: not a comma-separated list of the "
                                  "formats coco, yolo and voc, each at most once"),
    }
    for keyword, (value, message) in cases.items():
        try:
            annosift.clean(tmp_path / "in", tmp_path / "out", **{keyword: value})
        except ValueError as error:
            assert str(error) == message
        else:
            raise AssertionError(f"{keyword}={value!r} was taken")
    assert not (tmp_path / "out").exists()
    # An extension is one item too, comma and all.
    (tmp_path / "in" / "JPEGImages" / "e.jpg").rename(tmp_path / "in" / "JPEGImages" / "e.p,q")
    result = annosift.clean(tmp_path / "in", tmp_path / "ext", image_ext=[".p,q"])
    assert (result.copied, (tmp_path / "ext" / "JPEGImages" / "e.p,q").exists()) == (1, True)
