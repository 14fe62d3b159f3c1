# SPDX-License-Identifier: LGPL-2.1-or-later
"""The command line of ostrel-pack and the order of the work: check the input, build the module
graph, find the libraries, then write the folder."""

import argparse
import os
import shutil
import subprocess
import sys
import sysconfig

from . import EXTENSION_SUFFIXES, PackError, module_name_of_extension
from .folder import (Folder, all_stdlib_contents, application_module, check_name, check_output,
                     graph_contents, prepare_output, startup_pyc)
from .graph import EXCLUDED_STDLIB, build_graph
from .libraries import SharedLibrary, check_shared_libraries, needed_libraries, runtime_library


def parse_arguments(argv, default_launcher):
    parser = argparse.ArgumentParser(
        prog="ostrel-pack", description="Pack a Python application into a folder run by Ostrel.")
    parser.add_argument("app", help="main module (app.py) or package directory of the application")
    parser.add_argument("--name", help="name of the program in the folder (default: the module's)")
    parser.add_argument("--output", help="folder to create (default: ./dist/NAME)")
    parser.add_argument("--force", action="store_true", help="replace an existing output folder")
    parser.add_argument("--include", action="append", default=[], metavar="MODULE",
                        help="module or package the application imports by a computed name")
    parser.add_argument("--all-stdlib", action="store_true",
                        help="pack the whole standard library, not only what is imported")
    parser.add_argument("--path", action="append", default=[], metavar="DIR",
                        help="directory to look in for modules the application imports")
    parser.add_argument("--extension", action="append", default=[], metavar="FILE",
                        help="extension module (.so) of the application, importable by its name")
    parser.add_argument("--library-dir", action="append", default=[], metavar="DIR",
                        help="directory to look in for shared libraries the extensions need")
    parser.add_argument("--shared-library", action="append", default=[], metavar="FILE",
                        help="plain shared library (not a Python module) that the application "
                             "loads itself, e.g. through ctypes; kept in lib/ under its SONAME")
    parser.add_argument("--exclude", action="append", default=[], metavar="MODULE",
                        help="standard module or package to leave out")
    parser.add_argument("--launcher", default=default_launcher, help=argparse.SUPPRESS)
    return parser.parse_args(argv)


def pack(options):
    launcher = os.path.abspath(options.launcher)
    if not os.path.isfile(launcher) or not os.access(launcher, os.X_OK):
        raise PackError(f"launcher {launcher} not found; build the Ostrel target first")
    stdlib = sysconfig.get_paths()["stdlib"]
    dynload = sysconfig.get_config_var("DESTSHARED") or stdlib
    module, is_package = application_module(options.app)
    check_name(module, stdlib)
    name = options.name or module
    if "/" in name or name in ("", ".", "..", "lib"):
        raise PackError(f"{name!r} cannot be the program's name")
    output = os.path.abspath(options.output or os.path.join("dist", name))
    for extension in options.extension:
        if not os.path.isfile(extension):
            raise PackError(f"extension module {extension} not found")
    for directory in options.path:
        if not os.path.isdir(directory):
            raise PackError(f"--path {directory}: no such directory")

    # Everything that can fail for want of a file is settled before the output is touched.
    check_output(output, options.force)
    app_root = os.path.dirname(os.path.abspath(options.app))
    search_path = [app_root, *(os.path.abspath(d) for d in options.path), stdlib, dynload]
    stdlib_dirs = [os.path.realpath(stdlib), os.path.realpath(dynload)]
    shared = [SharedLibrary(path) for path in options.shared_library]
    graph = build_graph(options.app, module, is_package, search_path, stdlib_dirs, options)
    if options.all_stdlib:
        contents = all_stdlib_contents(graph, stdlib, EXCLUDED_STDLIB | set(options.exclude))
    else:
        contents = graph_contents(graph)
    for extension in options.extension:
        contents.add(os.path.basename(extension), os.path.abspath(extension))
    runtime_name, runtime_path = runtime_library(launcher)
    library_dirs = [os.path.abspath(d) for d in options.library_dir]
    check_shared_libraries(shared, contents.extensions)
    libraries = needed_libraries(contents.extensions + [runtime_path] + [s.path for s in shared],
                                 library_dirs)
    libraries.pop(runtime_name, None)
    for library in shared:
        libraries.pop(library.soname, None)

    prepare_output(output)
    lib = os.path.join(output, "lib")
    shutil.copy2(launcher, os.path.join(output, name))
    shutil.copy2(runtime_path, os.path.join(output, runtime_name))
    folder = Folder(lib, graph.compiled)
    for member, path in sorted(contents.members.items()):
        folder.add_file(member, path)
    folder.add_bytes("__startup__.pyc", startup_pyc(module, is_package, folder.names))
    for library, path in sorted(libraries.items()):
        folder.add_file(library, path)
    for library in shared:
        folder.add_shared_library(library)
    warn_missing(graph, set(options.exclude) | {module_name_of_extension(os.path.basename(e))
                                                for e in options.extension})
    return output, name, summary(contents, libraries)


def warn_missing(graph, expected):
    """Names the modules that the application's own code imports and that were not found: they
    are not packed, and the application fails where it imports them unguarded."""
    for missing, importers in sorted(graph.missing_imports.items()):
        if missing.partition(".")[0] in expected or missing in graph.modules:
            continue
        parent, _, attribute = missing.rpartition(".")
        found = graph.modules.get(parent)
        if found is not None and (not found.__path__ or attribute in found.globalnames
                                  or found.starimports):
            continue  # "from module import name" of a name that is no module
        print(f"ostrel-pack: note: {missing} is not packed (imported by"
              f" {', '.join(sorted(importers))}, not found)", file=sys.stderr)


def summary(contents, libraries):
    modules = [m for m in contents.members if m.endswith((".py",) + EXTENSION_SUFFIXES)]
    return (f"{len(modules)} modules ({len(contents.extensions)} extension modules),"
            f" {len(libraries)} shared libraries")


def main(argv, default_launcher):
    options = parse_arguments(argv, default_launcher)
    try:
        output, name, contents = pack(options)
    except (PackError, OSError, SyntaxError, subprocess.SubprocessError) as error:
        print(f"ostrel-pack: {error}", file=sys.stderr)
        return 1
    print(f"packed {os.path.join(output, name)}: {contents}")
    return 0
