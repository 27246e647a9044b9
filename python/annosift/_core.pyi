# The compiled part of annosift (python/src/module.cc), for editors and
# type checkers.
import os
from typing import List, Optional, Tuple, Union

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

__version__: str

def run_job(in_dir: _Path, out_dir: _Path) -> None: ...

# For python -m annosift.
def _parse_command(args: List[Union[str, bytes]]) -> Tuple[str, Optional[str]]: ...
def _run_command(args: List[Union[str, bytes]], flush_each_line: bool) -> None: ...
def _install_temporary_cleanup() -> None: ...
