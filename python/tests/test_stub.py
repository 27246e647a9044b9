"""The stub _core.pyi declares what the compiled module has, with the same
parameter names."""

import ast
import os
import re

from annosift import _core


def test_stub_matches_the_module():
    with open(os.path.join(os.path.dirname(_core.__file__), "_core.pyi")) as f:
        stub = ast.parse(f.read())
    functions = {node.name: [a.arg for a in node.args.args + node.args.kwonlyargs]
                 for node in stub.body if isinstance(node, ast.FunctionDef)}
    values = {node.target.id for node in stub.body
              if isinstance(node, ast.AnnAssign) and not node.target.id.startswith("_Path")}

    names = {name for name in dir(_core) if not name.startswith("__")} | {"__version__"}
    assert set(functions) | values == names
    for name, parameters in functions.items():
        # pybind11 starts each docstring with the signature.
        signature = getattr(_core, name).__doc__.splitlines()[0]
        assert re.findall(r"(\w+): ", signature.split("(", 1)[1]) == parameters, signature
