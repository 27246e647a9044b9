# The compiled part of annosift (python/src/module.cc), for editors and
# type checkers.
import os
from typing import Callable, Dict, List, Optional, Tuple, Union

from . import Error

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_Args = List[Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]]

__version__: str

def run_job(in_dir: _Path, out_dir: _Path) -> None: ...

# For annosift.clean(): the option table (long name, short name, value name,
# help, whether the value may be left out, whether it takes a list's exact
# items), the names of the counts of annosift.Result that the core makes,
# and the run of a command line (with the exact items of list options), with
# its counts (and other_classes), skipped entries, split lists, objects
# per label (read, kept, changed, removed by reason), and whether the run
# found anything to clean (what --strict tells).
_OPTIONS: Tuple[Tuple[str, Optional[str], Optional[str], str, bool, bool], ...]
_COUNTS: Tuple[str, ...]
def _clean(
    args: _Args,
    items: Dict[str, List[Union[str, bytes]]],
    silent: bool,
    progress: Optional[Callable[[int, int], object]],
) -> Tuple[
    Dict[str, Union[int, Dict[str, int]]],
    List[Error],
    List[Tuple[str, int, int]],
    Dict[str, Tuple[int, int, int, Dict[str, int]]],
    bool,
]: ...

# For python -m annosift.
def _parse_command(args: _Args) -> Tuple[str, Optional[str]]: ...
def _run_command(args: _Args, flush_each_line: bool) -> int: ...
def _install_temporary_cleanup() -> None: ...
