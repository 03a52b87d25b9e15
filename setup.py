"""The extension module tavik._tavik, built by the project's CMake build.

Everything else about the package is in pyproject.toml; this file only
tells setuptools to get the module from CMake (python/CMakeLists.txt), with
the tests, benchmarks and tools switched off.
"""

import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import setuptools
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
HELP = 'README.md, "Using it from Python", shows the other ways to build it'


def fail(message):
    """Ends the build with one line on standard error, not a traceback."""
    sys.exit(f"error: {message}")


def check_build_requirements():
    """The requirements of pyproject.toml that pip does not fetch with
    --no-build-isolation, and CMake, which it never fetches."""
    missing = []
    if int(setuptools.__version__.split(".")[0]) < 61:
        missing.append(f"setuptools>=61 (found {setuptools.__version__})")
    # bdist_wheel, which pip runs, is part of setuptools from 70.1 on.
    has_bdist_wheel = importlib.util.find_spec("setuptools.command.bdist_wheel") is not None
    if not has_bdist_wheel and importlib.util.find_spec("wheel") is None:
        missing.append("wheel")
    if missing:
        fail(f"building tavik for {sys.executable} needs {' and '.join(missing)}: "
             f"pip install {' '.join(m.split()[0] for m in missing)}, or drop "
             f"--no-build-isolation to let pip fetch them; {HELP}")
    if shutil.which("cmake") is None:
        fail(f"building tavik needs cmake 3.25 or later on PATH (Debian: apt-get install cmake); {HELP}")


def run(command):
    """Runs a build step; a failure ends the build with one line (the step's
    own messages are above it)."""
    try:
        subprocess.run(command, check=True)
    except subprocess.CalledProcessError as e:
        fail(f"{' '.join(command[:3])} ... failed with status {e.returncode} (see above); {HELP}")


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake",
            "-S", str(ROOT),
            "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTAVIK_BUILD_TESTS=OFF",
            "-DTAVIK_BUILD_BENCH=OFF",
            "-DTAVIK_BUILD_TOOLS=OFF",
            "-DTAVIK_BUILD_PYTHON=ON",
            "-DTAVIK_PYTHON_REQUIRED=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        try:
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass  # CMake finds the system's pybind11 package
        run(configure)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        run(["cmake", "--build", str(build_dir), "--target", "tavik_python", "-j", jobs])
        built = list((build_dir / "python" / "tavik").glob("_tavik*.so"))
        if len(built) != 1:
            fail(f"expected one built module in {build_dir}, found {built}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built[0]), str(target))


check_build_requirements()
setup(ext_modules=[Extension("tavik._tavik", sources=[])], cmdclass={"build_ext": CMakeBuild})
