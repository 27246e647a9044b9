"""The build backend of the Python package annosift (PEP 517 and PEP 660).

pip runs it from the clone (pyproject.toml names it, with backend-path), so
`pip install .` needs no package index and nothing from one: the compiled
part annosift._core is built by the project's own CMake build
(python/CMakeLists.txt) for the interpreter that runs this backend, and
the wheel is written here with the standard library alone. It needs
cmake, a C++20 compiler, the expat headers, pybind11's headers and CMake
files (Debian: pybind11-dev) and the Python headers of that interpreter.

- build_wheel: annosift/ (the Python sources, the stub, py.typed and the
  built _core) and annosift-VERSION.dist-info (METADATA, WHEEL,
  entry_points.txt, LICENSE, RECORD), tagged for this interpreter.
- build_editable: a wheel whose .pth puts python/ of the clone on sys.path;
  the built _core is copied into python/annosift/ beside the sources, so
  edits to the Python files take effect at once and a change to the C++
  takes another `pip install -e .`.
- build_sdist: every file of the clone that git tracks or would track (or,
  in an unpacked sdist, every file in it), with PKG-INFO.

The CMake build is build-release/ of the tree, the Release build that
tools/demo and tools/install use too: the core is compiled once for every
interpreter, and only the module for each. The metadata is pyproject.toml's
[project] table; the version is project()'s in CMakeLists.txt.
"""

import base64
import fcntl
import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import time
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAME = "annosift"
# The files of the package besides the compiled module, in python/annosift/.
PACKAGE_FILES = ("__init__.py", "__main__.py", "_core.pyi", "py.typed")
# What the sdist leaves out when there is no git to ask: what builds and runs
# leave in the tree (as .gitignore has it).
SDIST_PRUNE = re.compile(
    r"(^|/)(__pycache__|\.git)(/|$)|^build[^/]*(/|$)|^bench/(cache|out|build)(/|$)"
    r"|\.py[cod]$|^python/annosift/_core\..*\.so$|^PKG-INFO$"
)


# --- pyproject.toml ---------------------------------------------------------

def _load_toml(text):
    try:
        import tomllib
    except ImportError:  # Python < 3.11
        return _MiniToml(text).parse()
    return tomllib.loads(text)


class _MiniToml:
    """Enough of TOML for pyproject.toml on Pythons without tomllib: tables,
    dotted and quoted keys, basic and literal strings, integers, booleans,
    arrays and inline tables. Raises ValueError on anything else."""

    _BARE = re.compile(r"[A-Za-z0-9_-]+")
    _ESCAPES = {"b": "\b", "t": "\t", "n": "\n", "f": "\f", "r": "\r", '"': '"', "\\": "\\"}

    def __init__(self, text):
        self.text = text
        self.pos = 0

    def fail(self, what):
        line = self.text.count("\n", 0, self.pos) + 1
        raise ValueError(f"pyproject.toml:{line}: {what}")

    def skip(self, newlines):
        """Skips spaces and comments, and line ends when `newlines`."""
        while self.pos < len(self.text):
            c = self.text[self.pos]
            if c in " \t" or (newlines and c in "\r\n"):
                self.pos += 1
            elif c == "#":
                end = self.text.find("\n", self.pos)
                self.pos = len(self.text) if end < 0 else end
            else:
                return

    def peek(self):
        return self.text[self.pos] if self.pos < len(self.text) else ""

    def expect(self, c):
        if self.peek() != c:
            self.fail(f"expected {c!r}")
        self.pos += 1

    def key(self):
        parts = []
        while True:
            self.skip(False)
            if self.peek() in "\"'":
                parts.append(self.string())
            else:
                match = self._BARE.match(self.text, self.pos)
                if not match:
                    self.fail("expected a key")
                parts.append(match.group())
                self.pos = match.end()
            self.skip(False)
            if self.peek() != ".":
                return parts
            self.pos += 1

    def string(self):
        quote = self.peek()
        if self.text.startswith(quote * 3, self.pos):
            self.fail("multi-line strings are not read here")
        self.pos += 1
        out = []
        while True:
            c = self.peek()
            if c in ("", "\n"):
                self.fail("unterminated string")
            self.pos += 1
            if c == quote:
                return "".join(out)
            if c == "\\" and quote == '"':
                e = self.peek()
                self.pos += 1
                if e in self._ESCAPES:
                    out.append(self._ESCAPES[e])
                elif e in "uU":
                    n = 4 if e == "u" else 8
                    out.append(chr(int(self.text[self.pos:self.pos + n], 16)))
                    self.pos += n
                else:
                    self.fail(f"unknown escape \\{e}")
            else:
                out.append(c)

    def value(self):
        self.skip(False)
        c = self.peek()
        if c in "\"'":
            return self.string()
        if c == "[":
            self.pos += 1
            items = []
            while True:
                self.skip(True)
                if self.peek() == "]":
                    self.pos += 1
                    return items
                items.append(self.value())
                self.skip(True)
                if self.peek() == ",":
                    self.pos += 1
                elif self.peek() != "]":
                    self.fail("expected ',' or ']'")
        if c == "{":
            self.pos += 1
            table = {}
            self.skip(False)
            if self.peek() == "}":
                self.pos += 1
                return table
            while True:
                self.assign(table)
                self.skip(False)
                if self.peek() == "}":
                    self.pos += 1
                    return table
                self.expect(",")
        match = re.compile(r"true|false|[+-]?[0-9][0-9_]*").match(self.text, self.pos)
        if not match:
            self.fail("expected a value")
        self.pos = match.end()
        word = match.group()
        return word == "true" if word in ("true", "false") else int(word.replace("_", ""))

    def assign(self, table):
        *path, last = self.key()
        self.expect("=")
        for part in path:
            table = table.setdefault(part, {})
        if last in table:
            self.fail(f"{last} given twice")
        table[last] = self.value()

    def parse(self):
        root = {}
        table = root
        while True:
            self.skip(True)
            if not self.peek():
                return root
            if self.peek() == "[":
                self.pos += 1
                if self.peek() == "[":
                    self.fail("arrays of tables are not read here")
                table = root
                for part in self.key():
                    table = table.setdefault(part, {})
                self.expect("]")
            else:
                self.assign(table)
            self.skip(False)
            if self.peek() not in ("", "\n", "\r"):
                self.fail("expected the end of the line")


