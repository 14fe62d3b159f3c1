# SPDX-License-Identifier: LGPL-2.1-or-later
"""Real parts for the service tests: varek-sim processes (with their control FIFO, state and paper
files), varekd processes on loopback, and a client that checks every response against the
OpenAPI document the service serves."""

import json
import os
import shutil
import signal
import socket
import subprocess
import threading
import time
import urllib.parse

import jsonschema
import pytest
import requests

VAREKD = os.environ.get("VAREKD", "build/default/service/varekd")
VAREK_SIM = os.environ.get("VAREK_SIM", "build/default/simulator/varek-sim")
DOCS = os.environ.get("VAREK_DOCS", os.path.join(os.path.dirname(__file__), "..", "..", "docs"))
# The sanitizer build runs everything slower; the test names its time limits through this.
SLOW = float(os.environ.get("VAREKD_TEST_SLOWDOWN", "1"))
BASE = "http://varekd.test/v1/"

SALE = {
    "operator": {"number": 1, "name": "Анна"},
    "items": [
        {"name": "Молоко 3.2%", "code": "4601234567890", "quantity": "2", "price": "1.45",
         "department": 1, "tax_group": 1},
        {"name": "Apples", "quantity": "1.250", "price": "1.60", "department": 2},
    ],
    "discount": {"text": "Loyalty card", "percentage": "10"},
    "total": "4.41",
    "payments": [{"type": 1, "amount": "2.00", "text": "Card"}, {"type": 0, "amount": "5.00"}],
}


def load_document(name):
    with open(os.path.join(DOCS, name), encoding="utf-8") as handle:
        return json.load(handle)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class VirtualPrinter:
    """A varek-sim process behind a fixed link, with state, paper and a control FIFO, so that it
    can be cut off (power cut) and started again as the same register."""

    def __init__(self, directory, name="p1"):
        self.link = os.path.join(directory, name + ".line")
        self.state = os.path.join(directory, name + ".state")
        self.paper_file = os.path.join(directory, name + ".paper")
        self.control = os.path.join(directory, name + ".control")
        self.process = None
        self.acks = []
        self.start()

    def start(self, faults=()):
        for leftover in (self.link, self.control):  # a power cut leaves them behind
            if os.path.lexists(leftover):
                os.unlink(leftover)
        args = [VAREK_SIM, "--link", self.link, "--state", self.state, "--paper", self.paper_file,
                "--control", self.control]
        for fault in faults:
            args += ["--fault", fault]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                        text=True)
        if self.process.stdout.readline().strip() != self.link:
            raise RuntimeError("varek-sim did not start")
        self.acks = []
        threading.Thread(target=self._read_acks, args=(self.process,), daemon=True).start()

    def _read_acks(self, process):
        for line in process.stdout:
            self.acks.append(line.strip())

    def command(self, line, timeout=10):
        """Sends a control line and waits for its acknowledgement."""
        with open(self.control, "w", encoding="ascii") as fifo:
            fifo.write(line + "\n")
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(ack.endswith(line) for ack in self.acks):
                return
            time.sleep(0.01)
        raise AssertionError(f"varek-sim did not acknowledge {line!r}: {self.acks}")

    def running(self):
        return self.process.poll() is None

    def paper(self):
        if not os.path.exists(self.paper_file):
            return ""
        # The virtual printer writes its paper as UTF-8, decoded from the CP866 it was sent.
        with open(self.paper_file, encoding="utf-8") as handle:
            return handle.read()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
        if self.process:
            self.process.wait(timeout=10)
            self.process.stdout.close()


def documents(paper):
    """The ended documents on the paper: (kind line, number, body text, cancelled)."""
    result = []
    for block in paper.split("=" * 36):
        lines = [line for line in block.strip("\n").split("\n") if line.strip()]
        if len(lines) < 3:
            continue
        heading = lines[1].split()
        number = int(heading[-1]) if heading and heading[-1].isdigit() else None
        result.append({"kind": heading[0] if heading else "", "number": number, "text": block,
                       "cancelled": "*** CANCELLED ***" in block})
    return result


