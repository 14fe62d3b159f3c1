# SPDX-License-Identifier: LGPL-2.1-or-later
"""Shared libraries: those the runtime and the extension modules need, found as the dynamic
loader finds them, and the plain libraries an application loads itself."""

import os
import shutil
import subprocess
import sys
import sysconfig

from . import EXTENSION_SUFFIXES, PackError

# Extension modules of the standard library that exist only to test CPython itself.
EXCLUDED_EXTENSION_PREFIXES = ("_test", "_ctypes_test", "_xxtestfuzz", "xxlimited", "_xxsubinterpreters")

# Libraries that belong to the C runtime and compiler of every machine of this kind; every other
# library an extension module or the runtime needs goes into lib/.
SYSTEM_LIBRARIES = (
    "linux-vdso.so", "ld-linux", "libc.so", "libm.so", "libdl.so", "libpthread.so", "librt.so",
    "libutil.so", "libresolv.so", "libstdc++.so", "libgcc_s.so", "libasan.so", "libubsan.so",
)


def needed_libraries(paths, library_dirs):
    """{file name: path} of the non-system shared libraries that any of `paths` needs, directly
    or not, resolved as the dynamic loader would (one ldd run for all of them)."""
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
    if library_dirs:
        environment["LD_LIBRARY_PATH"] = ":".join(library_dirs)
    result = subprocess.run(["ldd", *paths], capture_output=True, text=True, env=environment,
                            check=False)
    needed = {}
    owner = paths[0]
    for line in result.stdout.splitlines():
        if not line.startswith(("\t", " ")) and line.endswith(":"):
            owner = line[:-1]  # with several files, ldd heads each one's list with its name
            continue
        name, arrow, rest = line.strip().partition(" => ")
        if not arrow or name.startswith(SYSTEM_LIBRARIES):
            continue
        target = rest.split(" (")[0].strip()
        if target == "not found":
            raise PackError(f"{os.path.basename(owner)} needs {name}, which was not found "
                            "(add its directory with --library-dir)")
        needed[name] = target
    if result.returncode != 0 and not needed:
        raise PackError(f"ldd failed: {result.stderr.strip()}")
    return needed


def runtime_library(launcher):
    """(file name, path) of the libpython the launcher was linked against."""
    expected = "libpython{}.{}".format(*sys.version_info[:2])
    for name, path in needed_libraries([launcher], []).items():
        if name.startswith("libpython"):
            if not name.startswith(expected + "."):
                raise PackError(f"the launcher embeds {name}, but this packer runs Python "
                                f"{sys.version.split()[0]}; their compiled modules do not match")
            return name, path
    raise PackError(f"{launcher} is not linked against a libpython")


def stdlib_extensions(excluded):
    """Every extension module of the standard library, for --all-stdlib."""
    directory = sysconfig.get_config_var("DESTSHARED") or ""
    if not os.path.isdir(directory):
        return []
    return [os.path.join(directory, name) for name in sorted(os.listdir(directory))
            if name.endswith(EXTENSION_SUFFIXES[0]) and not name.startswith(EXCLUDED_EXTENSION_PREFIXES)
            and name[:-len(EXTENSION_SUFFIXES[0])] not in excluded]


class SharedLibrary:
    """A plain shared library of the application (--shared-library): not an extension module but
    a library the application loads by name, as ctypes does. The loader and ctypes look a library
    up by its SONAME, so that is the name it is found under in lib/: the file keeps its own name
    and the SONAME is a link to it, as in the system's library directories."""

    def __init__(self, path):
        if not os.path.isfile(path):
            raise PackError(f"shared library {path} not found")
        self.path = os.path.realpath(path)
        self.file_name = os.path.basename(self.path)
        dynamic = subprocess.run(["readelf", "--dynamic", "--dyn-syms", "--wide", self.path],
                                 capture_output=True, text=True, env={"LC_ALL": "C", "PATH": os.defpath})
        if dynamic.returncode != 0 or "Dynamic section at offset" not in dynamic.stdout:
            raise PackError(f"{path} is not a shared library")
        if " PyInit_" in dynamic.stdout:
            raise PackError(f"{path} is a Python extension module: pass it with --extension")
        soname = [line.split("[", 1)[1].rstrip("]") for line in dynamic.stdout.splitlines()
                  if "(SONAME)" in line]
        self.soname = soname[0] if soname else self.file_name

    def names(self):
        return {self.file_name, self.soname}

    def install(self, lib):
        shutil.copy2(self.path, os.path.join(lib, self.file_name))
        if self.soname != self.file_name:
            os.symlink(self.file_name, os.path.join(lib, self.soname))


def check_shared_libraries(shared, extensions):
    taken = {os.path.basename(e) for e in extensions}
    for library in shared:
        clash = library.names() & taken
        if clash:
            raise PackError(f"{library.path}: {clash.pop()} would be packed twice")
        taken |= library.names()
