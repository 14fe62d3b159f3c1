# SPDX-License-Identifier: LGPL-2.1-or-later
"""Fixtures of the Python package's tests: the library under test and a virtual printer.

The tests run in the real CPython against a varek-sim process on a pseudo-terminal. CTest sets
VAREK_LIBRARY (the library built here), VAREK_SIM (the virtual printer) and PYTHONPATH (the
package's source).
"""

import os
import subprocess
import sys

import pytest

import varek
from virtual_printer import VirtualPrinter, remove_temporary_files  # noqa: F401 (fixture)


@pytest.fixture
def virtual_printer(tmp_path):
    printer = VirtualPrinter(str(tmp_path))
    yield printer
    printer.stop()


@pytest.fixture
def printer(virtual_printer):
    with varek.Printer(virtual_printer.port) as session:
        yield session


def run_python(code, env, cwd=None):
    """Runs `code` in a fresh interpreter (the one running the tests) with exactly `env`."""
    sanitizer = {k: v for k, v in os.environ.items()
                 if k.startswith(("ASAN_", "UBSAN_", "LSAN_")) or k == "LD_PRELOAD"}
    return subprocess.run([sys.executable, "-c", code], env={**sanitizer, **env}, cwd=cwd,
                          capture_output=True, text=True, timeout=60)
