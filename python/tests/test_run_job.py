"""annosift.run_job: the job of the command, its lines on sys.stdout, its
failures as Python exceptions."""

import dataclasses
import errno
import io
import os
import pathlib
import sys
import threading
import time

import pytest

import annosift
from conftest import KEPT, make_dataset, tree, voc_xml
INVALID = voc_xml((5, 5, 5, 20))  # no whole-pixel width: counted, dropped
EXTREME = voc_xml((0, 0, 60, 5), (2, 2, 12, 12))  # 60 by 5 goes, uncounted


class Recorder:
    """A sys.stdout that keeps every string written to it."""

    def __init__(self):
        self.writes = []

    def write(self, text):
        self.writes.append(text)
        return len(text)

    def flush(self):
        pass

    def text(self):
        return "".join(self.writes)


def record_stdout(monkeypatch):
    """Puts a Recorder in place of sys.stdout. Called in the test itself:
    pytest puts its own capture back in place after the fixtures."""
    recorder = Recorder()
    monkeypatch.setattr(sys, "stdout", recorder)
    return recorder


def expected_lines(root, messages, summary):
    """The lines of a run over ROOT, in the order its Annotations directory
    lists them, from a stem -> message dict."""
    names = os.listdir(os.path.join(os.fsencode(root), b"Annotations"))
    lines = []
    for i, name in enumerate(names):
        stem = os.path.splitext(name)[0]
        lines.append(b"%d/%d %s %s\n" % (i + 1, len(names), stem.ljust(40), messages[stem]))
    return b"".join(lines) + b"\n" + summary + b"\n"


def test_demo_runs_as_the_command(tmp_path, capsys, command, demo):
    result = command([demo, tmp_path / "by_command"])
    annosift.run_job(demo, tmp_path / "by_module")
    captured = capsys.readouterr()

    assert result.returncode == 0, result.stderr
    assert captured.out.encode() == result.stdout
    assert captured.err == "annosift: note: 5 boxes of extreme shape were removed (see --max-aspect)\n"
    assert captured.err.encode() == result.stderr
    assert tree(tmp_path / "by_module") == tree(tmp_path / "by_command")
    # As the demo's README tells.
    assert captured.out.splitlines()[-2:] == [
        "",
        "5 invalid bboxes in 4 invalid files, remove 3 empty files",
    ]
    kept = {os.path.splitext(name)[0] for name in os.listdir(tmp_path / "by_module" / "Annotations")}
    assert kept == {
        "01_kept_unchanged", "02_invalid_box_removed", "03_reversed_box_removed",
        "04_extreme_shape_removed", "09_non_ascii_text", "10_mixed_removals",
    }


def test_each_line_is_one_write_to_sys_stdout(tmp_path, monkeypatch):
    stdout = record_stdout(monkeypatch)
    entries = {"kept": KEPT, "invalid": INVALID, "extreme": EXTREME, "noimage": KEPT}
    root = make_dataset(tmp_path / "in", entries)

    assert annosift.run_job(root, tmp_path / "out") is None

    messages = {
        b"kept": b"copied",
        b"invalid": b"all labels are removed, will not copy.",
        b"extreme": b"copied",
        b"noimage": b"xml and jpg not match, will not copy.",
    }
    summary = b"1 invalid bboxes in 1 invalid files, remove 1 empty files"
    assert stdout.text().encode() == expected_lines(root, messages, summary)
    assert all(isinstance(w, str) and w.endswith("\n") and w.count("\n") == 1 for w in stdout.writes)
    assert sorted(os.listdir(tmp_path / "out" / "Annotations")) == ["extreme.xml", "kept.xml"]
    assert sorted(os.listdir(tmp_path / "out" / "JPEGImages")) == ["extreme.jpg", "kept.jpg"]
    cleaned = (tmp_path / "out" / "Annotations" / "extreme.xml").read_text()
    assert cleaned.count("<object>") == 1 and "<xmax>12</xmax>" in cleaned


class BytesPath:
    """An os.PathLike whose path is bytes."""

    def __init__(self, path):
        self.path = os.fsencode(path)

    def __fspath__(self):
        return self.path


@pytest.mark.parametrize("kind", [str, os.fsencode, pathlib.Path, BytesPath],
                         ids=["str", "bytes", "Path", "bytes-PathLike"])
