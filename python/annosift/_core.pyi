# The compiled part of annosift (python/src/module.cc), for editors and
# type checkers.
import os
from typing import Union

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__version__: str
_USAGE: str
_HELP: str

def run_job(in_dir: _Path, out_dir: _Path) -> None: ...
def _run_job(in_dir: _Path, out_dir: _Path, flush_each_line: bool) -> None: ...
def _install_temporary_cleanup() -> None: ...
