"""The build backend's own reader of pyproject.toml (for Pythons without
tomllib) reads what tomllib reads, and the metadata it makes."""

import os
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "build_backend"))
import annosift_build  # noqa: E402

tomllib = pytest.importorskip("tomllib")

# Documents that both readers take, and must read alike.
DOCUMENTS = {
    "the project's own": open(os.path.join(HERE, "..", "..", "pyproject.toml"), encoding="utf-8").read(),
    "strings": 'a = "x \\"q\\" \\\\ \\t \\u00e9"\nb = \'C:\\\\raw\'\n"quoted key" = ""\n',
    "arrays": 'a = [\n  "x",  # a comment\n  "y",\n]\nb = []\nc = [1, -2, 3_000]\nd = [[true], [false]]\n',
    "tables": '[project]\nname = "n"\n[project.scripts]\nx = "m:f"\n[tool."a.b"]\nc = 1\n',
    "inline tables": 'a = {text = "MIT"}\nb = [{name = "n", email = "e@x"}, {}]\nc.d.e = 1\n',
    "comments and blank lines": '# top\n\n  a = 1   # after\n\n[t]  # table\n',
}

# Documents the reader refuses, rather than reading them wrong.
REFUSED = {
    "unterminated string": 'a = "x\n',
    "key given twice": "a = 1\na = 2\n",
    "array of tables": "[[a]]\nb = 1\n",
    "multi-line string": 'a = """x"""\n',
    "two values on a line": "a = 1 b = 2\n",
    "no value": "a =\n",
    "unknown escape": 'a = "\\q"\n',
}


@pytest.mark.parametrize("name", DOCUMENTS)
def test_reads_what_tomllib_reads(name):
    text = DOCUMENTS[name]
    assert annosift_build._MiniToml(text).parse() == tomllib.loads(text)


@pytest.mark.parametrize("name", REFUSED)
def test_refuses_what_it_does_not_read(name):
    with pytest.raises(ValueError, match=r"^pyproject\.toml:\d+: "):
        annosift_build._MiniToml(REFUSED[name]).parse()


def test_metadata_is_the_projects():
    project = annosift_build._project()
    metadata = annosift_build._metadata(project).decode()
    head, _, description = metadata.partition("\n\n")
    fields = [line.split(": ", 1) for line in head.splitlines()]
    assert fields[:3] == [["Metadata-Version", "2.1"], ["Name", "annosift"], ["Version", project["version"]]]
    assert ["Requires-Python", ">=3.9"] in fields
    assert ["License", "MIT"] in fields
    assert sum(1 for key, _ in fields if key == "Classifier") == len(project["classifiers"])
    with open(os.path.join(HERE, "..", "..", "README.md"), encoding="utf-8") as f:
        assert description == f.read()
    assert annosift_build._entry_points(project) == b"[console_scripts]\nannosift = annosift.__main__:main\n"
