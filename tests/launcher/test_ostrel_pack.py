# SPDX-License-Identifier: LGPL-2.1-or-later
"""Unit tests of ostrel-pack's start-up module and of how the packer fills it in for one
application, without packing a whole folder (launcher_test.py does that)."""

import importlib.util
import marshal
import sys

import pytest

from ostrel_pack import _startup, folder


def write_lib(tmp_path, files):
    lib = tmp_path / "lib"
    for name in files:
        path = lib / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"")
    return str(lib)


@pytest.fixture
def packed(tmp_path, monkeypatch):
    """A _PackedModules over a lib/ with a module and a package, as the only search path."""
    lib = write_lib(tmp_path, ["shop.pyc", "receipts/__init__.pyc", "receipts/print.pyc"])
    monkeypatch.setattr(_startup, "_MODULE_FILES", folder.module_index(
        ["shop.pyc", "receipts/__init__.pyc", "receipts/print.pyc"]))
    monkeypatch.setattr(sys, "path", [lib])
    return _startup._PackedModules(lib), lib


def test_finds_modules_and_packages_as_the_path_finder_would(packed):
    finder, lib = packed
    module = finder.find_spec("shop")
    assert module.origin == lib + "/shop.pyc" and module.submodule_search_locations is None
    package = finder.find_spec("receipts")
    assert package.origin == lib + "/receipts/__init__.pyc"
    assert package.submodule_search_locations == [lib + "/receipts"]
    member = finder.find_spec("receipts.print", [lib + "/receipts"])
    assert member.origin == lib + "/receipts/print.pyc"


@pytest.mark.parametrize("name, path, search_path", [
    ("missing", None, None),                 # not packed
    ("shop", None, ["/elsewhere"]),          # the application changed sys.path
    ("receipts.print", ["/other"], None),    # a package whose __path__ was changed
])
def test_steps_aside_for_what_it_does_not_own(packed, monkeypatch, name, path, search_path):
    finder, _ = packed
    if search_path is not None:
        monkeypatch.setattr(sys, "path", search_path)
    assert finder.find_spec(name, path) is None


def test_each_application_gets_its_own_settings():
    files = ["shop.pyc", "sys.pyc", "__startup__.pyc", "not-a-module.pyc", "data.txt"]
    pyc = folder.startup_pyc("shop", True, files)
    assert pyc[:4] == importlib.util.MAGIC_NUMBER
    namespace = {"__name__": "__startup__", "__file__": "/app/lib/__startup__.pyc"}
    exec(marshal.loads(pyc[16:]), namespace)
    assert namespace["_MAIN"] == "shop"
    assert namespace["_IS_PACKAGE"] is True
    # Built-in modules, the start-up module itself and files that are no module are not listed.
    assert namespace["_MODULE_FILES"] == "shop shop.pyc\n"
    assert callable(namespace["init"]) and callable(namespace["run"])
