# SPDX-License-Identifier: LGPL-2.1-or-later
"""Security by default: loopback unless a token is set, the bearer token, browser origins, the
Host check against DNS rebinding, and the limits on what a client may send and on how many
connections it may open."""

import json
import os
import socket
import subprocess
import time

import pytest
import requests

from conftest import SALE, SLOW, VAREKD, Service, documents, free_port

TOKEN = "s3cret-token-0123456789abcdef"


def test_another_address_needs_a_token(tmp_path, printer):
    port = free_port()
    refused = subprocess.run([VAREKD, "--journal", str(tmp_path / "j.sqlite"), "--listen", f"0.0.0.0:{port}",
                              "--printer", f"p1={printer.link}"], capture_output=True, text=True, timeout=30)
    assert refused.returncode == 2 and "--token-file" in refused.stderr
    short = tmp_path / "short"
    short.write_text("abc\n")
    refused = subprocess.run([VAREKD, "--journal", str(tmp_path / "j.sqlite"), "--listen", f"0.0.0.0:{port}",
                              "--token-file", str(short), "--printer", f"p1={printer.link}"],
                             capture_output=True, text=True, timeout=30)
    assert refused.returncode == 2


def test_bearer_token(tmp_path, printer):
    token_file = tmp_path / "token"
    token_file.write_text(TOKEN + "\n")
    os.chmod(token_file, 0o600)
    service = Service(str(tmp_path), {"p1": printer}, token=TOKEN, address="0.0.0.0",
                      extra=["--token-file", str(token_file)]).start()
    try:
        api = service.api
        assert api.receipt("p1", SALE, "with-token").json()["state"] == "printed"
        for header in ({}, {"Authorization": "Bearer " + TOKEN[:-1] + "x"}, {"Authorization": "Bearer"},
                       {"Authorization": "Basic " + TOKEN}):
            api.session.headers.pop("Authorization", None)
            api.session.headers.update(header)
            for route in ("/v1/printers", "/metrics", "/v1/health", "/v1/status"):
                denied = api.get(route)
                assert denied.status_code == 401 and denied.headers["WWW-Authenticate"] == "Bearer", route
            assert api.post("/v1/printers/p1/receipts", SALE, "no-token").status_code == 401
    finally:
        service.close()
    with open(service.log.name, encoding="utf-8", errors="replace") as log:
        assert TOKEN not in log.read()


@pytest.fixture
def guarded(tmp_path, printer):
    service = Service(str(tmp_path), {"p1": printer}, extra=["--allow-origin", "https://till.example"]).start()
    yield service
    service.close()


def test_browser_origins(guarded, printer):
    api = guarded.api
    url = "/v1/printers/p1/receipts"
    evil = api.post(url, SALE, "evil", headers={"Origin": "https://evil.example"})
    assert evil.status_code == 403 and evil.json()["error"] == "origin-not-allowed"
    blind = api.post(url, SALE, "blind", headers={"Sec-Fetch-Site": "cross-site"})
    assert blind.status_code == 403
    null = api.post(url, SALE, "null", headers={"Origin": "null"})
    assert null.status_code == 403
    assert printer.paper() == ""
    till = api.post(url + "?wait=20000", SALE, "till", headers={"Origin": "https://till.example"})
    assert till.status_code == 200 and till.headers["Access-Control-Allow-Origin"] == "https://till.example"
    assert "*" not in till.headers.get("Access-Control-Allow-Origin", "")
    read = api.get("/v1/printers", headers={"Origin": "https://evil.example"})
    assert read.status_code == 200 and "Access-Control-Allow-Origin" not in read.headers
    preflight = api.request("OPTIONS", url, check=False, headers={
        "Origin": "https://till.example", "Access-Control-Request-Method": "POST"})
    assert preflight.status_code == 204 and "Idempotency-Key" in preflight.headers["Access-Control-Allow-Headers"]
    assert api.request("OPTIONS", url, check=False, headers={"Origin": "https://evil.example"}).status_code == 403
    # No GET changes anything: the task routes take POST only.
    assert api.get(url, check=False).status_code in (404, 405)


def test_host_must_be_the_service(guarded):
    api = guarded.api
    for route in ("/v1/printers", "/metrics", "/v1/health", "/v1/status"):
        rebound = api.get(route, headers={"Host": f"evil.example:{guarded.port}"})
        assert rebound.status_code == 421 and rebound.json()["error"] == "misdirected", route
    assert api.get("/v1/printers", headers={"Host": f"localhost:{guarded.port}"}).status_code == 200


def raw_exchange(port, data, wait):
    with socket.create_connection(("127.0.0.1", port), timeout=30 * SLOW) as connection:
        connection.sendall(data)
        time.sleep(wait)
        try:
            return connection.recv(65536)
        except ConnectionResetError:
            return b""


