# SPDX-License-Identifier: LGPL-2.1-or-later
"""The module graph: the modules an application imports, read from its code and from the code
of every module it reaches."""

import ast
import importlib
import importlib.machinery
import modulefinder
import os
import subprocess
import sys

from . import EXTENSION_SUFFIXES, PackError, module_name_of_extension
from .folder import module_member

# Parts of the standard library an application never imports at run time: test suites, the
# tools that install or build Python code, and the Tk GUI whose libraries are not shipped.
EXCLUDED_STDLIB = {
    "__pycache__", "test", "tests", "idlelib", "tkinter", "turtle", "turtledemo", "lib2to3",
    "ensurepip", "venv", "site-packages", "dist-packages", "lib-dynload", "sitecustomize",
}
# Debugging and testing tools that standard modules import only inside rarely used functions
# (pickle's self-test imports doctest, which reaches unittest, asyncio and ssl). They are packed
# when the application's own code imports them, never on behalf of another standard module.
DEVELOPMENT_MODULES = {"doctest", "pdb", "bdb", "pydoc", "pydoc_data", "unittest", "tracemalloc"}

# What the runtime itself imports, whatever the application does: the codecs (looked up by
# encoding name, so all of them) and the warnings machinery that C code reports through.
RUNTIME_PACKAGES = ("encodings",)
RUNTIME_MODULES = ("warnings",)

# Modules that C code imports while the application runs, which no import statement shows.
IMPORTED_BY_C_CALLS = {"time": ("_strptime",)}


def is_main_guard(statement):
    """True for `if __name__ == "__main__":`, a block that runs only when a module is a script."""
    test = statement.test if isinstance(statement, ast.If) else None
    return (isinstance(test, ast.Compare) and isinstance(test.left, ast.Name)
            and test.left.id == "__name__" and len(test.ops) == 1
            and isinstance(test.ops[0], ast.Eq) and isinstance(test.comparators[0], ast.Constant)
            and test.comparators[0].value == "__main__")


def catches_import_error(handler):
    types = handler.type.elts if isinstance(handler.type, ast.Tuple) else [handler.type]
    return all(isinstance(t, ast.Name) and t.id in ("ImportError", "ModuleNotFoundError")
                               for t in types)


def without_fallbacks(statements, is_available):
    """`statements` without the fallbacks of `try: import fast / except ImportError: import
    slow` where the first choice is a C module that the packed runtime is sure to have: random
    falls back on hashlib (and so on OpenSSL's libcrypto) only where _sha512 is missing, decimal
    on the pure Python _pydecimal only where _decimal is. Only statements are walked, at any
    depth; expressions cannot hold them."""
    result = []
    for statement in statements:
        for field in ("body", "orelse", "finalbody"):
            inner = getattr(statement, field, None)
            if isinstance(inner, list):
                setattr(statement, field, without_fallbacks(inner, is_available))
        for handler in getattr(statement, "handlers", ()):
            handler.body = without_fallbacks(handler.body, is_available)
        if (isinstance(statement, ast.Try)
                and all(catches_import_error(h) for h in statement.handlers)
                and all(imports_available(s, is_available) for s in statement.body)):
            result += statement.body + statement.orelse + statement.finalbody
        else:
            result.append(statement)
    return result


def imports_available(statement, is_available):
    if isinstance(statement, ast.Import):
        return all(is_available(alias.name, ()) for alias in statement.names)
    if isinstance(statement, ast.ImportFrom) and statement.level == 0:
        return is_available(statement.module, [alias.name for alias in statement.names])
    return False


def is_inside(path, directory):
    return os.path.commonpath([os.path.abspath(path), directory]) == directory


