"""annosift.clean: the command's job and options from Python, its counts as
a Result, progress for a progress bar."""

import dataclasses
import inspect
import json
import os
import re
import threading

import pytest

import annosift
from annosift import _core
from conftest import KEPT, make_dataset, tree, voc_xml

BAD = "<annotation>\n<object>\n</annotation>\n"


def test_demo_counts_and_tree_are_the_commands(tmp_path, capsys, command, demo):
    result = annosift.clean(demo, tmp_path / "by_clean")
    by_command = command([demo, tmp_path / "by_command"])

    # Prints nothing by default.
    assert capsys.readouterr() == ("", "")
    assert tree(tmp_path / "by_clean") == tree(tmp_path / "by_command")
    # As the demo's README tells.
    assert result == annosift.Result(
        entries=10, copied=6, image_missing=1, all_labels_removed=3, invalid_boxes=5,
        invalid_files=4, extreme_boxes=5, extreme_files=4, unusable=(), image_sets=())
    assert by_command.stdout.endswith(b"\n5 invalid bboxes in 4 invalid files, remove 3 empty files\n")
    assert repr(result).startswith("Result(entries=10, copied=6, image_missing=1, ")
    with pytest.raises(dataclasses.FrozenInstanceError):
        result.copied = 0


@pytest.fixture
def mixed(tmp_path):
    """A dataset with every outcome: kept, dropped, no image, a PNG image,
    and an annotation that cannot be used; and a split list of them all."""
    root = make_dataset(tmp_path / "in", {
        "kept": KEPT, "invalid": voc_xml((5, 5, 5, 20)), "extreme": voc_xml((0, 0, 60, 5), (2, 2, 12, 12)),
        "noimage": KEPT, "png": KEPT, "bad": BAD,
    })
    os.rename(os.path.join(root, b"JPEGImages", b"png.jpg"), os.path.join(root, b"JPEGImages", b"png.png"))
    os.makedirs(os.path.join(root, b"ImageSets", b"Main"))
    with open(os.path.join(root, b"ImageSets", b"Main", b"train.txt"), "w") as f:
        f.write("kept\ninvalid\nextreme\nnoimage\npng\nbad\n")
    return root


# clean()'s keyword arguments and the command's options that say the same.
# "bad" breaks the plain run; every case but keep_going leaves it out.
OPTION_CASES = {
    "plain": ({}, []),
    "one_job": ({"jobs": 1}, ["--jobs", "1"]),
    "extensions": ({"image_ext": (".png", ".jpg")}, ["--image-ext", ".png,.jpg"]),
    "one_extension": ({"image_ext": ".png"}, ["--image-ext", ".png"]),
    "keep_going": ({"keep_going": True}, ["--keep-going"]),
    "keep_empty": ({"keep_empty": True, "image_sets": True}, ["--keep-empty", "--image-sets"]),
    "dry_run": ({"dry_run": True}, ["--dry-run"]),
    "sync": ({"sync": True}, ["--sync"]),
    "sort": ({"sort": True}, ["--sort"]),
    "report": ({"report": "report.jsonl"}, ["--report", "report.jsonl"]),
    "image_sets": ({"image_sets": True, "image_ext": [".jpg", ".png"]}, ["--image-sets", "--image-ext", ".jpg,.png"]),
    "repairs": ({"clip": True, "min_size": 2, "max_aspect": 20.5, "classes": ["dog", "cat"],
                 "rename": {"dog": "cat"}, "dedupe": 0.5},
                ["--clip", "--min-size", "2", "--max-aspect", "20.5", "--classes", "dog,cat",
                 "--rename", "dog=cat", "--dedupe=0.5"]),
    "repair_flags": ({"dedupe": True, "max_aspect": "off"}, ["--dedupe", "--max-aspect", "off"]),
    "stats": ({"stats": True}, ["--stats"]),
    "html": ({"html": "run.html"}, ["--html", "run.html"]),
    "find_duplicates": ({"find_duplicates": True, "report": "report.jsonl"},
                        ["--find-duplicates", "--report", "report.jsonl"]),
    "find_near_duplicates": ({"find_duplicates": "near:4", "report": "report.jsonl"},
                             ["--find-duplicates=near:4", "--report", "report.jsonl"]),
    "dedupe_images": ({"dedupe_images": True}, ["--dedupe-images"]),
}


def timeless(files):
    """FILES with the time a page says its run started left out: two runs
    may start in two seconds."""
    started = re.compile(rb"<tr><th>started</th><td>[^<]*</td>")
    return {path: (started.sub(b"", content), mode) for path, (content, mode) in files.items()}