def test_limits_on_headers_and_slow_clients(guarded):
    long_header = (b"GET /v1/printers HTTP/1.1\r\nHost: localhost\r\nX-Filler: " + b"a" * 16384 +
                   b"\r\n\r\n")
    answer = raw_exchange(guarded.port, long_header, 0.5)
    assert answer == b"" or answer.split(b" ")[1] in (b"400", b"413", b"431")
    # A client that sends half a request and stalls is cut off after the read time-out (5 s).
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", guarded.port), timeout=30 * SLOW) as connection:
        connection.sendall(b"GET /v1/printers HTTP/1.1\r\nHost: loc")
        try:
            closed = connection.recv(1024)
        except ConnectionResetError:
            closed = b""
    assert closed == b"" or closed.startswith(b"HTTP/1.1 400")
    assert 4 <= time.monotonic() - started < 20 * SLOW
    # The service still answers others.
    assert guarded.api.get("/v1/printers").status_code == 200


def open_files(pid):
    """What varekd holds open: its files, pipes, the listening socket and every connection."""
    names = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            names.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
        except FileNotFoundError:  # closed while listed
            pass
    return sorted(names)


def settle(pid, done):
    """varekd's open files once `done` holds for them, or as they are after 10 s."""
    deadline = time.monotonic() + 10 * SLOW
    while not done(files := open_files(pid)) and time.monotonic() < deadline:
        time.sleep(0.02)
    return files


def send_request(port, method, path, body=b"", headers=""):
    connection = socket.create_connection(("127.0.0.1", port), timeout=30 * SLOW)
    connection.sendall(f"{method} {path} HTTP/1.1\r\nHost: localhost\r\n{headers}"
                       f"Content-Length: {len(body)}\r\n\r\n".encode() + body)
    return connection


def read_to_end(connection):
    """Everything the service sends until it closes the connection."""
    answer = b""
    while chunk := connection.recv(65536):
        answer += chunk
    connection.close()
    return answer


def test_connections_over_the_limit_get_503(tmp_path, printer):
    config = tmp_path / "varekd.conf"
    config.write_text("max-connections = 8\n")
    service = Service(str(tmp_path), {"p1": printer}, extra=["--config", str(config)]).start()
    try:
        api = service.api
        api.session.headers["Connection"] = "close"  # no connection of the test's own kept open
        pid = service.process.pid
        deadline = time.monotonic() + 10 * SLOW  # the worker started: no pipe of its start open
        while (api.get("/v1/printers/p1").json().get("worker") != "running"
               and time.monotonic() < deadline):
            time.sleep(0.02)
        idle = settle(pid, lambda files: sum(name.startswith("socket:") for name in files) == 1)
        # A receipt in progress: the paper runs out in its middle, its till waits for the answer.
        printer.command("paper-out 3")
        receipt = json.dumps(SALE).encode()
        till = send_request(service.port, "POST", "/v1/printers/p1/receipts?wait=60000", receipt,
                            "Content-Type: application/json\r\nIdempotency-Key: in-progress\r\n"
                            "Connection: close\r\n")
        assert api.wait_state("in-progress", "waiting")["reason"] == "paper out"
        settle(pid, lambda files: len(files) == len(idle) + 1)  # only the till's connection open
        # Seven more clients waiting for it fill the limit of eight connections.
        polls = [send_request(service.port, "GET", "/v1/tasks/in-progress?wait=60000", b"",
                              "Connection: close\r\n") for _ in range(7)]
        assert len(settle(pid, lambda files: len(files) == len(idle) + 8)) == len(idle) + 8
        # The ninth gets 503 at once, and its connection is closed after the answer although
        # the client would keep it.
        refused = requests.get(api.base + "/v1/printers", timeout=30 * SLOW)
        assert refused.status_code == 503 and refused.json()["error"] == "too-many-connections"
        assert refused.headers["Retry-After"] == "1" and refused.headers["Connection"] == "close"
        api.check("GET", "/v1/printers", refused)
        posted = send_request(service.port, "POST", "/v1/printers/p1/receipts", receipt,
                              "Content-Type: application/json\r\nIdempotency-Key: refused\r\n")
        posted.settimeout(4)  # closed at once; a kept connection would end after 5 s idle
        assert read_to_end(posted).startswith(b"HTTP/1.1 503 ")
        # The receipt in progress goes on; its till and the others get their answers.
        printer.command("paper-loaded")
        for connection in [till] + polls:
            answer = read_to_end(connection)
            assert answer.startswith(b"HTTP/1.1 200 ") and b'"state":"printed"' in answer
        # The freed connections print again; the refused receipt was never accepted.
        assert api.receipt("p1", SALE, "after").json()["state"] == "printed"
        assert api.get("/v1/tasks/refused").status_code == 404
        sales = [d for d in documents(printer.paper()) if d["kind"] == "SALE" and not d["cancelled"]]
        assert len(sales) == 2
        assert settle(pid, lambda files: files == idle) == idle  # no connection left behind
        assert service.stop() == 0
    finally:
        service.close()
