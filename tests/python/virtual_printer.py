"""A varek-sim process for the Python tests (tests/python and tests/examples)."""

import os
import subprocess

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

    def paper(self, encoding="cp866"):
        """What it printed so far ("" before anything was printed)."""
        if not os.path.exists(self.paper_file):
            return ""
        with open(self.paper_file, "rb") as handle:
            return handle.read().decode(encoding)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=STOP_TIMEOUT)
        self.process.stdout.close()