@pytest.mark.parametrize("case", OPTION_CASES)
def test_options_do_what_the_commands_do(tmp_path, monkeypatch, capsys, command, mixed, case):
    keywords, options = OPTION_CASES[case]
    if case != "keep_going":
        os.remove(os.path.join(mixed, b"Annotations", b"bad.xml"))
    for who in "command", "clean":
        os.makedirs(tmp_path / who)
    monkeypatch.chdir(tmp_path / "clean")
    result = annosift.clean(mixed, "out", quiet=False, **keywords)
    printed = capsys.readouterr()
    by_command = command([*options, mixed, "out"], cwd=tmp_path / "command")

    assert by_command.returncode == (3 if case == "keep_going" else 0), by_command.stderr
    assert (printed.out.encode(), printed.err.encode()) == (by_command.stdout, by_command.stderr)
    assert timeless(tree(tmp_path / "clean")) == timeless(tree(tmp_path / "command"))
    # The counts are those of the summary.
    summary = re.search(rb"\n(\d+) invalid bboxes in (\d+) invalid files, remove (\d+) empty files\n",
                        by_command.stdout)
    assert (result.invalid_boxes, result.invalid_files, result.all_labels_removed) == tuple(
        int(n) for n in summary.groups())
    assert result.entries == len(re.findall(rb"(?m)^\d+/\d+ ", by_command.stdout))
    assert result.copied == by_command.stdout.count(b" copied\n")
    kept_empty = by_command.stdout.count(b" copied without objects\n")
    assert result.kept_empty == kept_empty
    assert (b" kept without objects\n" in by_command.stdout) == (case == "keep_empty")
    assert result.duplicates_dropped == by_command.stdout.count(b" image is a copy of another, will not copy.\n")
    if case == "keep_going":
        # The last lines are the notes on the boxes of extreme shape and on
        # png.png, of a stem left without an image.
        *errors, extreme, note = by_command.stderr.decode().splitlines(True)
        assert [f"annosift: {e}\n" for e in result.unusable] == errors
        boxes = "1 box of extreme shape was" if result.extreme_boxes == 1 else (
            f"{result.extreme_boxes} boxes of extreme shape were")
        assert extreme == f"annosift: note: {boxes} removed (see --max-aspect)\n"
        assert note == ("annosift: note: 1 entry had no .jpg image, but JPEGImages holds 1 .png file"
                        " of its stem (see --image-ext)\n")
        assert all(isinstance(e, annosift.Error) and e.path.endswith("bad.xml") for e in result.unusable)
        assert len(result.unusable) == 1 and result.unusable[0].line is not None
    else:
        assert result.unusable == ()
    if case == "image_sets":
        assert result.image_sets == (annosift.ImageSet("ImageSets/Main/train.txt", lines=6, kept=3),)
        assert (tmp_path / "clean" / "out" / "ImageSets" / "Main" / "train.txt").read_text() == "kept\nextreme\npng\n"
    elif case == "keep_empty":
        # "invalid" lost its only box: kept, and in the split list.
        assert (result.kept_empty, result.all_labels_removed, result.invalid_boxes) == (1, 0, 1)
        assert result.image_sets == (annosift.ImageSet("ImageSets/Main/train.txt", lines=6, kept=3),)
        assert (tmp_path / "clean" / "out" / "ImageSets" / "Main" / "train.txt").read_text() == (
            "kept\ninvalid\nextreme\n")
    else:
        assert result.image_sets == ()


def test_quiet_false_prints_what_run_job_prints(tmp_path, capsys, demo):
    annosift.run_job(demo, tmp_path / "by_run_job")
    by_run_job = capsys.readouterr()
    annosift.clean(demo, tmp_path / "by_clean", quiet=False)
    assert capsys.readouterr() == by_run_job