class ModuleGraph(modulefinder.ModuleFinder):
    """The modules an application imports, directly or through other modules.

    Import statements are read from the code, in functions too, since many modules import at
    the point of use. Two kinds of statement are skipped in standard modules because they never
    run in an application: self-tests under `if __name__ == "__main__":`, and imports of the
    debugging tools in DEVELOPMENT_MODULES.
    """

    def __init__(self, path, stdlib_dirs, excludes):
        super().__init__(path=path, excludes=list(excludes))
        self.stdlib_dirs = stdlib_dirs
        self.missing_imports = {}  # module not found: {importing application module}
        self.compiled = {}  # absolute source path: code object to pack

    def is_stdlib(self, module):
        path = getattr(module, "__file__", None)
        return path is None or any(is_inside(path, d) for d in self.stdlib_dirs)

    def import_hook(self, name, caller=None, fromlist=None, level=-1):
        if (caller is not None and level <= 0 and self.is_stdlib(caller)
                and name.partition(".")[0] in DEVELOPMENT_MODULES):
            return None
        return super().import_hook(name, caller, fromlist, level)

    def load_module(self, fqname, fp, pathname, file_info):
        """Compiles each source once: the code packed, named by its place in the folder, is
        the code scanned, except where a standard module has a block to skip."""
        if file_info[2] != modulefinder._PY_SOURCE:
            return super().load_module(fqname, fp, pathname, file_info)
        source = fp.read()
        code = compile(source, module_member(fqname, pathname)[0], "exec", dont_inherit=True)
        self.compiled[os.path.abspath(pathname)] = code
        module = self.add_module(fqname)
        module.__file__ = pathname
        module.__code__ = code
        if self.is_stdlib_path(pathname) and (b"__main__" in source or b"ImportError" in source):
            code = self.compile_without_skipped_blocks(source, pathname)
        try:
            self.scan_code(code, module)
        except ImportError as error:  # a relative import that leaves the top-level package
            raise PackError(f"{pathname}: {error} (run as {fqname})") from None
        return module

    def compile_without_skipped_blocks(self, source, pathname):
        tree = ast.parse(source, pathname)
        statements = [statement for statement in tree.body if not is_main_guard(statement)]
        tree.body = without_fallbacks(statements, self.is_c_module_available)
        return compile(tree, pathname, "exec", dont_inherit=True)

    def is_c_module_available(self, name, attributes):
        """True when the standard C module `name` exists, with every one of `attributes`, in
        the packed runtime: built into it, or an extension module that is then packed too.
        The packer runs the same runtime, so it asks its own."""
        if "." in name:
            return False
        if name not in sys.builtin_module_names:
            spec = importlib.machinery.PathFinder.find_spec(name, self.stdlib_dirs[1:])
            if spec is None or not spec.origin.endswith(EXTENSION_SUFFIXES):
                return False
        try:
            module = importlib.import_module(name)
        except Exception:  # an extension module that cannot load here: not sure to be there
            return False
        return all(a == "*" or hasattr(module, a) for a in attributes)

    def is_stdlib_path(self, path):
        return any(is_inside(path, d) for d in self.stdlib_dirs)

    def _add_badmodule(self, name, caller):
        super()._add_badmodule(name, caller)
        if caller is not None and not self.is_stdlib(caller):
            self.missing_imports.setdefault(name, set()).add(caller.__name__)

    def add_package(self, name):
        """Adds the package `name` with every module in it, or the module `name`."""
        module = self.import_hook(name)
        if module is None or not module.__path__:
            return module
        for directory, subdirectories, files in os.walk(module.__path__[0]):
            subdirectories[:] = sorted(d for d in subdirectories if d not in EXCLUDED_STDLIB
                                       and os.path.isfile(os.path.join(directory, d, "__init__.py")))
            relative = os.path.relpath(directory, module.__path__[0])
            package = name if relative == "." else name + "." + relative.replace(os.sep, ".")
            for file in sorted(files):
                stem = file[:-3] if file.endswith(".py") else module_name_of_extension(file)
                if stem and stem != "__init__":
                    self.import_hook(package + "." + stem)
        return module


# What importing the given C modules makes the interpreter import besides them, as a list of
# names on the last line of output. A fresh interpreter of the packing Python, isolated like
# the packed application.
C_IMPORTS_PROBE = """
import sys
found = set()
for name in sys.argv[1:]:
    before = set(sys.modules)
    try:
        __import__(name)
    except Exception:
        continue
    found |= set(sys.modules) - before
print()
print(" ".join(sorted(found - set(sys.argv[1:]))))
"""


def imported_by_c_modules(names):
    """Modules that the C modules `names` import when they are loaded, by trying it."""
    result = subprocess.run([sys.executable, "-I", "-S", "-c", C_IMPORTS_PROBE, *names],
                            capture_output=True, text=True, stdin=subprocess.DEVNULL,
                            env={"LC_ALL": "C.UTF-8"}, timeout=120, check=False)
    lines = result.stdout.splitlines()
    if result.returncode != 0 or not lines:
        raise PackError(f"could not load the standard C modules: {result.stderr.strip()}")
    return lines[-1].split()


def is_c_module(module):
    return module.__file__ is None or module.__file__.endswith(EXTENSION_SUFFIXES)


def add_imports_of_c_modules(graph):
    """C modules import Python modules from their own code: _decimal needs numbers, _pickle
    needs copyreg. Those imports are found by loading the standard C modules the application
    reaches, until no new module turns up."""
    probed = set()
    while True:
        c_modules = sorted(name for name, module in graph.modules.items() if name not in probed
                           and is_c_module(module) and graph.is_stdlib(module))
        if not c_modules:
            return
        probed.update(c_modules)
        for name in imported_by_c_modules(c_modules):
            try:
                graph.import_hook(name)
            except ImportError:
                pass  # made by its C module (pyexpat.errors), not found on the path
        for name in c_modules:
            for hidden in IMPORTED_BY_C_CALLS.get(name, ()):
                graph.import_hook(hidden)


def build_graph(app, module, is_package, search_path, stdlib_dirs, options):
    excluded = EXCLUDED_STDLIB | set(options.exclude)
    graph = ModuleGraph(search_path, stdlib_dirs, excluded)
    for name in RUNTIME_PACKAGES:
        graph.add_package(name)
    for name in RUNTIME_MODULES:
        graph.import_hook(name)
    if is_package:
        graph.add_package(module)
    else:
        graph.load_file(os.path.abspath(app))
    for name in options.include:
        try:
            graph.add_package(name)
        except ImportError:
            pass
        if name not in graph.modules:
            raise PackError(f"--include {name}: no such module")
    add_imports_of_c_modules(graph)
    return graph
