# SPDX-License-Identifier: LGPL-2.1-or-later
"""ostrel-pack: turns a Python application into a folder that Ostrel runs.

    ostrel-pack [options] APP

APP is the application's main module (app.py) or package (a directory with __init__.py and
__main__.py). The folder made is

    NAME                    the Ostrel launcher under the application's name
    libpython3.X.so.1.0     the CPython runtime library the launcher was built against
    lib/                    the module search path: __startup__, the application and the
                            standard modules it imports, compiled (.pyc, no sources), the
                            extension modules among them (.so) and the shared libraries that
                            they and the runtime need; plain shared libraries given with
                            --shared-library, under their SONAME

Only what the application imports is packed: its code is read for import statements, and so is
the code of every module it reaches (a module graph). Modules imported under a computed name
are added with --include; --all-stdlib packs the whole standard library.

It needs nothing of the Python installation of the machine it runs on.
"""

import importlib.machinery

EXTENSION_SUFFIXES = tuple(importlib.machinery.EXTENSION_SUFFIXES)


class PackError(Exception):
    """A reason not to pack, told to the user as it is."""


def module_name_of_extension(file):
    for suffix in EXTENSION_SUFFIXES:
        if file.endswith(suffix):
            return file[:-len(suffix)]
    return None