# Arguments that the command's parser or clean() refuses, and the message:
# the whole of it for a ValueError (the keyword, its value and the
# command's cause), its start for a TypeError.
BAD_EXTENSIONS = "not a comma-separated list of extensions that start with '.' and hold no '/'"
BAD_ARGUMENTS = {
    "no_job": ({"jobs": 0}, ValueError, "jobs=0: not a whole number from 1 to 1024"),
    # The command quotes the start of a long value alone.
    "long_jobs": ({"jobs": 10**70}, ValueError, f"jobs={10**70}: not a whole number from 1 to 1024"),
    "long_extension": ({"image_ext": "\u00e9" * 40}, ValueError,
                       f"image_ext={chr(0xe9) * 40!r}: {BAD_EXTENSIONS}"),
    "too_many_jobs": ({"jobs": 1025}, ValueError, "jobs=1025: not a whole number from 1 to 1024"),
    "extension_without_dot": ({"image_ext": ["jpg"]}, ValueError, f"image_ext=['jpg']: {BAD_EXTENSIONS}"),
    "extension_with_slash": ({"image_ext": (".jpg", "./png")}, ValueError, f"image_ext=('.jpg', './png'): {BAD_EXTENSIONS}"),
    "no_extension": ({"image_ext": []}, ValueError, f"image_ext=[]: {BAD_EXTENSIONS}"),
    "empty_report_name": ({"report": ""}, ValueError, "report='': the file name is empty"),
    "flag_not_bool": ({"dry_run": 1}, TypeError, "dry_run must be True or False"),
    "quiet_not_bool": ({"quiet": "no"}, TypeError, "quiet must be True or False"),
    "progress_not_callable": ({"progress": 5}, TypeError, "progress must be callable"),
    "unknown_format": ({"export": ("coco", "pascal")}, ValueError,
                       "export=('coco', 'pascal'): not a comma-separated list of the formats coco, yolo and voc, "
                       "each at most once"),
    "format_twice": ({"export": ["yolo", "yolo"]}, ValueError,
                     "export=['yolo', 'yolo']: not a comma-separated list of the formats coco, yolo and voc, "
                     "each at most once"),
    "unknown_keyword": ({"colour": True}, TypeError, ""),
    "min_size_zero": ({"min_size": 0}, ValueError,
                      "min_size=0: not a whole number from 1 to 9007199254740992"),
    "max_aspect_one": ({"max_aspect": 1.0}, ValueError,
                       "max_aspect=1.0: not 'off' or a number above 1 of at most 18 digits"),
    "dedupe_above_one": ({"dedupe": 1.5}, ValueError, "dedupe=1.5: not a number above 0 and at most 1"),
    "rename_without_new": ({"rename": {"dog": ""}}, ValueError, "rename={'dog': ''}: an empty name"),
    "dedupe_not_a_number": ({"dedupe": "same"}, ValueError,
                            "dedupe='same': not a number above 0 and at most 1"),
}


@pytest.mark.parametrize("case", BAD_ARGUMENTS)
def test_bad_arguments_create_nothing(tmp_path, case):
    make_dataset(tmp_path / "in", {"a": KEPT})
    keywords, error, message = BAD_ARGUMENTS[case]
    with pytest.raises(error) as caught:
        annosift.clean(tmp_path / "in", tmp_path / "out", **keywords)
    if error is ValueError:
        assert type(caught.value) is ValueError
        assert str(caught.value) == message
    else:
        assert str(caught.value).startswith(message)
    assert not (tmp_path / "out").exists()


def test_value_errors_of_a_run_are_not_told_as_keywords(tmp_path, mixed):
    # A root holding a NUL byte: the ValueError of the path, as run_job's.
    with pytest.raises(ValueError) as by_run_job:
        annosift.run_job(tmp_path / "in\0put", tmp_path / "out")
    with pytest.raises(ValueError) as by_clean:
        annosift.clean(tmp_path / "in\0put", tmp_path / "out", jobs=2)
    assert str(by_clean.value) == str(by_run_job.value)
    # An annotation that cannot be used: annosift.Error, with the file's
    # message, also when options were given.
    with pytest.raises(annosift.Error) as caught:
        annosift.clean(mixed, tmp_path / "out", jobs=2, image_ext=(".jpg", ".png"))
    assert str(caught.value).startswith(os.path.join(os.fsdecode(mixed), "Annotations", "bad.xml"))


def test_failure_raises_as_run_job_does(tmp_path, mixed):
    with pytest.raises(annosift.Error) as caught:
        annosift.clean(mixed, tmp_path / "out", image_ext=(".jpg", ".png"))
    assert caught.value.path == os.path.join(os.fsdecode(mixed), "Annotations", "bad.xml")
    with pytest.raises(FileNotFoundError):
        annosift.clean(tmp_path / "nowhere", tmp_path / "out")


def sized_xml(width, height, *objects):
    """An annotation of the given size with one object per (label, box)."""
    parts = [f"<annotation>\n<size><width>{width}</width><height>{height}</height></size>\n"]
    for label, (xmin, ymin, xmax, ymax) in objects:
        parts.append(f"<object><name>{label}</name><bndbox><xmin>{xmin}</xmin><ymin>{ymin}</ymin>"
                     f"<xmax>{xmax}</xmax><ymax>{ymax}</ymax></bndbox></object>\n")
    return "".join(parts) + "</annotation>\n"