def test_path_kinds(tmp_path, monkeypatch, kind):
    stdout = record_stdout(monkeypatch)
    make_dataset(tmp_path / "in", {"a": KEPT})

    annosift.run_job(kind(str(tmp_path / "in")), kind(str(tmp_path / "out")))

    assert stdout.text().startswith("1/1 a" + " " * 39 + " copied\n")
    assert (tmp_path / "out" / "Annotations" / "a.xml").is_file()
    assert (tmp_path / "out" / "JPEGImages" / "a.jpg").read_bytes() == b"image of a\n"


@pytest.mark.parametrize("bad, error", [(42, TypeError), (None, TypeError), ("in\0put", ValueError)])
def test_path_that_is_no_path(tmp_path, bad, error):
    with pytest.raises(error) as caught:
        annosift.run_job(bad, tmp_path / "out")
    assert not isinstance(caught.value, annosift.Error)
    assert not (tmp_path / "out").exists()


def test_undecodable_stems_survive(tmp_path, monkeypatch, command):
    stdout = record_stdout(monkeypatch)
    stems = [b"caf\xe9", b"\xff\xfe-raw", b"ok"]
    root = make_dataset(tmp_path / "in", {stem: KEPT for stem in stems})
    out = os.fsencode(tmp_path / "out")

    annosift.run_job(os.fsdecode(root), out)

    result = command([root, tmp_path / "by_command"])
    assert os.fsencode(stdout.text()) == result.stdout
    for stem in stems:
        assert b"%s copied\n" % stem.ljust(40) in result.stdout
        assert os.path.isfile(os.path.join(out, b"Annotations", stem + b".xml"))
        assert os.path.isfile(os.path.join(out, b"JPEGImages", stem + b".jpg"))


@dataclasses.dataclass
class Failure:
    """A failing run: the dataset's entries (None: no Annotations directory),
    the output root relative to tmp_path (None: the input root), a path
    below tmp_path made a directory before the run, and the expected
    exception with its errno, or its path, line and column."""

    entries: dict
    out_name: str
    error_type: type
    errno: int = None
    path: str = None
    line: int = None
    column: int = None
    directory: str = None


BAD_XML = os.path.join("in", "Annotations", "bad.xml")
BAD_JPG = os.path.join("in", "JPEGImages", "bad.jpg")
FAILURES = {
    "no_annotations_dir": Failure(None, "out", FileNotFoundError, errno=errno.ENOENT),
    "mismatched_tag": Failure(
        {"bad": "<annotation>\n<object>\n</annotation>\n"}, "out", annosift.Error,
        path=BAD_XML, line=3, column=3),
    "undefined_entity": Failure(
        {"bad": "<a>&nbsp;</a>"}, "out", annosift.Error, path=BAD_XML, line=1, column=4),
    "bad_coordinate": Failure(
        {"bad": voc_xml((1, 1, 9, 9), (1, 1, 9, "12px"))}, "out", annosift.Error, path=BAD_XML),
    "missing_bound": Failure(
        {"bad": "<a><object><bndbox><xmin>1</xmin><ymin>1</ymin><ymax>9</ymax></bndbox></object></a>"},
        "out", annosift.Error, path=BAD_XML),
    "output_root_is_a_file": Failure({}, "file", NotADirectoryError, errno=errno.ENOTDIR),
    # Refusals: no system call failed.
    "output_is_the_input": Failure({}, None, annosift.Error, path="in"),
    "annotation_not_regular": Failure(
        {"bad": KEPT}, "out", annosift.Error, path=BAD_XML, directory=BAD_XML),
    "image_not_regular": Failure(
        {"bad": KEPT}, "out", annosift.Error, path=BAD_JPG, directory=BAD_JPG),
}


def message_of(error):
    """The message the command prints for this failure."""
    if isinstance(error, annosift.Error):
        return str(error)
    return f"{error.filename}: {error.strerror}"


