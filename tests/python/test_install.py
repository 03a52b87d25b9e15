"""pip install --no-build-isolation of the source tree into a fresh virtual
environment, then the package imported and used from outside the tree."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import model
from conftest import required_path


def copy_source_tree(source, destination):
    # Everything but build trees and version control: pip builds in place,
    # and would otherwise leave its files in the source tree.
    def ignored(directory, names):
        top = Path(directory).resolve() == source.resolve()
        skip = {".git"} | ({"build", "out"} if top else set())
        return [n for n in names if n in skip or n.endswith(".egg-info")]

    shutil.copytree(source, destination, ignore=ignored)


def test_pip_install_into_a_virtual_environment(tmp_path):
    source = Path(required_path("TAVIK_SOURCE_DIR"))
    tree = tmp_path / "src"
    copy_source_tree(source, tree)
    venv = tmp_path / "venv"
    # System site packages provide the build backend and pybind11.
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    subprocess.run(
        [python, "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index",
         "--no-cache-dir", "--disable-pip-version-check", "."],
        cwd=tree,
        env=env,
        check=True,
    )
    shutil.rmtree(tree)  # the installed package must not need the tree
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    script = (
        "import tavik, pathlib, sys\n"
        "print(pathlib.Path(tavik.__file__).resolve())\n"
        "print(tavik.tavik256(b'abc').hexdigest())\n"
        "print(tavik.tavik128(b'abc').hexdigest())\n"
    )
    result = subprocess.run(
        [python, "-c", script], cwd=elsewhere, env=env, capture_output=True, text=True, check=True
    )
    location, digest256, digest128 = result.stdout.split()
    assert Path(location).is_relative_to(venv.resolve())
    assert digest256 == model.digest(256, b"abc").hex()
    assert digest128 == model.digest(128, b"abc").hex()
    # The stubs and the marker for type checkers are installed with it.
    package = Path(location).parent
    assert {"_tavik.pyi", "py.typed", "__main__.py"} <= {p.name for p in package.iterdir()}
    # The subpackage of the extra "dask" too (its dependencies are not needed here).
    assert {"__init__.py", "__init__.pyi", "_files.py"} <= {p.name for p in (package / "dask").iterdir()}


def test_missing_build_requirement_is_one_line():
    # As with an interpreter that has no wheel package (pyenv's, python.org's)
    # under pip install --no-build-isolation: setup.py stops before building.
    source = Path(required_path("TAVIK_SOURCE_DIR"))
    script = (
        "import runpy, sys\n"
        "sys.modules['wheel'] = sys.modules['setuptools.command.bdist_wheel'] = None\n"
        "sys.argv = ['setup.py', 'bdist_wheel']\n"
        "runpy.run_path('setup.py', run_name='__main__')\n"
    )
    result = subprocess.run([sys.executable, "-c", script], cwd=source, capture_output=True,
                            text=True)
    assert result.returncode == 1
    assert result.stdout == ""
    [line] = result.stderr.splitlines()
    assert line.startswith(f"error: building tavik for {sys.executable} needs wheel: ")
    assert "pip install wheel" in line and "README.md" in line
