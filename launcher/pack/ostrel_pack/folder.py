# SPDX-License-Identifier: LGPL-2.1-or-later
"""The folder made: the compiled modules and other files of lib/, the start-up module and the
checks on the application and the output folder."""

import _imp
import ast
import importlib.util
import marshal
import os
import shutil
import sys

from . import EXTENSION_SUFFIXES, PackError, module_name_of_extension
from .libraries import stdlib_extensions

def pyc_bytes(code):
    """A .pyc file of `code` (PEP 552 layout, the fields that describe a source left zero).

    Code is compiled with the file name of its place in the folder rather than the build
    machine's path, where a different file may lie on the target. The header names no source,
    so the same input packs into the same bytes and the loader has nothing to check it against.
    """
    return importlib.util.MAGIC_NUMBER + bytes(12) + marshal.dumps(code)


def compile_file(source_path, display_name):
    with open(source_path, "rb") as handle:
        return compile(handle.read(), display_name, "exec", dont_inherit=True)


def package_members(root, prefix):
    """(folder name, file) of every module and data file of the tree at `root`."""
    for directory, subdirectories, files in os.walk(root):
        subdirectories[:] = sorted(d for d in subdirectories if d != "__pycache__")
        relative = os.path.relpath(directory, root)
        base = prefix if relative == "." else prefix + "/" + relative.replace(os.sep, "/")
        for name in sorted(files):
            if name.endswith(".pyc"):
                continue
            yield base + "/" + name, os.path.join(directory, name)


def stdlib_members(stdlib, excluded):
    """(folder name, file) of the whole standard library, for --all-stdlib."""
    for name in sorted(os.listdir(stdlib)):
        path = os.path.join(stdlib, name)
        module = name[:-3] if name.endswith(".py") else name
        if module in excluded or name.startswith("config-"):
            continue
        if os.path.isdir(path) and os.path.exists(os.path.join(path, "__init__.py")):
            yield from package_members(path, name)
        elif name.endswith(".py"):
            yield name, path


def module_member(name, path):
    """(folder name, file) of one module: a.b is a/b.py, package a.b is a/b/__init__.py."""
    base = name.replace(".", "/")
    file = os.path.basename(path)
    if file.startswith("__init__."):
        return base + "/" + file, path
    if file.endswith(".py"):
        return base + ".py", path
    return base[:base.rfind("/") + 1] + file, path


