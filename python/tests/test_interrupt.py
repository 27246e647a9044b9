"""Ctrl-C during a run started from Python: KeyboardInterrupt in the
caller, and the tree a failure leaves; the same for any signal whose
Python handler raises."""

import json
import os
import signal
import subprocess
import sys

import pytest

from conftest import interrupt_mid_run, make_dataset, tree

# Runs the job, its lines to the file LINES (and for clean, its report to
# LINES.jsonl), and tells how it ended on standard error. SIGTERM gets a
# handler that raises.
CHILD = """
import signal
import sys
import annosift
def stop(*_):
    raise KeyboardInterrupt
signal.signal(signal.SIGTERM, stop)
import time
# Lines to a file, each write a little slow, so that the run is surely
# under way when the signal comes, however busy the machine.
class SlowStdout:
    def __init__(self, path):
        self.file = open(path, "w")
    def write(self, text):
        time.sleep(0.0005)
        return self.file.write(text)
    def flush(self):
        self.file.flush()
call, in_dir, out_dir, lines = sys.argv[1:]
sys.stdout = SlowStdout(lines)
try:
    if call == "run_job":
        annosift.run_job(in_dir, out_dir)
    else:
        annosift.clean(in_dir, out_dir, quiet=False, report=lines + ".jsonl")
except KeyboardInterrupt:
    sys.stderr.write("KeyboardInterrupt\\n")
    sys.exit(3)
"""


@pytest.fixture(scope="module")
def complete(tmp_path_factory, big_dataset):
    """The output of the whole run over big_dataset."""
    import annosift

    out = tmp_path_factory.mktemp("complete") / "out"
    with open(os.devnull, "w") as null:
        stdout, sys.stdout = sys.stdout, null
        try:
            annosift.run_job(big_dataset, out)
        finally:
            sys.stdout = stdout
    return tree(out)


@pytest.mark.parametrize("call, sig", [("run_job", signal.SIGINT), ("clean", signal.SIGINT),
                                       ("clean", signal.SIGTERM)], ids=["run_job", "clean", "clean_sigterm"])
def test_signal_raises_in_the_caller_and_leaves_whole_entries(tmp_path, big_dataset, complete, call, sig):
    out = tmp_path / "out"
    lines = tmp_path / "lines"
    process = subprocess.Popen([sys.executable, "-c", CHILD, call, big_dataset, out, lines],
                               stderr=subprocess.PIPE)
    interrupt_mid_run(process, out, sig)

    assert (process.returncode, process.stderr.read()) == (3, b"KeyboardInterrupt\n")
    files = tree(out)
    annotations = [name for name in files if name.startswith(b"Annotations/")]
    # Stopped part of the way, as at a failure: every file left is whole
    # (no temporary among them), and every annotation has its image.
    assert 0 < len(annotations) < 3000
    for name, content in files.items():
        assert content == complete[name], name
    for name in annotations:
        assert b"JPEGImages/" + name[len(b"Annotations/"):-4] + b".jpg" in files
    # The lines of the entries finished went out, and nothing more.
    printed = lines.read_text().splitlines()
    assert [line.split()[-1] for line in printed] == ["copied"] * len(annotations)
    assert [line.split("/")[0] for line in printed] == [str(k) for k in range(1, len(printed) + 1)]
    if call == "clean":
        # The report is whole too: what was read, a record per entry
        # finished, then the end.
        with open(f"{lines}.jsonl") as f:
            records = [json.loads(line) for line in f]
        assert [r["type"] for r in records] == (
            ["dataset"] + ["entry"] * len(annotations) + ["error"])
        assert records[-1]["message"] == "cancelled"


def _raising_at_the_end(raise_it):
    """A progress callback that calls raise_it() once every entry is done:
    on its last call, after the run."""
    def progress(done, total):
        if done == total:
            raise_it()
    return progress


def _raise(exception):
    raise exception


def _interrupt():
    os.kill(os.getpid(), signal.SIGINT)
    # Python runs the handler, which raises, before this loop is through.
    for _ in range(1000):
        pass


@pytest.mark.parametrize("raise_it, raised", [
    (lambda: _raise(RuntimeError("progress bar gone")), RuntimeError),
    (lambda: _raise(KeyboardInterrupt()), KeyboardInterrupt),
    (_interrupt, KeyboardInterrupt),
], ids=["progress_raises", "progress_interrupts", "ctrl_c"])
def test_an_exception_once_the_run_is_over_carries_the_complete_result(tmp_path, demo, raise_it, raised):
    import annosift

    expected = annosift.clean(demo, tmp_path / "reference", image_sets=True,
                              report=tmp_path / "reference.jsonl")
    with pytest.raises(raised) as caught:
        annosift.clean(demo, tmp_path / "out", image_sets=True, report=tmp_path / "r.jsonl",
                       progress=_raising_at_the_end(raise_it))
    assert caught.value.result == expected
    if raised is KeyboardInterrupt:
        assert isinstance(caught.value, annosift.Interrupted)
    # The output and the report are complete: those of the run undisturbed.
    assert tree(tmp_path / "out") == tree(tmp_path / "reference")
    assert (tmp_path / "r.jsonl").read_bytes() == (tmp_path / "reference.jsonl").read_bytes()


def test_an_exception_that_stops_the_run_carries_no_result(tmp_path, big_dataset):
    import annosift

    def progress(done, total):
        if done < total:
            raise RuntimeError("progress bar gone")

    with pytest.raises(RuntimeError) as caught:
        annosift.clean(big_dataset, tmp_path / "out", jobs=1, progress=progress)
    assert not hasattr(caught.value, "result")


def test_the_error_that_ended_a_failed_run_is_raised_not_the_interrupt(tmp_path):
    import annosift

    root = make_dataset(tmp_path / "in", {"a": "<annotation>\n<object>\n</annotation>\n"})
    report = tmp_path / "r.jsonl"

    def progress(done, total):
        # Once the failed run has put its report in place: after it ended.
        if report.exists():
            raise KeyboardInterrupt()

    with pytest.raises(annosift.Error) as caught:
        annosift.clean(root, tmp_path / "out", report=report, progress=progress)
    assert str(caught.value).startswith(os.fsdecode(root))
    assert isinstance(caught.value.__context__, KeyboardInterrupt)
    assert not hasattr(caught.value, "result")