def test_export_writes_what_the_command_writes(tmp_path, command):
    root = make_dataset(tmp_path / "in", {
        "a": sized_xml(100, 50, ("dog", (11, 21, 30, 25)), ("cat", (50, 1, 10, 50))),
        "b": sized_xml(640, 480, ("cat", (1, 1, 640, 480))),
        "dropped": sized_xml(640, 480, ("dog", (50, 1, 10, 50))),
    })
    for who in "command", "clean":
        os.makedirs(tmp_path / who)
    result = annosift.clean(root, tmp_path / "clean" / "out", export=("coco", "yolo"))
    by_command = command(["--export=coco,yolo", root, "out"], cwd=tmp_path / "command")
    assert by_command.returncode == 0, by_command.stderr
    assert result.copied == 2 and result.all_labels_removed == 1
    by_clean, by_cmd = tree(tmp_path / "clean"), tree(tmp_path / "command")
    # data.yaml, the list of images and yolo.data name the root they are in.
    for files, who in (by_clean, "clean"), (by_cmd, "command"):
        at = os.fsencode((tmp_path / who / "out").resolve())
        content, mode = files.pop(os.path.join(b"out", b"data.yaml"))
        assert b'path: "' + at + b'"\n' in content
        for name in b"train.txt", b"yolo.data":
            content, mode = files[os.path.join(b"out", name)]
            assert at + b"/" in content
            files[os.path.join(b"out", name)] = (content.replace(at, b"OUT"), mode)
    assert by_clean == by_cmd
    out = tmp_path / "clean" / "out"
    assert (out / "classes.txt").read_text() == "cat\ndog\n"
    assert (out / "labels" / "a.txt").read_text() == "1 0.200000 0.450000 0.200000 0.100000\n"
    assert not (out / "labels" / "dropped.txt").exists()
    coco = json.loads((out / "annotations.json").read_text())
    # In listing order, the order the run takes the entries in.
    listed = [os.fsdecode(n)[:-4] for n in os.listdir(os.path.join(root, b"Annotations"))]
    assert [i["file_name"] for i in coco["images"]] == [f"{s}.jpg" for s in listed if s != "dropped"]
    assert sorted(a["bbox"] for a in coco["annotations"]) == [[0, 0, 640, 480], [10, 20, 20, 5]]


def test_export_of_an_entry_without_size_raises_and_writes_none(tmp_path):
    root = make_dataset(tmp_path / "in", {"a": KEPT})
    with pytest.raises(annosift.Error) as caught:
        annosift.clean(root, tmp_path / "out", export="yolo")
    assert "no usable size for the export" in str(caught.value)
    assert caught.value.path.endswith("a.xml")
    assert sorted(os.listdir(tmp_path / "out")) == ["Annotations", "JPEGImages"]
    result = annosift.clean(root, tmp_path / "kept", export="yolo", keep_going=True)
    assert len(result.unusable) == 1 and result.copied == 0


def test_keywords_are_the_commands_options():
    parameters = inspect.signature(annosift.clean).parameters
    keywords = {name for name, p in parameters.items() if p.kind is p.KEYWORD_ONLY}
    options = {row[0].replace("-", "_") for row in _core._OPTIONS} - {"help", "version"}
    assert keywords == options | {"progress"}


class Progress:
    """A stand-in for a progress bar: notes each call and its thread."""

    def __init__(self, fail=False):
        self.calls = []
        self.threads = set()
        self.fail = fail

    def __call__(self, done, total):
        self.calls.append((done, total))
        self.threads.add(threading.get_ident())
        if self.fail:
            raise RuntimeError("progress bar gone")


def test_progress_is_reported_from_the_calling_thread(tmp_path, big_dataset):
    progress = Progress()
    result = annosift.clean(big_dataset, tmp_path / "out", jobs=1, progress=progress)

    assert result.copied == 3000
    assert progress.calls[-1] == (3000, 3000)
    assert progress.threads == {threading.get_ident()}
    assert all(total == 3000 for _, total in progress.calls)
    done = [d for d, _ in progress.calls]
    assert done == sorted(done)


def test_exception_from_progress_ends_the_run_cleanly(tmp_path, big_dataset):
    progress = Progress(fail=True)
    with pytest.raises(RuntimeError, match="progress bar gone"):
        annosift.clean(big_dataset, tmp_path / "out", progress=progress)
    assert len(progress.calls) == 1
    files = tree(tmp_path / "out")
    assert not [name for name in files if b".annosift-" in name]
    for name in files:
        if name.startswith(b"Annotations/"):
            assert b"JPEGImages/" + name[len(b"Annotations/"):-4] + b".jpg" in files
