# SPDX-License-Identifier: LGPL-2.1-or-later
"""The package builds as a wheel with Debian's python3-build, offline, and installs working."""

import os
import shutil
import subprocess
import sys
import zipfile

import varek
from conftest import run_python

SOURCE = os.path.dirname(os.path.dirname(varek.__file__))


def test_wheel_builds_and_imports(tmp_path):
    # A copy: setuptools writes build/ and *.egg-info beside the sources.
    source = tmp_path / "source"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    result = subprocess.run(
        [sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", str(tmp_path / "dist"),
         str(source)], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    wheels = os.listdir(tmp_path / "dist")
    assert wheels == ["varek-1.0.0-py3-none-any.whl"]
    wheel = tmp_path / "dist" / wheels[0]
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        archive.extractall(tmp_path / "installed")
    assert {"varek/__init__.py", "varek/native.py", "varek/printer.py"} <= names

    result = run_python("import varek, varek.native as n; print(varek.__file__, n.library().getDriverVersion())",
                        {"PYTHONPATH": str(tmp_path / "installed"),
                         "VAREK_LIBRARY": os.environ["VAREK_LIBRARY"]})
    assert result.returncode == 0, result.stderr
    path, version = result.stdout.split()
    assert path.startswith(str(tmp_path / "installed")) and version == "1001"