@pytest.mark.parametrize("case", FAILURES)
def test_failure_is_the_commands(tmp_path, monkeypatch, capsys, command, case):
    failure = FAILURES[case]
    good = {f"good{k}": KEPT for k in range(6)}
    if failure.entries is None:
        os.makedirs(tmp_path / "in" / "JPEGImages")
    else:
        make_dataset(tmp_path / "in", {**good, **failure.entries})
    if failure.directory is not None:
        os.unlink(tmp_path / failure.directory)
        os.mkdir(tmp_path / failure.directory)
    (tmp_path / "file").write_text("data\n")
    monkeypatch.chdir(tmp_path)  # relative paths, as in the command's messages
    in_dir = "in"
    out_dir = in_dir if failure.out_name is None else failure.out_name

    with pytest.raises(failure.error_type) as caught:
        annosift.run_job(in_dir, out_dir)
    error = caught.value
    captured = capsys.readouterr()
    result = command([in_dir, out_dir])

    assert type(error) is failure.error_type
    assert result.returncode == 1
    assert result.stderr == f"annosift: {message_of(error)}\n".encode()
    # The lines of the entries finished before the failure went out first.
    assert captured.out.encode() == result.stdout
    assert "invalid bboxes in" not in captured.out
    if isinstance(error, annosift.Error):
        assert isinstance(error, ValueError)
        assert error.path == failure.path
        assert (error.line, error.column) == (failure.line, failure.column)
        where = "" if failure.line is None else f":{failure.line}:{failure.column}"
        assert str(error).startswith(error.path + where + ": ")
    else:
        assert error.errno == failure.errno
        assert error.strerror == os.strerror(failure.errno)
        assert error.filename is not None and error.filename in result.stderr.decode()


@pytest.mark.parametrize("case", ["bad_annotation", "missing_input"])
def test_undecodable_names_in_failures(tmp_path, case):
    if case == "bad_annotation":
        root = make_dataset(os.path.join(os.fsencode(tmp_path), b"in"), {b"bad\xff": "<a>"})
        with pytest.raises(annosift.Error) as caught:
            annosift.run_job(root, tmp_path / "out")
        assert os.fsencode(caught.value.path) == os.path.join(root, b"Annotations", b"bad\xff.xml")
        assert os.fsencode(str(caught.value)).startswith(os.fsencode(caught.value.path) + b":1:4: ")
    else:
        root = os.path.join(os.fsencode(tmp_path), b"gone\xff")
        with pytest.raises(FileNotFoundError) as caught:
            annosift.run_job(root, tmp_path / "out")
        assert os.fsencode(caught.value.filename) == os.path.join(root, b"Annotations")


class FailingStdout:
    def __init__(self, error):
        self.error = error
        self.calls = 0

    def write(self, text):
        self.calls += 1
        raise self.error


@pytest.mark.parametrize("error", [RuntimeError("stdout is gone"), BrokenPipeError(errno.EPIPE, "Broken pipe")],
                         ids=["RuntimeError", "BrokenPipeError"])
def test_exception_from_sys_stdout_ends_the_run(tmp_path, monkeypatch, big_dataset, error):
    failing = FailingStdout(error)
    monkeypatch.setattr(sys, "stdout", failing)

    with pytest.raises(type(error)) as caught:
        annosift.run_job(big_dataset, tmp_path / "out")

    assert caught.value is error
    assert failing.calls == 1  # a failed stream is not written again
    # The run stopped long before the last of the 3000 entries.
    assert len(os.listdir(tmp_path / "out" / "Annotations")) < 2000


def test_no_sys_stdout_is_a_closed_standard_output(tmp_path, monkeypatch):
    make_dataset(tmp_path / "in", {"a": KEPT})
    monkeypatch.setattr(sys, "stdout", None)

    with pytest.raises(OSError) as caught:
        annosift.run_job(tmp_path / "in", tmp_path / "out")

    assert caught.value.errno == errno.EBADF
    assert caught.value.filename == "standard output"
    assert caught.value.strerror == os.strerror(errno.EBADF)


def test_other_threads_run_while_it_works(tmp_path, monkeypatch, big_dataset):
    monkeypatch.setattr(sys, "stdout", io.StringIO())
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.0005)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        time.sleep(0.01)
        start = time.monotonic()
        annosift.run_job(big_dataset, tmp_path / "out")
        end = time.monotonic()
    finally:
        stop.set()
        ticker.join()

    assert len(os.listdir(tmp_path / "out" / "Annotations")) == 3000
    quarter = (end - start) / 4
    during = [t for t in ticks if start + quarter < t < end - quarter]
    assert len(during) >= 3, f"{len(during)} ticks in the middle of a {end - start:.3f} s run"


def test_version_is_the_commands(command):
    result = command(["--version"])
    assert result.stdout == f"annosift {annosift.__version__}\n".encode()
    assert annosift.__version__.count(".") == 2
