"""annosift: cleans Pascal VOC object-detection datasets.

clean(in_root, out_root, ...) writes a cleaned copy of the dataset in_root
to out_root, exactly as the annosift command does with the same options,
and returns its counts as a Result. run_job(in_dir, out_dir) runs the plain
job and writes the command's lines to sys.stdout.
"""

import dataclasses
import html
import os
from typing import Callable, Dict, Iterable, Mapping, Optional, Tuple, Union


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


class Interrupted(KeyboardInterrupt):
    """Ctrl-C (or another KeyboardInterrupt) during a run of clean() that
    had not failed: result is the Result of the entries finished before it.
    complete is True when it came once the run had finished: the output and
    the report are then complete, and result is what clean() would have
    returned. (A run that had failed raises its own error instead, with the
    KeyboardInterrupt as __context__.) Caught by `except KeyboardInterrupt`
    as any Ctrl-C is."""

    def __init__(self, result, complete=False):
        super().__init__()
        self.result = result
        self.complete = complete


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
class LabelCounts:
    """The objects of one label, each under the label it ends with (a
    removed one under the name it had when removed): read = kept + every
    removed count, changed a part of kept, as the --stats table gives them."""

    read: int  # objects of the label in the annotations cleaned
    kept: int  # kept, changed or not
    changed: int  # kept and changed
    removed: Mapping[str, int]  # by reason ("invalid", "extreme_aspect", ...)


@dataclasses.dataclass(frozen=True, repr=False)
class Result:
    """What a run of clean() did: the counts of the command's summary and
    more, over the entries that were finished.

    repr() gives the fields over several lines; in Jupyter a Result shows
    as a small table of the counts and of the objects per label."""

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
    kept_empty: int = 0  # with keep_empty: annotations written without objects
    # The counts of the repairs, 0 unless their keyword is given.
    class_boxes: int = 0  # objects removed: name not in classes
    class_files: int = 0
    outside_boxes: int = 0  # with clip: objects removed, wholly outside the image
    outside_files: int = 0
    too_small_boxes: int = 0  # objects removed: below min_size
    too_small_files: int = 0
    duplicate_boxes: int = 0  # with dedupe: objects removed as duplicates
    duplicate_files: int = 0
    malformed_lines: int = 0  # YOLO label lines (COCO annotations) that are no box
    malformed_files: int = 0
    # COCO annotations whose category_id names nothing, whose id an earlier
    # one has, whose bbox has a negative width or height.
    unknown_category_boxes: int = 0
    unknown_category_files: int = 0
    duplicate_id_boxes: int = 0
    duplicate_id_files: int = 0
    negative_size_boxes: int = 0
    negative_size_files: int = 0
    # YOLO: the images copied with no objects to judge (no label file, or
    # an empty one), the label files without their image, and the polygon
    # lines kept unjudged.
    backgrounds: int = 0
    orphan_labels: int = 0
    polygon_lines: int = 0
    dropped_records: int = 0  # COCO records no entry's: bad images, lost annotations
    renamed_objects: int = 0  # kept objects renamed
    renamed_files: int = 0
    clipped_boxes: int = 0  # kept boxes clipped
    clipped_files: int = 0
    unclipped_files: int = 0  # with clip: annotations without a usable size
    # With check_images (or fix_size): the images checked, those whose
    # declared size differs, those whose content is of another format than
    # their extension says, and the images no annotation paired.
    images_checked: int = 0
    size_mismatches: int = 0
    format_mismatches: int = 0
    orphan_images: int = 0
    images_unusable: int = 0  # with keep_going: entries skipped for their image
    # With find_duplicates: the groups of exact copies and their images, the
    # same of near copies ("near"), and with image_sets the images that
    # have a copy in another split list.
    exact_duplicate_groups: int = 0
    exact_duplicate_images: int = 0
    near_duplicate_groups: int = 0
    near_duplicate_images: int = 0
    leaking_images: int = 0
    duplicates_dropped: int = 0  # with dedupe_images: copies dropped
    # With classes: each name met outside them, with its number of objects.
    other_classes: Dict[str, int] = dataclasses.field(default_factory=dict)
    # The objects per label, in byte order of the labels (the --stats
    # table); left out of ==, which compares the counts.
    by_label: Mapping[str, LabelCounts] = dataclasses.field(default_factory=dict, compare=False)

    def __repr__(self):
        pieces = [f"{field.name}={getattr(self, field.name)!r}"
                  for field in dataclasses.fields(self) if field.name != "by_label"]
        labels = [f"{label!r}: {counts!r}" for label, counts in self.by_label.items()]
        pieces.append("by_label={" + (",\n                 ".join(labels)) + "}")
        lines, line = [], "Result("
        for k, piece in enumerate(pieces):
            piece += ")" if k == len(pieces) - 1 else ","
            if line.strip() != "Result(" and len(line) + 1 + len(piece) > 79:
                lines.append(line)
                line = "      "
            line += (" " if not line.endswith("(") else "") + piece
        lines.append(line)
        return "\n".join(lines)

    def _repr_html_(self):
        reasons = sorted({reason for counts in self.by_label.values() for reason in counts.removed})
        cell = lambda value, tag="td": f"<{tag}>{html.escape(str(value))}</{tag}>"
        outcomes = "".join(cell(name, "th") + cell(getattr(self, name)) for name in (
            "entries", "copied", "image_missing", "all_labels_removed",
            *(["kept_empty"] if self.kept_empty else [])))
        rows = [cell("skipped", "th") + cell(len(self.unusable))]
        head = "".join(cell(name, "th") for name in ["label", "read", "kept", *reasons, "changed"])
        body = "".join(
            "<tr>" + cell(label) + cell(counts.read) + cell(counts.kept)
            + "".join(cell(counts.removed.get(reason, 0)) for reason in reasons)
            + cell(counts.changed) + "</tr>"
            for label, counts in self.by_label.items())
        return (f"<table><tr>{outcomes}{rows[0]}</tr></table>"
                f"<table><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>")


