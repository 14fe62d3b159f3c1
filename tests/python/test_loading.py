# SPDX-License-Identifier: LGPL-2.1-or-later
"""The library is found through VAREK_LIBRARY, beside the package, or on the system, in that
order. Each case runs a fresh interpreter with a controlled environment and package copy."""

import os
import shutil
import zipfile

import pytest

import varek
from conftest import run_python

PACKAGE = os.path.dirname(varek.__file__)
BUILT = os.path.realpath(os.environ["VAREK_LIBRARY"])

REPORT = """
import varek.native as native
library = native.library()
print(library.found_by, library.path, library.getDriverVersion(), sep="|")
"""


def copy_library(directory):
    os.makedirs(directory, exist_ok=True)
    target = os.path.join(directory, "libVarekLib.so.1")
    shutil.copy2(BUILT, target)
    return target


@pytest.fixture
def layout(tmp_path):
    """site/varek (a copy of the package) and three places a library can be: beside the
    package, in a directory on LD_LIBRARY_PATH, and named by VAREK_LIBRARY."""
    site = tmp_path / "site"
    shutil.copytree(PACKAGE, site / "varek", ignore=shutil.ignore_patterns("__pycache__"))
    return {
        "site": str(site),
        "named": copy_library(str(tmp_path / "named")),
        "system_dir": os.path.dirname(copy_library(str(tmp_path / "system"))),
    }


def report(env, site):
    result = run_python(REPORT, {"PYTHONPATH": site, **env})
    assert result.returncode == 0, result.stderr
    how, path, version = result.stdout.strip().split("|")
    assert version == "1001"
    return how, path


def test_named_by_variable_first(layout):
    copy_library(os.path.join(layout["site"], "varek"))
    env = {"VAREK_LIBRARY": layout["named"], "LD_LIBRARY_PATH": layout["system_dir"]}
    assert report(env, layout["site"]) == ("VAREK_LIBRARY", layout["named"])


@pytest.mark.parametrize("where", ["package directory", "directory holding the package"])
def test_beside_the_package_before_the_system(layout, where):
    directory = os.path.join(layout["site"], "varek") if where == "package directory" else layout["site"]
    placed = copy_library(directory)
    env = {"LD_LIBRARY_PATH": layout["system_dir"]}
    assert report(env, layout["site"]) == ("beside the package", placed)


def test_beside_the_package_in_an_archive(layout, tmp_path):
    """The package imported from a zip archive: the library lies beside the archive."""
    lib = tmp_path / "app" / "lib"
    lib.mkdir(parents=True)
    archive = lib / "library.zip"
    with zipfile.ZipFile(archive, "w") as handle:
        for name in os.listdir(os.path.join(layout["site"], "varek")):
            handle.write(os.path.join(layout["site"], "varek", name), "varek/" + name)
    placed = copy_library(str(lib))
    assert report({}, str(archive)) == ("beside the package", placed)


def test_system_library_last(layout):
    env = {"LD_LIBRARY_PATH": layout["system_dir"]}
    assert report(env, layout["site"]) == (
        "system", os.path.join(layout["system_dir"], "libVarekLib.so.1"))


def test_not_found_is_reported(layout, tmp_path):
    table = [
        ({"VAREK_LIBRARY": str(tmp_path / "nothing.so")}, "VAREK_LIBRARY"),
        ({}, "system"),
    ]
    for env, how in table:
        result = run_python(REPORT, {"PYTHONPATH": layout["site"], **env})
        assert result.returncode != 0
        assert "LibraryNotFoundError" in result.stderr and f"({how}:" in result.stderr


def test_import_needs_no_library(layout):
    """The package imports without the library; only the first call loads it."""
    result = run_python("import varek; print(varek.DEFAULT_ENCODING)", {"PYTHONPATH": layout["site"]})
    assert (result.returncode, result.stdout) == (0, "cp866\n")
