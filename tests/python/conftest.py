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

SIM_START_TIMEOUT = 10


class VirtualPrinter:
    """A varek-sim process; `port` is its line, `paper` the file of what it printed."""

    def __init__(self, directory):
        self.paper_file = os.path.join(directory, "paper.txt")
        self.process = subprocess.Popen(
            [os.environ["VAREK_SIM"], "--paper", self.paper_file],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        self.port = self.process.stdout.readline().strip()
        if not self.port:
            self.stop()
            raise RuntimeError("varek-sim did not start")

    def paper(self, encoding=varek.DEFAULT_ENCODING):
        with open(self.paper_file, "rb") as handle:
            return handle.read().decode(encoding)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=SIM_START_TIMEOUT)
        self.process.stdout.close()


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
