"""Datasets and the built command for the tests of the annosift module."""

import os
import signal
import subprocess
import sys
import time

import pytest

# The built command, when the tests run through ctest: what the module does
# is compared with what it does.
BINARY = os.environ.get("ANNOSIFT_BINARY")
DEMO = os.environ.get("ANNOSIFT_DEMO")


def voc_xml(*boxes):
    """An annotation with one object per box (xmin, ymin, xmax, ymax)."""
    parts = ["<annotation>\n\t<filename>x.jpg</filename>\n"]
    for box in boxes:
        xmin, ymin, xmax, ymax = box
        parts.append(
            "\t<object>\n\t\t<name>dog</name>\n\t\t<bndbox>\n"
            f"\t\t\t<xmin>{xmin}</xmin>\n\t\t\t<ymin>{ymin}</ymin>\n"
            f"\t\t\t<xmax>{xmax}</xmax>\n\t\t\t<ymax>{ymax}</ymax>\n"
            "\t\t</bndbox>\n\t</object>\n"
        )
    parts.append("</annotation>\n")
    return "".join(parts)


KEPT = voc_xml((1, 1, 20, 20))


def make_dataset(root, entries):
    """Makes ROOT/Annotations and ROOT/JPEGImages holding `entries`, a dict
    from stem (str or bytes) to the annotation text (str or bytes); a stem
    whose text is None gets an image but no annotation, and one whose stem
    starts with "noimage" gets an annotation but no image. Returns ROOT as
    bytes."""
    root = os.fsencode(root)
    os.makedirs(os.path.join(root, b"Annotations"), exist_ok=True)
    os.makedirs(os.path.join(root, b"JPEGImages"), exist_ok=True)
    for stem, text in entries.items():
        stem = os.fsencode(stem)
        if text is not None:
            if isinstance(text, str):
                text = text.encode()
            with open(os.path.join(root, b"Annotations", stem + b".xml"), "wb") as f:
                f.write(text)
        if not stem.startswith(b"noimage"):
            with open(os.path.join(root, b"JPEGImages", stem + b".jpg"), "wb") as f:
                f.write(b"image of " + stem + b"\n")
    return root


def tree(root):
    """Every file below ROOT (bytes paths relative to it) with its content
    and permission bits."""
    root = os.fsencode(root)
    files = {}
    for dirpath, _, names in os.walk(root):
        for name in names:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = (f.read(), os.stat(path).st_mode)
    return files


# Annotations a run may have put in place ahead of the last entry it
# finished: its window of staged entries, 4 per worker, at most 8 workers.
# One more than that in OUT means that some entry is finished for good.
PLACED_AHEAD_AT_MOST = 4 * 8


def interrupt_mid_run(process, out, sig=signal.SIGINT):
    """Sends `sig` to `process` once some entry of its run into OUT is
    finished for good, and waits for it to end."""
    annotations = os.path.join(out, "Annotations")
    deadline = time.monotonic() + 30
    while not (
        os.path.isdir(annotations)
        and len(os.listdir(annotations)) > PLACED_AHEAD_AT_MOST
    ):
        assert process.poll() is None and time.monotonic() < deadline
        time.sleep(0.001)
    process.send_signal(sig)
    process.wait(timeout=30)


def run_command(args, **kwargs):
    """Runs the built command; the result has bytes stdout and stderr."""
    return subprocess.run([BINARY, *args], capture_output=True, **kwargs)


def run_main(args, **kwargs):
    """Runs python3 -m annosift with the module under test."""
    return subprocess.run(
        [sys.executable, "-m", "annosift", *args], capture_output=True, **kwargs
    )


@pytest.fixture(scope="session")
def big_dataset(tmp_path_factory):
    """3000 tiny entries, each kept: more lines than the report buffers at
    once, and a run long enough to be interrupted."""
    root = tmp_path_factory.mktemp("big") / "in"
    return make_dataset(root, {f"img{k:05d}": KEPT for k in range(3000)})


@pytest.fixture
def command():
    if not BINARY:
        pytest.skip("ANNOSIFT_BINARY (the built command) is not set")
    return run_command


@pytest.fixture
def demo():
    if not DEMO or not os.path.isdir(os.path.join(DEMO, "Annotations")):
        pytest.skip("no demo dataset")
    return DEMO