class NeedsCleaning(Exception):
    """Raised by clean(strict=True) after a run that went through but
    removed or changed anything (a size fix_size rewrote too), found
    entries without an image or, with find_duplicates and image_sets, an
    image with a copy in another split list (what gives the command's
    --strict exit status 4); result is its Result."""

    def __init__(self, result):
        super().__init__("the dataset needed cleaning")
        self.result = result


# Options of the command that clean() does not pass on: its quiet means
# more than --quiet, its progress is a callable, strict is judged here, and
# help and version ask for no run.
_NOT_PASSED = ("quiet", "progress", "strict", "help", "version")


def _option_words(options):
    """The command-line words of `options` (keyword -> value), one keyword
    for each option of the command's table, named after its long name: a
    flag is passed when true, an option with a value unless it is None,
    and one whose value may be left out as the flag when True, with the
    value otherwise. Returns them with the items of the list options given
    a list (or, for rename, a mapping) rather than a str: {long name:
    [item, ...]}, each item passed whole, never joined into the command's
    syntax; rename's pairs as OLD, NEW, OLD, NEW..."""
    words, items = [], {}
    for long_name, _, value_name, _, value_optional, takes_items in _core._OPTIONS:
        if long_name in _NOT_PASSED:
            continue
        keyword = long_name.replace("-", "_")
        value = options[keyword]
        if value_name is None or (value_optional and isinstance(value, bool)):
            if not isinstance(value, bool):
                raise TypeError(f"{keyword} must be True or False, not {value!r}")
            if value:
                words.append(f"--{long_name}")
            continue
        if value is None:
            continue
        if takes_items and _is_list(value):
            items[long_name] = _items(keyword, value)
        elif value_optional:
            words.append(f"--{long_name}={os.fsdecode(_value_word(keyword, value))}")
        else:
            words += [f"--{long_name}", _value_word(keyword, value)]
    return words, items


def _is_list(value):
    """Whether `value` is a list of items rather than one word."""
    return not isinstance(value, (str, bytes, os.PathLike, int, float))


