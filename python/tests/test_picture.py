"""The run's picture from Python: the objects per label of a Result, how a
Result shows in a terminal and in Jupyter, strict=True, and the partial
Result a Ctrl-C carries."""

import html.parser
import signal
import subprocess
import sys

import pytest

import annosift
from conftest import interrupt_mid_run, make_dataset, voc_xml

# The demo's objects per label, as its README tells them.
DEMO_LABELS = {
    "bench": (1, 1, 0, {}), "bird": (1, 0, 0, {"invalid": 1}), "bottle": (1, 0, 0, {"invalid": 1}),
    "car": (2, 1, 0, {"invalid": 1}), "cat": (2, 2, 0, {}), "chaise café": (1, 1, 0, {}),
    "dog": (2, 2, 0, {}), "person": (2, 2, 0, {}), "pole": (3, 0, 0, {"extreme_aspect": 3}),
    "shelf": (1, 0, 0, {"extreme_aspect": 1}), "sofa": (1, 0, 0, {"invalid": 1}),
    "tvmonitor": (1, 0, 0, {"invalid": 1}), "wire": (1, 0, 0, {"extreme_aspect": 1}),
}


def test_by_label_counts_every_object_of_the_demo(tmp_path, demo):
    result = annosift.clean(demo, tmp_path / "out")
    assert list(result.by_label) == sorted(DEMO_LABELS, key=str.encode)
    assert {label: (c.read, c.kept, c.changed, dict(c.removed))
            for label, c in result.by_label.items()} == DEMO_LABELS
    removed = [sum(c.removed.get(reason, 0) for c in result.by_label.values())
               for reason in ("invalid", "extreme_aspect")]
    assert removed == [result.invalid_boxes, result.extreme_boxes]


def test_by_label_of_skipped_and_imageless_entries_is_empty(tmp_path):
    root = make_dataset(tmp_path / "in", {"noimage": voc_xml((1, 1, 20, 20)), "bad": "<annotation>"})
    result = annosift.clean(root, tmp_path / "out", keep_going=True)
    assert (result.image_missing, len(result.unusable), result.by_label) == (1, 1, {})


def test_repr_is_a_few_readable_lines(tmp_path, demo):
    text = repr(annosift.clean(demo, tmp_path / "out"))
    lines = text.splitlines()
    assert lines[0] == "Result(entries=10, copied=6, image_missing=1, all_labels_removed=3,"
    assert all(line.startswith(" " * 7) and not line.startswith(" " * 8) for line in lines[1:4])
    assert "       by_label={'bench': LabelCounts(read=1, kept=1, changed=0, removed={})," in lines
    assert "                 'pole': LabelCounts(read=3, kept=0, changed=0, removed={'extreme_aspect': 3})," in lines
    assert text.endswith("removed={'extreme_aspect': 1})})")
    # The same fields, readable back.
    namespace = {"Result": annosift.Result, "LabelCounts": annosift.LabelCounts}
    assert eval(text, namespace).by_label == annosift.clean(demo, tmp_path / "again").by_label