class Folder:
    """The lib directory: sources become .pyc files where the .py would be, other files are
    copied as they are."""

    def __init__(self, lib, compiled):
        self.lib = lib
        self.compiled = compiled  # code already compiled while the graph was built
        self.names = set()

    def add_bytes(self, name, data):
        path = self._claim(name)
        with open(path, "wb") as handle:
            handle.write(data)

    def add_file(self, name, source):
        if name.endswith(".py"):
            code = self.compiled.get(os.path.abspath(source)) or compile_file(source, name)
            self.add_bytes(name[:-3] + ".pyc", pyc_bytes(code))
        else:
            shutil.copy2(source, self._claim(name))

    def add_shared_library(self, library):
        for name in library.names():
            self._claim(name)
        library.install(self.lib)

    def _claim(self, name):
        if name in self.names:
            raise PackError(f"{name} would be packed twice")
        self.names.add(name)
        path = os.path.join(self.lib, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        return path


def module_index(files):
    """Lines "name file" of the module files among `files` (names in lib/), leaving out those
    the runtime has built in or frozen, which it finds before any file."""
    index = []
    for file in sorted(files):
        if file.endswith(".pyc"):
            name = file[:-4]
        else:
            name = module_name_of_extension(file)
            if name is None:
                continue
        is_package = name.endswith("/__init__")
        name = name[:-len("/__init__")] if is_package else name
        name = name.replace("/", ".")
        if (all(part.isidentifier() for part in name.split(".")) and name != "__startup__"
                and name not in sys.builtin_module_names and not _imp.is_frozen(name)):
            index.append(f"{name} {file}\n")
    return "".join(index)


# The start-up module, a module of this package so that linters and tests reach it. Each
# application gets it compiled with its own values of these names.
STARTUP_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_startup.py")
STARTUP_SETTINGS = ("_MAIN", "_IS_PACKAGE", "_MODULE_FILES")


def startup_pyc(module, is_package, files):
    """lib/__startup__.pyc of the application `module`, whose lib/ holds `files`."""
    with open(STARTUP_SOURCE, "rb") as handle:
        tree = ast.parse(handle.read(), "__startup__.py")
    values = dict(zip(STARTUP_SETTINGS, (module, is_package, module_index(files))))
    for statement in tree.body:
        if (isinstance(statement, ast.Assign) and len(statement.targets) == 1
                and isinstance(statement.targets[0], ast.Name)
                and statement.targets[0].id in values):
            statement.value = ast.Constant(values.pop(statement.targets[0].id))
    if values:
        raise PackError(f"{STARTUP_SOURCE} does not set {', '.join(values)}")
    ast.fix_missing_locations(tree)
    return pyc_bytes(compile(tree, "__startup__.py", "exec", dont_inherit=True))


def application_module(app):
    """(module name, is package) of the application at `app`."""
    path = os.path.abspath(app)
    if os.path.isdir(path):
        if not os.path.isfile(os.path.join(path, "__init__.py")):
            raise PackError(f"{app} is not a package: it has no __init__.py")
        if not os.path.isfile(os.path.join(path, "__main__.py")):
            raise PackError(f"package {app} has no __main__.py to run")
        module = os.path.basename(path)
        return module, True
    if not path.endswith(".py") or not os.path.isfile(path):
        raise PackError(f"{app} is neither a .py file nor a package directory")
    return os.path.basename(path)[:-3], False


def check_name(module, stdlib):
    if not module.isidentifier():
        raise PackError(f"{module!r} is not a valid module name")
    if module == "__startup__":
        raise PackError("the application may not be named __startup__")
    if (module in sys.builtin_module_names or os.path.exists(os.path.join(stdlib, module + ".py"))
            or os.path.isdir(os.path.join(stdlib, module))):
        raise PackError(f"the application module {module!r} would hide the standard module of that name")


def check_output(output, force):
    """Refuses to overwrite anything that holds files unless told to."""
    if os.path.lexists(output) and not force and (not os.path.isdir(output) or os.listdir(output)):
        raise PackError(f"{output} exists; use --force to replace it")


def prepare_output(output):
    if os.path.lexists(output):
        if os.path.isdir(output) and not os.path.islink(output):
            shutil.rmtree(output)
        else:
            os.remove(output)
    os.makedirs(os.path.join(output, "lib"))


class Contents:
    """What goes into lib/: (folder name, file) pairs and the extension modules' files."""

    def __init__(self):
        self.members = {}
        self.extensions = []

    def add(self, name, path):
        if name in self.members:
            return
        if name.endswith(EXTENSION_SUFFIXES):
            self.extensions.append(path)
        self.members[name] = path


def graph_contents(graph):
    """Stdlib modules one by one; the application's and other packages whole, data included,
    since they may read their files or import their own modules by computed names."""
    contents = Contents()
    whole_packages = set()
    for name, found in sorted(graph.modules.items()):
        path = found.__file__
        if path is None:
            continue  # built into the runtime
        if graph.is_stdlib_path(path):
            contents.add(*module_member(name, path))
            continue
        top = name.partition(".")[0]
        if found.__path__ and name == top:
            whole_packages.add((top, found.__path__[0]))
        elif name == top:
            contents.add(*module_member(name, path))
    for top, directory in sorted(whole_packages):
        for member, path in package_members(directory, top):
            contents.add(member, path)
    return contents


def all_stdlib_contents(graph, stdlib, excluded):
    contents = graph_contents(graph)
    contents.members = {name: path for name, path in contents.members.items()
                        if not graph.is_stdlib_path(path)}
    contents.extensions = [path for path in contents.extensions if not graph.is_stdlib_path(path)]
    for member, path in stdlib_members(stdlib, excluded):
        contents.add(member, path)
    for path in stdlib_extensions(excluded):
        contents.add(os.path.basename(path), path)
    return contents