def _project():
    """The [project] table of pyproject.toml, with the version filled in."""
    with open(os.path.join(TOP, "pyproject.toml"), encoding="utf-8") as f:
        project = dict(_load_toml(f.read())["project"])
    if project.get("dynamic", []) not in ([], ["version"]):
        raise ValueError(f"pyproject.toml: only the version may be dynamic, not {project['dynamic']}")
    if "version" not in project:
        with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as f:
            project["version"] = re.search(r"project\(annosift VERSION ([0-9.]+)", f.read()).group(1)
    return project


def _metadata(project):
    """The core metadata (METADATA, PKG-INFO) of `project`."""
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {project['version']}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    for field, key in (("Author", "authors"), ("Maintainer", "maintainers")):
        people = project.get(key, [])
        names = [p["name"] for p in people if "name" in p and "email" not in p]
        mails = [f"{p['name']} <{p['email']}>" if "name" in p else p["email"]
                 for p in people if "email" in p]
        if names:
            lines.append(f"{field}: {', '.join(names)}")
        if mails:
            lines.append(f"{field}-email: {', '.join(mails)}")
    if "text" in project.get("license", {}):
        lines.append(f"License: {project['license']['text']}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    lines += [f"Project-URL: {k}, {v}" for k, v in project.get("urls", {}).items()]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    description = ""
    readme = project.get("readme")
    if readme:
        with open(os.path.join(TOP, readme), encoding="utf-8") as f:
            description = f.read()
        kind = "text/markdown" if readme.endswith(".md") else "text/plain"
        lines.append(f"Description-Content-Type: {kind}")
    return ("\n".join(lines) + "\n\n" + description).encode("utf-8")


def _entry_points(project):
    scripts = project.get("scripts", {})
    if not scripts:
        return None
    body = "".join(f"{name} = {target}\n" for name, target in scripts.items())
    return ("[console_scripts]\n" + body).encode("utf-8")


# --- the compiled module -----------------------------------------------------

def _tag():
    """The wheel tag of this interpreter, e.g. cp312-cp312-linux_x86_64."""
    if sys.implementation.name != "cpython":
        raise RuntimeError(f"annosift builds for CPython only, not {sys.implementation.name}")
    version = f"{sys.version_info[0]}{sys.version_info[1]}"
    platform = re.sub(r"[^A-Za-z0-9_]", "_", sysconfig.get_platform())
    return f"cp{version}-cp{version}{sys.abiflags}-{platform}"


def _run(command):
    print("+", " ".join(command), file=sys.stderr, flush=True)
    # The build's output goes to standard error: pip shows it on failure
    # and with -v, and standard output stays the frontend's.
    subprocess.run(command, check=True, stdout=sys.stderr.fileno())


def _build_core():
    """Builds annosift._core for this interpreter with the project's CMake
    build, in build-release/ (the Release build that tools/demo and
    tools/install use too); returns the module's file name and contents.

    The one tree serves every interpreter: the core libraries do not
    depend on Python and are built once; for another interpreter than the
    last, the tree forgets what it found of Python and pybind11 and is
    configured again, and only the module is compiled anew. A lock on the
    tree keeps builds that run at once from meeting in it."""
    if shutil.which("cmake") is None:
        raise RuntimeError("annosift needs cmake to build its module (Debian: apt-get install cmake g++ "
                           "ninja-build libexpat1-dev rapidjson-dev pybind11-dev)")
    build_dir = os.path.join(TOP, "build-release")
    # The interpreter itself, not a venv's link to it: the build serves every
    # venv of this interpreter, also after the one that made it is gone.
    python = os.path.realpath(sys.executable)
    os.makedirs(build_dir, exist_ok=True)
    with open(os.path.join(build_dir, "annosift-build.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        _configure_for(build_dir, python)
        module_dir = os.path.join(build_dir, "python", "CMakeFiles", "annosift_python.dir")
        if not os.path.isdir(module_dir):
            raise RuntimeError(
                f"CMake does not build annosift._core for {python}: it needs the Python headers "
                "(Python.h) of that interpreter and pybind11 (Debian: pybind11-dev); "
                "see the configure output above")
        _run(["cmake", "--build", build_dir, "--target", "annosift_python"])
        name = "_core" + sysconfig.get_config_var("EXT_SUFFIX")
        built = os.path.join(build_dir, "python", "package", NAME, name)
        if not os.path.isfile(built):
            raise RuntimeError(f"CMake built no {built}")
        return name, _read(built)


def _cached(build_dir, name):
    """The value of NAME in the CMake cache of build_dir, or None."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                if key.split(":")[0] == name:
                    return value
    except FileNotFoundError:
        pass
    return None


def _configure_for(build_dir, python):
    """Configures build_dir for the interpreter `python`, unless it is
    configured for it already."""
    cached = _cached(build_dir, "Python3_EXECUTABLE")
    if cached == python:
        return
    configure = ["cmake", "-S", TOP, "-B", build_dir]
    if cached is not None:
        # What FindPython3 and pybind11 found for the other interpreter (-U
        # comes before -D, which it would undo), and the module's objects,
        # which were compiled for it.
        configure += ["-U", "_Python3_*", "-U", "Python3_*", "-U", "PYTHON_MODULE_*"]
        shutil.rmtree(os.path.join(build_dir, "python", "CMakeFiles", "annosift_python.dir"),
                      ignore_errors=True)
    elif shutil.which("ninja") and not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        configure += ["-G", "Ninja"]
    _run(configure + ["-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                      f"-DPython3_EXECUTABLE={python}"])


# --- the archives ------------------------------------------------------------

def _epoch():
    """The time stamp of every archived file: SOURCE_DATE_EPOCH, or 1980
    (the earliest a zip file takes), so that a build is reproducible."""
    return max(int(os.environ.get("SOURCE_DATE_EPOCH", 0)), 315532800)


class _WheelWriter:
    """A wheel being written: files added one by one, RECORD last."""

    def __init__(self, path, dist_info):
        self.zip = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
        self.dist_info = dist_info
        self.records = []

    def add(self, name, data, executable=False):
        info = zipfile.ZipInfo(name, time.gmtime(_epoch())[:6])
        info.external_attr = (0o100755 if executable else 0o100644) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self.zip.writestr(info, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        self.records.append(f"{name},sha256={digest},{len(data)}")

    def close(self):
        record = f"{self.dist_info}/RECORD"
        self.records.append(f"{record},,")
        info = zipfile.ZipInfo(record, time.gmtime(_epoch())[:6])
        info.external_attr = 0o100644 << 16
        self.zip.writestr(info, "".join(line + "\n" for line in self.records),
                          zipfile.ZIP_DEFLATED)
        self.zip.close()


def _dist_info_files(project, tag):
    """The files of the .dist-info directory but RECORD: name -> bytes."""
    files = {"METADATA": _metadata(project)}
    files["WHEEL"] = ("Wheel-Version: 1.0\nGenerator: annosift_build\n"
                      f"Root-Is-Purelib: false\nTag: {tag}\n").encode()
    entry_points = _entry_points(project)
    if entry_points:
        files["entry_points.txt"] = entry_points
    with open(os.path.join(TOP, "LICENSE"), "rb") as f:
        files["LICENSE"] = f.read()
    return files


def _write_wheel(wheel_directory, package_files):
    """Writes the wheel of this interpreter holding `package_files` (name in
    the wheel -> (bytes, executable)) and returns its file name."""
    project = _project()
    tag = _tag()
    dist_info = f"{NAME}-{project['version']}.dist-info"
    filename = f"{NAME}-{project['version']}-{tag}.whl"
    os.makedirs(wheel_directory, exist_ok=True)
    path = os.path.join(wheel_directory, filename)
    wheel = _WheelWriter(path + ".part", dist_info)
    try:
        for name, (data, executable) in sorted(package_files.items()):
            wheel.add(name, data, executable)
        for name, data in _dist_info_files(project, tag).items():
            wheel.add(f"{dist_info}/{name}", data)
        wheel.close()
        os.replace(path + ".part", path)
    finally:
        if os.path.exists(path + ".part"):
            os.unlink(path + ".part")
    return filename


def _read(path):
    with open(path, "rb") as f:
        return f.read()


def _prepare_metadata(metadata_directory):
    project = _project()
    dist_info = f"{NAME}-{project['version']}.dist-info"
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    for name, data in _dist_info_files(project, _tag()).items():
        with open(os.path.join(metadata_directory, dist_info, name), "wb") as f:
            f.write(data)
    return dist_info


def _sdist_files():
    """The files of the sdist, relative to TOP and sorted: what git tracks
    and would track in a clone, every file but what builds leave otherwise."""
    try:
        toplevel = subprocess.run(["git", "-C", TOP, "rev-parse", "--show-toplevel"],
                                  check=True, capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        toplevel = None
    if toplevel and os.path.realpath(toplevel) == os.path.realpath(TOP):
        listed = subprocess.run(
            ["git", "-C", TOP, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            check=True, capture_output=True).stdout
        names = {os.fsdecode(n) for n in listed.split(b"\0") if n}
        # A file deleted but not yet committed as such is no longer there.
        return sorted(n for n in names if os.path.lexists(os.path.join(TOP, n)))
    names = []
    for root, dirs, files in os.walk(TOP):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            names.append(os.path.relpath(os.path.join(root, name), TOP))
    return sorted(n for n in names if not SDIST_PRUNE.search(n))


# --- the hooks ---------------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _prepare_metadata(metadata_directory)


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return _prepare_metadata(metadata_directory)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    core, data = _build_core()
    source = os.path.join(TOP, "python", NAME)
    files = {f"{NAME}/{name}": (_read(os.path.join(source, name)), False) for name in PACKAGE_FILES}
    files[f"{NAME}/{core}"] = (data, True)
    return _write_wheel(wheel_directory, files)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    core, data = _build_core()
    in_place = os.path.join(TOP, "python", NAME, core)
    with open(in_place + ".part", "wb") as f:
        f.write(data)
    os.chmod(in_place + ".part", 0o755)
    os.replace(in_place + ".part", in_place)
    pth = (os.path.join(TOP, "python") + "\n").encode()
    return _write_wheel(wheel_directory, {f"__editable__.{NAME}.pth": (pth, False)})


def build_sdist(sdist_directory, config_settings=None):
    project = _project()
    base = f"{NAME}-{project['version']}"
    filename = f"{base}.tar.gz"
    os.makedirs(sdist_directory, exist_ok=True)
    path = os.path.join(sdist_directory, filename)

    def normalised(info):
        info.uid = info.gid = 0
        info.uname = info.gname = ""
        info.mtime = _epoch()
        if not info.issym():
            info.mode = 0o755 if info.mode & 0o100 else 0o644
        return info

    with open(path + ".part", "wb") as raw:
        try:
            with gzip.GzipFile(fileobj=raw, mode="wb", mtime=_epoch()) as packed, \
                    tarfile.open(fileobj=packed, mode="w", format=tarfile.PAX_FORMAT) as tar:
                for name in _sdist_files():
                    tar.add(os.path.join(TOP, name), f"{base}/{name}", recursive=False,
                            filter=normalised)
                data = _metadata(project)
                info = normalised(tarfile.TarInfo(f"{base}/PKG-INFO"))
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
        except BaseException:
            os.unlink(path + ".part")
            raise
    os.replace(path + ".part", path)
    return filename
