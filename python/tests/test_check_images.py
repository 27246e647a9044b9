"""The image check through clean(): its keywords, its counts in Result and
its skipped entries, as the command gives them."""

import json
import os

import pytest

import annosift
from conftest import make_dataset

TESTDATA = os.path.join(os.path.dirname(__file__), "..", "..", "src", "image", "testdata")
ANNOTATION = ("<annotation><size><width>{}</width><height>{}</height></size><object><name>dog</name>"
              "<bndbox><xmin>1</xmin><ymin>1</ymin><xmax>9</xmax><ymax>9</ymax></bndbox></object>"
              "</annotation>")


@pytest.fixture
def images(tmp_path):
    """good (24x16, as declared), wide (declared 30 wide), png (PNG bytes in
    a .jpg), cut (a JPEG without its end) and scan (a damaged scan, which
    only the decode level finds)."""
    declared = {"good": (24, 16), "wide": (30, 16), "png": (24, 16), "cut": (24, 16), "scan": (64, 48)}
    root = make_dataset(tmp_path / "in", {stem: ANNOTATION.format(*size) for stem, size in declared.items()})
    def image(name):
        with open(os.path.join(TESTDATA, name), "rb") as f:
            return f.read()
    for stem, data in (("good", image("plain.jpg")), ("wide", image("plain.jpg")),
                       ("png", image("plain.png")), ("cut", image("plain.jpg")[:-2]),
                       ("scan", image("corrupt_scan.jpg"))):
        with open(os.path.join(root, b"JPEGImages", stem.encode() + b".jpg"), "wb") as f:
            f.write(data)
    return root


@pytest.mark.parametrize("check_images, skipped", [(True, {"cut"}), ("header", {"cut"}),
                                                   ("decode", {"cut", "scan"})])
def test_result_counts_what_the_report_counts(tmp_path, images, check_images, skipped):
    report = tmp_path / "report.jsonl"
    result = annosift.clean(images, tmp_path / "out", report=report, keep_going=True,
                            check_images=check_images)
    assert {os.path.basename(e.path) for e in result.unusable} == {s + ".jpg" for s in skipped}
    assert result.images_unusable == len(skipped)
    assert result.images_checked == 5
    assert (result.size_mismatches, result.format_mismatches, result.orphan_images) == (1, 1, 0)
    records = [json.loads(line) for line in report.read_text().splitlines()]
    summary = records[-1]
    for name in ("images_checked", "size_mismatches", "format_mismatches", "orphan_images",
                 "images_unusable"):
        assert summary[name] == getattr(result, name), name
    outcomes = {r["stem"]: r["outcome"] for r in records if r["type"] == "entry"}
    assert {s for s, o in outcomes.items() if o == "image_unusable"} == skipped


def test_a_bad_image_raises_without_keep_going(tmp_path, images):
    with pytest.raises(annosift.Error) as caught:
        annosift.clean(images, tmp_path / "out", check_images=True)
    assert caught.value.path.endswith("cut.jpg")
    assert "truncated JPEG" in str(caught.value)


def test_fix_size_rewrites_the_declared_size(tmp_path, images):
    result = annosift.clean(images, tmp_path / "out", keep_going=True, fix_size=True)
    assert result.size_mismatches == 1
    with open(tmp_path / "out" / "Annotations" / "wide.xml") as f:
        assert "<width>24</width>" in f.read()


def test_without_the_keywords_nothing_is_checked(tmp_path, images):
    result = annosift.clean(images, tmp_path / "out")
    assert (result.images_checked, result.copied) == (0, 5)


@pytest.mark.parametrize("bad", ["full", 1, ""])
def test_a_bad_level_is_refused(tmp_path, images, bad):
    with pytest.raises((ValueError, TypeError)):
        annosift.clean(images, tmp_path / "out", check_images=bad)
    assert not os.path.exists(tmp_path / "out")


def test_strict_counts_a_fixed_size_as_a_change(tmp_path):
    root = make_dataset(tmp_path / "in", {"a": ANNOTATION.format(30, 16)})
    with open(os.path.join(TESTDATA, "plain.jpg"), "rb") as f, \
            open(os.path.join(root, b"JPEGImages", b"a.jpg"), "wb") as out:
        out.write(f.read())
    # The size differs, and without --fix-size stays as it was.
    assert annosift.clean(root, tmp_path / "checked", strict=True, check_images=True).size_mismatches == 1
    with pytest.raises(annosift.NeedsCleaning) as caught:
        annosift.clean(root, tmp_path / "fixed", strict=True, fix_size=True)
    assert caught.value.result.size_mismatches == 1
