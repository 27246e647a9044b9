"""python3 -m annosift [OPTION]... IN_ROOT OUT_ROOT: the annosift command in
Python, and the console command `annosift` of the wheel.

Same arguments, options, output and exit statuses as the command: 0 when
the whole dataset was cleaned, 1 when the run failed (one line "annosift:
<message>" on standard error), 2 on a usage error, 3 when entries were
skipped with --keep-going, 4 with --strict when the run removed or
changed anything or found entries without an image. (--progress is
accepted; no progress line is drawn.)
"""

import os
import sys

from . import Error, __version__, _core


def _ensure_open(fd, flags):
    """Gives a closed standard descriptor a stand-in, so that no file the
    run opens takes its number."""
    try:
        os.fstat(fd)
    except OSError:
        stand_in = os.open(os.devnull, flags)
        if stand_in != fd:
            os.dup2(stand_in, fd)
            os.close(stand_in)


def _flush_stdout():
    if sys.stdout is not None:
        sys.stdout.flush()


def _silence_stdout():
    """After standard output failed, lets the interpreter's own flush at
    exit go nowhere instead of reporting the same failure again."""
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
    except (AttributeError, OSError, ValueError):
        pass


def _is_terminal(stream):
    try:
        return stream is not None and stream.isatty()
    except (AttributeError, OSError, ValueError):
        return False


def _print(text):
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
    except (AttributeError, OSError):
        _silence_stdout()
        return 1
    return 0


def _error_line(error):
    """The command's error line for `error`: the core gives its own; an
    OSError without one was raised by sys.stdout."""
    line = getattr(error, "_annosift_line", None)
    if line is not None:
        return line
    cause = error.strerror or str(error)
    return f"annosift: standard output: {cause}\n"


def main(argv=None):
    """Runs the command line argv (default: sys.argv[1:]) and returns its
    exit status. Memory running out ends it as it ends the command: one
    line "annosift: out of memory", exit status 1."""
    args = sys.argv[1:] if argv is None else list(argv)
    try:
        return _main(args)
    except MemoryError:
        try:
            _flush_stdout()
        except OSError:
            _silence_stdout()
        if sys.stderr is not None:
            sys.stderr.write("annosift: out of memory\n")
            sys.stderr.flush()
        return 1


def _main(args):
    _ensure_open(0, os.O_RDONLY)
    _ensure_open(1, os.O_RDONLY)  # read-only: writing to it fails, as it should
    _ensure_open(2, os.O_WRONLY)
    for stream in sys.stdout, sys.stderr:
        if stream is not None and hasattr(stream, "reconfigure"):
            # Stems that are not text go out as the bytes they are.
            stream.reconfigure(errors="surrogateescape")

    kind, text = _core._parse_command(args)
    if kind == "help":
        return _print(text)
    if kind == "version":
        return _print(f"annosift {__version__}\n")
    if kind == "usage":
        if sys.stderr is not None:
            sys.stderr.write(text)
        return 2

    _core._install_temporary_cleanup()
    try:
        # To a terminal, each line goes out as soon as its entry is done.
        status = _core._run_command(args, _is_terminal(sys.stdout))
        _flush_stdout()
        return status
    except (Error, OSError) as error:
        line = _error_line(error)
    try:
        _flush_stdout()  # lines already produced go out before the error
    except OSError:
        _silence_stdout()
    if sys.stderr is not None:
        sys.stderr.write(line)
        sys.stderr.flush()
    return 1


if __name__ == "__main__":
    sys.exit(main())
