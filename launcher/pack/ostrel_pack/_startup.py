# SPDX-License-Identifier: LGPL-2.1-or-later
"""Start-up of the packed application, called by the Ostrel launcher.

It imports nothing beyond what the runtime has loaded already, so an application starts as
fast as the python command would start it.
"""
import sys
import _frozen_importlib_external as _external

# ostrel-pack gives these three their values for each application (see folder.startup_pyc).
_MAIN = "__main__"
_IS_PACKAGE = False
# Every module packed in lib/, a line "name file" each, read on the first import that needs it:
# one string is quicker to load than a table an application that imports nothing never uses.
_MODULE_FILES = ""
_spec = None
_code = None


class _PackedModules:
    """Finds the modules packed in lib/ by name, from the list above, where the path finder
    would look at the directory and the file again for every import. It gives the same spec
    the path finder would, and steps aside once the application changes sys.path or a
    package's __path__."""

    def __init__(self, lib):
        self._lib = lib
        self._search_path = [lib]
        self._files = None

    def find_spec(self, name, path=None, target=None):
        if self._files is None:
            self._files = dict(line.split(" ") for line in _MODULE_FILES.splitlines())
        file = self._files.get(name)
        if file is None or sys.path != self._search_path:
            return None
        is_package = file.endswith("/__init__.pyc")
        location = self._lib + "/" + file
        directory = location.rpartition("/")[0]
        if path is not None and path != [directory.rpartition("/")[0] if is_package else directory]:
            return None
        if file.endswith(".pyc"):
            loader = _external.SourcelessFileLoader(name, location)
        else:
            loader = _external.ExtensionFileLoader(name, location)
        return _external.spec_from_file_location(
            name, location, loader=loader,
            submodule_search_locations=[directory] if is_package else None)


def _find_spec(name, path):
    for finder in sys.meta_path:
        spec = finder.find_spec(name, path)
        if spec is not None:
            return spec
    return None


def init():
    """Finds and loads the main module's code, so a broken package fails before it runs."""
    global _spec, _code
    sys.frozen = True
    name, path = _MAIN, None
    if _IS_PACKAGE:  # as "python -m package": the package is imported, its __main__ is run
        path = __import__(_MAIN).__path__
        name = _MAIN + ".__main__"
    spec = _find_spec(name, path)
    if spec is None or spec.loader is None:
        raise ImportError("no main module " + name, name=name)
    _code = spec.loader.get_code(name)
    _spec = spec
    packed = _PackedModules(__file__.rpartition("/")[0])
    sys.meta_path.insert(sys.meta_path.index(_external.PathFinder), packed)


def run():
    """Runs the main module as __main__, as "python -m" would, with sys.argv as given."""
    main = sys.modules["__main__"]
    main.__dict__.update(__name__="__main__", __file__=_spec.origin, __cached__=None,
                         __loader__=_spec.loader, __package__=_spec.parent, __spec__=_spec)
    try:
        exec(_code, main.__dict__)
    except ModuleNotFoundError as error:
        if error.name:
            error.add_note(f"{error.name!r} is not in the packed application; if it is imported"
                           f" by a computed name, pack it with: ostrel-pack --include {error.name}")
        raise
