# SPDX-License-Identifier: LGPL-2.1-or-later
"""Shared by the Python tests (tests/python and tests/examples): a varek-sim process, and the
removal of the run's temporary files."""

import os
import shutil
import subprocess

import pytest

STOP_TIMEOUT = 10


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

    def paper(self):
        """What it printed so far, as the paper shows it: the printer's CP866 decoded ("" before
        anything was printed)."""
        if not os.path.exists(self.paper_file):
            return ""
        with open(self.paper_file, "rb") as handle:
            return handle.read().decode("utf-8")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=STOP_TIMEOUT)
        self.process.stdout.close()


@pytest.fixture(scope="session", autouse=True)
def remove_temporary_files(tmp_path_factory):
    """Removes the test run's temporary directories at its end (pytest would keep them)."""
    yield
    shutil.rmtree(tmp_path_factory.getbasetemp(), ignore_errors=True)
