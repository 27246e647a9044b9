"""annosift: cleans Pascal VOC object-detection datasets.

run_job(in_dir, out_dir) writes a cleaned copy of the dataset in_dir to
out_dir, exactly as the annosift command does, and writes one progress line
per annotation entry and a closing summary to sys.stdout.
"""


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

__all__ = ["Error", "run_job", "__version__"]
