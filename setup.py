"""The build of the Python package annosift for pip (see pyproject.toml).

setuptools puts the wheel together from python/annosift; the compiled part
annosift._core is built by the project's own CMake build
(python/CMakeLists.txt) for the interpreter that runs this build, so the
module has one build description, the one the command and the Debian
package use. Everything setuptools makes goes below build-wheel/.
"""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = os.path.dirname(os.path.abspath(__file__))
BUILD_BASE = "build-wheel"


def project_version():
    """The version of project() in CMakeLists.txt."""
    with open(os.path.join(TOP, "CMakeLists.txt")) as f:
        return re.search(r"project\(annosift VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """Builds annosift._core with CMake and puts it where setuptools wants
    the extension."""

    def build_extension(self, ext):
        build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
        configure = [
            "cmake", "-S", TOP, "-B", build_dir,
            "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja") and not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build_dir, "--target", "annosift_python"], check=True)
        built = glob.glob(os.path.join(build_dir, "python", "package", "annosift", "_core.*.so"))
        if len(built) != 1:
            raise RuntimeError(f"CMake built no single annosift._core: {built}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


os.makedirs(os.path.join(TOP, BUILD_BASE), exist_ok=True)
setup(
    version=project_version(),
    ext_modules=[Extension("annosift._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
