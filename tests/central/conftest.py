# SPDX-License-Identifier: LGPL-2.1-or-later
"""Real parts for the central-database tests: one PostgreSQL server per test session (see
postgres_server.py), a database of its own for each test, varekd stations with virtual printers
(the service tests' parts), and a TCP proxy that can stop forwarding, as a cut network does."""

import importlib.util
import os
import selectors
import socket
import sys
import threading
import time

import pytest

sys.path.insert(0, os.path.dirname(__file__))
from postgres_server import PostgresServer  # noqa: E402

_spec = importlib.util.spec_from_file_location(
    "service_parts", os.path.join(os.path.dirname(__file__), "..", "service", "conftest.py"))
service_parts = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(service_parts)

SALE = service_parts.SALE
SLOW = service_parts.SLOW
VAREKD = service_parts.VAREKD
Service = service_parts.Service
VirtualPrinter = service_parts.VirtualPrinter
remove_temporary_files = service_parts.remove_temporary_files


@pytest.fixture(scope="session")
def postgres():
    server = PostgresServer()
    previous = os.environ.get("PGPASSFILE")
    os.environ["PGPASSFILE"] = server.passfile  # varekd's password, never on its command line
    try:
        yield server
    finally:
        if previous is None:
            os.environ.pop("PGPASSFILE", None)
        else:
            os.environ["PGPASSFILE"] = previous
        server.close()


@pytest.fixture
def central(postgres, request):
    """A fresh central database for the test, its schema made by varekd central-init."""
    name = "central_" + "".join(c if c.isalnum() else "_" for c in request.node.name)[:40].lower()
    uri = postgres.create_database(name)
    import subprocess
    done = subprocess.run([VAREKD, "central-init", uri], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return Central(postgres, name, uri)


class Central:
    def __init__(self, server, database, uri):
        self.server = server
        self.database = database
        self.uri = uri

    def rows(self, sql):
        return self.server.psql(sql, self.database)

    def value(self, sql):
        rows = self.rows(sql)
        return rows[0][0] if rows else None


class Station:
    """A varekd with its own journal and two virtual printers, shipping under a station name."""

    def __init__(self, directory, name, uri, extra=(), printers=("a", "b")):
        os.makedirs(directory, exist_ok=True)
        self.name = name
        self.printers = {p: VirtualPrinter(directory, p) for p in printers}
        self.service = Service(directory, self.printers,
                               extra=["--central", uri, "--station", name,
                                      "--central-timeout", "2"] + list(extra))
        self.api = self.service.api

    def start(self):
        self.service.start()
        return self

    def status(self):
        return self.api.get("/v1/status").json()

    def wait_shipped(self, timeout=60):
        """Until the outbox is empty (records set aside aside)."""
        deadline = time.monotonic() + timeout * SLOW
        while time.monotonic() < deadline:
            status = self.status()
            if status["outbox"]["records"] == 0 and status["central"]["state"] == "idle":
                return status
            time.sleep(0.1)
        raise AssertionError(f"the outbox of {self.name} did not drain: {status}")

    def journal_records(self):
        import sqlite3
        with sqlite3.connect(self.service.journal) as db:
            return db.execute("SELECT count(*) FROM records").fetchone()[0]

    def close(self):
        self.service.close()
        for printer in self.printers.values():
            printer.stop()


@pytest.fixture
def stations(tmp_path):
    made = []

    def make(name, uri, **kwargs):
        station = Station(str(tmp_path / f"{name}-{len(made)}"), name, uri, **kwargs)
        made.append(station)
        return station

    yield make
    for station in made:
        station.close()


class FreezingProxy:
    """Forwards TCP to a port until frozen: then it neither reads nor writes, and new connections
    are accepted but never reach the server, as when a network path dies without a reset."""

    def __init__(self, target_port):
        self.target = ("127.0.0.1", target_port)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.frozen = threading.Event()
        self.stopping = threading.Event()
        self.sockets = []
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        selector = selectors.DefaultSelector()
        selector.register(self.listener, selectors.EVENT_READ, None)
        waiting = []  # accepted while frozen
        while not self.stopping.is_set():
            if not self.frozen.is_set():
                for client in waiting:
                    self._join(selector, client)
                waiting = []
            for key, _ in selector.select(timeout=0.05):
                if key.data is None:
                    client, _ = self.listener.accept()
                    self.sockets.append(client)
                    if self.frozen.is_set():
                        waiting.append(client)
                    else:
                        self._join(selector, client)
                elif not self.frozen.is_set():
                    source, target = key.fileobj, key.data
                    try:
                        data = source.recv(65536)
                    except OSError:
                        data = b""
                    if not data:
                        selector.unregister(source)
                        try:
                            target.shutdown(socket.SHUT_WR)
                        except OSError:
                            pass
                        continue
                    target.sendall(data)
            if self.frozen.is_set():
                time.sleep(0.02)
        selector.close()

    def _join(self, selector, client):
        upstream = socket.create_connection(self.target)
        self.sockets.append(upstream)
        selector.register(client, selectors.EVENT_READ, upstream)
        selector.register(upstream, selectors.EVENT_READ, client)

    def close(self):
        self.stopping.set()
        self.thread.join(timeout=5)
        for s in self.sockets + [self.listener]:
            s.close()
