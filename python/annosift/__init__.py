"""annosift: cleans Pascal VOC object-detection datasets.

clean(in_root, out_root, ...) writes a cleaned copy of the dataset in_root
to out_root, exactly as the annosift command does with the same options,
and returns its counts as a Result. run_job(in_dir, out_dir) runs the plain
job and writes the command's lines to sys.stdout.
"""

import dataclasses
import os
from typing import Callable, Iterable, Optional, Tuple, Union


class Error(ValueError):
    """An annotation whose content cannot be used, or a file the job
    refuses: one that is no regular file, or an output that is the input.

    str(error) is the message the annosift command prints, for example
    "in/Annotations/7.xml:12:5: mismatched tag" or "in/JPEGImages/7.jpg:
    not a regular file". path is the file concerned (a str, decoded as
    os.fsdecode does); line and column locate the fault when it is known,
    and are None otherwise.
    """

    def __init__(self, message, path=None, line=None, column=None):
        super().__init__(message)
        self.path = path
        self.line = line
        self.column = column


from ._core import __version__, run_job  # noqa: E402  (needs Error above)
from . import _core  # noqa: E402

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


@dataclasses.dataclass(frozen=True)
class ImageSet:
    """A split list carried over with image_sets=True."""

    path: str  # "ImageSets/<dir>/<name>.txt", below either root
    lines: int  # lines in the input's list
    kept: int  # lines written to the output's (with dry_run: that would be)


@dataclasses.dataclass(frozen=True)
class Result:
    """What a run of clean() did: the counts of the command's summary and
    more, over the entries that were finished."""

    entries: int  # entries of IN_ROOT/Annotations handled
    copied: int  # annotations written beside a copy of their image
    image_missing: int  # entries skipped: no image
    all_labels_removed: int  # annotations dropped: no object left
    invalid_boxes: int  # objects removed: no whole-pixel width or height
    invalid_files: int  # annotations that held such an object
    extreme_boxes: int  # objects removed: extreme shape
    extreme_files: int  # annotations that held such an object
    unusable: Tuple[Error, ...]  # with keep_going: the error of each skipped entry
    image_sets: Tuple[ImageSet, ...]  # with image_sets: each split list, in order


# Options of the command that clean() does not pass on: its quiet means
# more than --quiet, and help and version ask for no run.
_NOT_PASSED = ("quiet", "help", "version")


def _option_words(options):
    """The command-line words of `options` (keyword -> value), one keyword
    for each option of the command's table, named after its long name: a
    flag is passed when true, an option with a value unless it is None."""
    words = []
    for long_name, _, value_name, _ in _core._OPTIONS:
        if long_name in _NOT_PASSED:
            continue
        keyword = long_name.replace("-", "_")
        value = options[keyword]
        if value_name is None:
            if not isinstance(value, bool):
                raise TypeError(f"{keyword} must be True or False, not {value!r}")
            if value:
                words.append(f"--{long_name}")
            continue
        if value is None:
            continue
        if isinstance(value, int) and not isinstance(value, bool):
            value = str(value)
        elif not isinstance(value, (str, bytes, os.PathLike)):
            # A list of values, as the command takes them: comma-separated.
            value = ",".join(os.fsdecode(item) for item in value)
        words += [f"--{long_name}", value]
    return words


def clean(
    in_root: _Path,
    out_root: _Path,
    *,
    report: Optional[_Path] = None,
    dry_run: bool = False,
    quiet: bool = True,
    jobs: Optional[int] = None,
    image_ext: Union[str, Iterable[str]] = (".jpg",),
    image_sets: bool = False,
    keep_going: bool = False,
    sync: bool = False,
    export: Optional[Union[str, Iterable[str]]] = None,
    progress: Optional[Callable[[int, int], object]] = None,
) -> Result:
    """Cleans the Pascal VOC dataset in_root into out_root, as the command
    `annosift [OPTION]... IN_ROOT OUT_ROOT` does, and returns its counts.

    The keyword arguments are the command's options: report (--report FILE),
    dry_run (--dry-run), jobs (--jobs N; None: one thread per core, at most
    8), image_ext (--image-ext: one extension or several, tried in order),
    image_sets (--image-sets), keep_going (--keep-going), sync (--sync),
    export (--export: "coco", "yolo" or both, e.g. ("coco", "yolo")).
    They are checked as the command checks them: a bad value raises
    ValueError with the command's words, e.g. "--jobs: not a whole number
    from 1 to 1024: '0'". Paths are str, bytes or os.PathLike.

    The Result holds the counts; with keep_going the annosift.Error of
    each skipped entry; with image_sets an ImageSet for each split list.

    Prints nothing unless quiet is False: then the command's lines go to
    sys.stdout as run_job writes them (and, with keep_going, the error line
    of each skipped entry to sys.stderr).

    progress, when given, is called as progress(done, total) from the
    calling thread while the job runs, at most about 10 times a second and
    once at the end: done entries of total listed.

    Raises as run_job does: OSError when a file-system operation fails,
    annosift.Error when an annotation cannot be used (unless keep_going),
    and the exception of a signal handler (KeyboardInterrupt on Ctrl-C) or
    of progress, which end the run as a failure does: the entries finished
    stay, and no half-written file or temporary is left.
    """
    words = _option_words({
        "report": report, "dry_run": dry_run, "jobs": jobs, "image_ext": image_ext,
        "image_sets": image_sets, "keep_going": keep_going, "sync": sync,
        "export": export,
    })
    if not isinstance(quiet, bool):
        raise TypeError(f"quiet must be True or False, not {quiet!r}")
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be callable, not {progress!r}")
    counts, unusable, image_sets = _core._clean([*words, "--", in_root, out_root], quiet, progress)
    return Result(**counts, unusable=tuple(unusable),
                  image_sets=tuple(ImageSet(*found) for found in image_sets))


__all__ = ["Error", "ImageSet", "Result", "clean", "run_job", "__version__"]