class Cells(html.parser.HTMLParser):
    """The cell texts of each row of each table, and the elements met."""

    def __init__(self):
        super().__init__()
        self.tables, self.tags, self.cell = [], [], None

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.tables[-1][-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def test_repr_html_is_a_table_of_outcomes_and_one_of_labels(tmp_path):
    root = make_dataset(tmp_path / "in", {
        "a": voc_xml((1, 1, 20, 20), (5, 5, 5, 20)).replace("dog", "&lt;b&gt;&amp;", 1),
        "b": voc_xml((0, 0, 60, 5)), "noimage": voc_xml((1, 1, 20, 20)),
    })
    cells = Cells()
    cells.feed(annosift.clean(root, tmp_path / "out")._repr_html_())
    assert "b" not in cells.tags  # a label is text, never markup
    outcomes, labels = cells.tables
    assert outcomes == [["entries", "3", "copied", "1", "image_missing", "1",
                         "all_labels_removed", "1", "skipped", "0"]]
    assert labels == [["label", "read", "kept", "extreme_aspect", "invalid", "changed"],
                      ["<b>&", "1", "1", "0", "0", "0"],
                      ["dog", "2", "0", "1", "1", "0"]]


def test_repr_html_shows_the_entries_kept_without_objects_when_any(tmp_path):
    root = make_dataset(tmp_path / "in", {"a": voc_xml((1, 1, 20, 20)), "b": voc_xml((0, 0, 60, 5))})
    cells = Cells()
    result = annosift.clean(root, tmp_path / "out", keep_empty=True)
    cells.feed(result._repr_html_())
    assert (result.copied, result.kept_empty, result.all_labels_removed) == (1, 1, 0)
    assert cells.tables[0] == [["entries", "2", "copied", "1", "image_missing", "0",
                                "all_labels_removed", "0", "kept_empty", "1", "skipped", "0"]]
    assert sorted(p.name for p in (tmp_path / "out" / "Annotations").iterdir()) == ["a.xml", "b.xml"]


@pytest.mark.parametrize("entries, raises", [
    ({"a": voc_xml((1, 1, 20, 20))}, False),
    ({"a": voc_xml((1, 1, 20, 20), (5, 5, 5, 20))}, True),
    ({"a": voc_xml((1, 1, 20, 20)), "b": voc_xml((0, 0, 60, 5))}, True),
    ({"a": voc_xml((1, 1, 20, 20)), "noimage": voc_xml((1, 1, 20, 20))}, True),
], ids=["clean", "invalid_box", "dropped", "no_image"])
def test_strict_raises_when_the_dataset_needed_cleaning(tmp_path, entries, raises):
    root = make_dataset(tmp_path / "in", entries)
    if not raises:
        assert annosift.clean(root, tmp_path / "out", strict=True).copied == 1
        return
    with pytest.raises(annosift.NeedsCleaning) as caught:
        annosift.clean(root, tmp_path / "out", strict=True)
    assert caught.value.result == annosift.clean(root, tmp_path / "again")
    # Everything was written all the same.
    assert (tmp_path / "out" / "Annotations" / "a.xml").exists()


def test_strict_must_be_a_bool(tmp_path, demo):
    with pytest.raises(TypeError, match="strict must be True or False"):
        annosift.clean(demo, tmp_path / "out", strict=1)
    assert not (tmp_path / "out").exists()


# Interrupted with SIGINT mid-run: the exception, and the Result of the
# entries finished, against the lines those entries printed.
CHILD = """
import sys
import time
import annosift
class SlowStdout:
    def __init__(self, path):
        self.file = open(path, "w")
    def write(self, text):
        time.sleep(0.0005)
        return self.file.write(text)
    def flush(self):
        self.file.flush()
in_dir, out_dir, lines = sys.argv[1:]
sys.stdout = SlowStdout(lines)
try:
    annosift.clean(in_dir, out_dir, quiet=False)
except annosift.Interrupted as stopped:
    sys.stdout.flush()
    sys.stderr.write(f"{isinstance(stopped, KeyboardInterrupt)} {stopped.result.entries} "
                     f"{stopped.result.copied} {sorted(stopped.result.by_label)}\\n")
    sys.exit(3)
"""


def test_ctrl_c_carries_the_result_of_the_entries_finished(tmp_path, big_dataset):
    out = tmp_path / "out"
    lines = tmp_path / "lines"
    process = subprocess.Popen([sys.executable, "-c", CHILD, big_dataset, out, lines],
                               stderr=subprocess.PIPE)
    interrupt_mid_run(process, out, signal.SIGINT)
    told = process.stderr.read().decode().split(" ", 3)
    printed = lines.read_text().splitlines()
    assert process.returncode == 3, told
    assert told[0] == "True"
    assert 0 < int(told[1]) == int(told[2]) == len(printed) < 3000
    assert told[3] == "['dog']\n"