class Api:
    """HTTP client of one varekd; every response is checked against the OpenAPI document."""

    def __init__(self, port, token=None):
        self.base = f"http://127.0.0.1:{port}"
        self.session = requests.Session()
        if token:
            self.session.headers["Authorization"] = "Bearer " + token
        self.openapi = load_document("openapi.json")
        self.resolver = jsonschema.RefResolver(BASE + "openapi.json", self.openapi, store={
            BASE + "openapi.json": self.openapi,
            BASE + "receipt.schema.json": load_document("receipt.schema.json")})

    def request(self, method, path, check=True, **kwargs):
        kwargs.setdefault("timeout", 90 * SLOW)
        response = self.session.request(method, self.base + path, **kwargs)
        if check:
            self.check(method, path, response)
        return response

    def get(self, path, **kwargs):
        return self.request("GET", path, **kwargs)

    def post(self, path, body=None, key=None, **kwargs):
        headers = kwargs.pop("headers", {})
        if key is not None:
            headers["Idempotency-Key"] = key
        if body is not None and "data" not in kwargs:
            kwargs["data"] = json.dumps(body)
            headers.setdefault("Content-Type", "application/json")
        return self.request("POST", path, headers=headers, **kwargs)

    def check(self, method, path, response):
        """The response's status is documented for the route, and its JSON body fits the schema."""
        template = self.route(urllib.parse.urlsplit(path).path)
        assert template, f"{path} is not in the OpenAPI document"
        operation = self.openapi["paths"][template][method.lower()]
        status = str(response.status_code)
        assert status in operation["responses"], f"{method} {path}: {status} is not documented"
        documented = operation["responses"][status]
        pointer = "/".join(["#", "paths", template.replace("/", "~1"), method.lower(), "responses",
                            status])
        if "$ref" in documented:  # an answer that many routes share, under components
            pointer = documented["$ref"]
            documented = self.resolver.resolve(BASE + "openapi.json" + pointer)[1]
        content = documented.get("content", {})
        kind = response.headers.get("Content-Type", "").split(";")[0]
        if kind != "application/json" or "application/json" not in content:
            return
        pointer += "/content/application~1json/schema"
        jsonschema.validate(response.json(), {"$ref": BASE + "openapi.json" + pointer},
                            resolver=self.resolver, cls=jsonschema.Draft202012Validator)

    def route(self, path):
        for template in self.openapi["paths"]:
            parts, wanted = template.split("/"), path.split("/")
            if len(parts) == len(wanted) and all(
                    p == w or (p.startswith("{") and w) for p, w in zip(parts, wanted)):
                return template
        return None

    def receipt(self, printer, body, key, wait_ms=20000):
        return self.post(f"/v1/printers/{printer}/receipts?wait={int(wait_ms * SLOW)}", body, key)

    def wait_final(self, key, timeout=60):
        deadline = time.monotonic() + timeout * SLOW
        while time.monotonic() < deadline:
            task = self.get(f"/v1/tasks/{key}?wait=2000").json()
            if task["state"] in ("printed", "failed", "needs-attention"):
                return task
        raise AssertionError(f"task {key} did not end: {task}")

    def wait_state(self, key, state, timeout=30):
        deadline = time.monotonic() + timeout * SLOW
        while time.monotonic() < deadline:
            task = self.get(f"/v1/tasks/{key}").json()
            if task.get("state") == state:  # no state: not accepted yet (sent by another client)
                return task
            time.sleep(0.05)
        raise AssertionError(f"task {key} never reached {state}: {task}")


class Service:
    """A varekd process on a loopback port with its journal in the test's directory."""

    def __init__(self, directory, printers, extra=(), token=None, address="127.0.0.1"):
        self.directory = directory
        self.journal = os.path.join(directory, "journal.sqlite")
        self.printers = printers
        self.extra = list(extra)
        self.address = address
        self.port = free_port()
        self.process = None
        self.log = open(os.path.join(directory, "varekd.log"), "ab")
        self.api = Api(self.port, token)

    def args(self):
        args = [VAREKD, "--journal", self.journal, "--listen", f"{self.address}:{self.port}"]
        for name, printer in self.printers.items():
            args += ["--printer", f"{name}={printer.link}"]
        return args + self.extra

    def start(self):
        self.process = subprocess.Popen(self.args(), stdout=subprocess.PIPE, stderr=self.log,
                                        stdin=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on"):
            self.process.wait(timeout=10)
            raise RuntimeError(f"varekd did not start ({self.process.returncode}); see {self.log.name}")
        return self

    def kill(self):
        """SIGKILL, as a crash or a power failure of the host: its workers die with it."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=10)
        self.process.stdout.close()

    def stop(self, timeout=30):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=timeout * SLOW)
        if self.process:
            self.process.stdout.close()
        return self.process.returncode if self.process else None

    def close(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
            self.process.stdout.close()
        self.log.close()


@pytest.fixture
def printer(tmp_path):
    sim = VirtualPrinter(str(tmp_path))
    yield sim
    sim.stop()


@pytest.fixture
def service(tmp_path, printer):
    svc = Service(str(tmp_path), {"p1": printer}).start()
    yield svc
    svc.close()


@pytest.fixture
def api(service):
    return service.api


@pytest.fixture(scope="session", autouse=True)
def remove_temporary_files(tmp_path_factory):
    """The run's temporary directories go at its end (pytest would keep them)."""
    yield
    shutil.rmtree(tmp_path_factory.getbasetemp(), ignore_errors=True)