def _items(keyword, value):
    """The items of the list `value`: its elements, or a mapping's keys and
    values in turn."""
    if isinstance(value, Mapping):
        return [part for pair in value.items() for part in pair]
    if keyword == "rename":
        raise TypeError(f"rename must be a str or a mapping, not {value!r}")
    return list(value)


def _value_word(keyword, value):
    """The command-line word of an option's value."""
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return str(value)
    if isinstance(value, (str, bytes, os.PathLike)):
        return value
    raise TypeError(f"{keyword} takes no list, not {value!r}")


def _quoted(value):
    """The bytes `value` as the command's errors quote it: at most their
    first 60 bytes (not cutting a UTF-8 sequence), then "...", decoded as
    os.fsdecode does."""
    if len(value) > 60:
        end = 60
        while end > 57 and value[end] & 0xC0 == 0x80:
            end -= 1
        value = value[:end] + b"..."
    return f"'{os.fsdecode(value)}'"


def _keyword_error(error, options):
    """The ValueError of the command's parser, `error`, in the words of
    clean(): "--jobs: not a whole number from 1 to 1024: '0'" becomes
    "jobs=0: not a whole number from 1 to 1024". Any other ValueError (a
    root that holds a NUL byte, say) comes back as it is."""
    message = str(error)
    for long_name, _, value_name, _, _, _ in _core._OPTIONS:
        keyword = long_name.replace("-", "_")
        prefix = f"--{long_name}: "
        if keyword not in options or not message.startswith(prefix):
            continue
        cause = message[len(prefix):]
        value = options[keyword]
        if value_name is not None and not _is_list(value):
            # The command ends with the value it was given: the keyword's.
            quoted = f": {_quoted(os.fsencode(_value_word(keyword, value)))}"
            if cause.endswith(quoted):
                cause = cause[:-len(quoted)]
        return ValueError(f"{keyword}={value!r}: {cause}")
    return error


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
    keep_empty: bool = False,
    sync: bool = False,
    replace: bool = False,
    sort: bool = False,
    clip: bool = False,
    min_size: Optional[int] = None,
    max_aspect: Union[None, float, str] = None,
    classes: Union[None, str, Iterable[str]] = None,
    rename: Union[None, str, Mapping[str, str]] = None,
    dedupe: Union[bool, float] = False,
    stats: bool = False,
    html: Optional[_Path] = None,
    strict: bool = False,
    check_images: Union[bool, str] = False,
    fix_size: bool = False,
    find_duplicates: Union[bool, str] = False,
    dedupe_images: bool = False,
    split: Optional[str] = None,
    export: Optional[Union[str, Iterable[str]]] = None,
    format: Optional[str] = None,
    coco: Optional[_Path] = None,
    progress: Optional[Callable[[int, int], object]] = None,
) -> Result:
    """Cleans the Pascal VOC (or YOLO, or COCO) dataset in_root into out_root, as the command
    `annosift [OPTION]... IN_ROOT OUT_ROOT` does, and returns its counts.

    The keyword arguments are the command's options: report (--report FILE),
    dry_run (--dry-run), jobs (--jobs N; None: one thread per core, at most
    8), image_ext (--image-ext: one extension or several, tried in order),
    image_sets (--image-sets), keep_going (--keep-going), keep_empty
    (--keep-empty: an annotation left without objects is written beside
    its image, counted in kept_empty), sync (--sync),
    replace (--replace), sort (--sort), and the repairs: clip (--clip),
    min_size (--min-size N), max_aspect (--max-aspect: a number above 1,
    or "off"), classes (--classes: the
    names kept, or "@FILE"), rename (--rename: a dict of old name to new,
    or "@FILE"), dedupe (--dedupe: True for the same box, or the least
    intersection over union, in (0, 1]);
    stats (--stats: the table goes with the lines, so quiet=False shows
    it), html (--html FILE), strict (--strict: raises NeedsCleaning
    instead of the command's exit status 4); and the image check:
    check_images (--check-images: True for "header", or "header" or
    "decode") and fix_size (--fix-size); find_duplicates
    (--find-duplicates: True for "exact", or "exact", "near" or "near:D")
    dedupe_images (--dedupe-images) and split (--split: the plan, e.g.
    "train=0.8,val=0.2:seed=7");
    export (--export: "coco", "yolo", "voc" or several, e.g. ("coco", "yolo"));
    format (--format: "voc", "yolo" or "coco"; None: found from in_root's
    layout); and coco (--coco FILE: a COCO input's instances file).
    A list given to image_ext, classes or export, and a dict given to
    rename, means exactly its items (classes=["a,b"] keeps the name "a,b",
    and ["@a"] the name "@a"); a str is the command's value (classes="a,b"
    keeps "a" and "b", "@FILE" reads FILE). They are checked as the command checks them: a bad value raises
    ValueError that names the keyword and the command's cause, e.g.
    "jobs=0: not a whole number from 1 to 1024". Paths are str, bytes or
    os.PathLike.

    The Result holds the counts (of every reason for a removal and every
    change, and with classes the names met outside them) and the objects
    per label (by_label); with keep_going the annosift.Error of each
    skipped entry; with image_sets an ImageSet for each split list.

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
    stay, and no half-written file or temporary is left. A KeyboardInterrupt
    comes as annosift.Interrupted, whose result holds the Result of the
    entries finished (complete is False); one that came after the run had
    failed gives way to the run's own error, whose __context__ it is.

    Such an exception raised only once the run had finished and succeeded
    (progress raising on its last call, a Ctrl-C in the last milliseconds)
    finds the output and the report complete, and carries the Result as
    its attribute result (an Interrupted's complete is then True). Any other
    exception without that attribute stopped the run before it was done.
    """
    options = {
        "report": report, "dry_run": dry_run, "jobs": jobs, "image_ext": image_ext,
        "image_sets": image_sets, "keep_going": keep_going,
        "keep_empty": keep_empty, "sync": sync,
        "replace": replace, "sort": sort,
        "clip": clip, "min_size": min_size, "max_aspect": max_aspect,
        "classes": classes, "rename": rename, "dedupe": dedupe,
        "stats": stats, "html": html,
        "check_images": check_images, "fix_size": fix_size,
        "find_duplicates": find_duplicates, "dedupe_images": dedupe_images, "split": split,
        "export": export,
        "format": format, "coco": coco,
    }
    words, items = _option_words(options)
    if not isinstance(strict, bool):
        raise TypeError(f"strict must be True or False, not {strict!r}")
    if not isinstance(quiet, bool):
        raise TypeError(f"quiet must be True or False, not {quiet!r}")
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be callable, not {progress!r}")
    try:
        outcome = _core._clean([*words, "--", in_root, out_root], items, quiet, progress)
    except BaseException as error:
        finished = error.__dict__.pop("_annosift_outcome", None)
        partial = error.__dict__.pop("_annosift_partial", None)
        if finished is None and partial is None:
            if type(error) is ValueError:  # not annosift.Error: the run's own
                raise _keyword_error(error, options) from None
            raise
        *fields, _ = finished if finished is not None else partial
        result = _result(*fields)
        if isinstance(error, KeyboardInterrupt) and not isinstance(error, Interrupted):
            raise Interrupted(result, complete=finished is not None).with_traceback(
                error.__traceback__) from None
        error.result = result
        raise
    *fields, needs_cleaning = outcome  # needs_cleaning: what --strict tells
    result = _result(*fields)
    if strict and needs_cleaning:
        raise NeedsCleaning(result)
    return result


def _result(counts, unusable, image_sets, by_label):
    """The Result of what _core._clean hands back."""
    return Result(**counts, unusable=tuple(unusable),
                  image_sets=tuple(ImageSet(*found) for found in image_sets),
                  by_label={label: LabelCounts(read, kept, changed, removed)
                            for label, (read, kept, changed, removed) in by_label.items()})


__all__ = ["Error", "ImageSet", "Interrupted", "LabelCounts", "NeedsCleaning", "Result",
           "clean", "run_job", "__version__"]
