# SPDX-License-Identifier: LGPL-2.1-or-later
"""The routes the page lives on, against a real varekd and two virtual printers, every JSON answer
checked against the OpenAPI document: the page's files and their headers, the event stream, the
unsettled tasks, retry and dismiss with who and when in the journal, and the receipts' JSON."""

import json
import queue
import socket
import sqlite3
import subprocess
import threading
import time

import pytest
import requests

from conftest import SALE, SLOW, make_needs_attention, start_service
from conftest import parts

CSP = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")
ASSETS = {"/": "text/html", "/web/app.js": "text/javascript", "/web/api.js": "text/javascript",
          "/web/receipt.js": "text/javascript", "/web/style.css": "text/css",
          "/web/icon.svg": "image/svg+xml"}


def test_page_files_with_their_policy_and_without_the_token(tmp_path, printers):
    token_file = tmp_path / "token"
    token_file.write_text("a-long-enough-shop-token\n")
    service = start_service(tmp_path, printers, ["--token-file", str(token_file)])
    try:
        base = service.api.base
        for path, kind in ASSETS.items():
            answer = requests.get(base + path, timeout=10)
            assert answer.status_code == 200, path
            assert answer.headers["Content-Type"].startswith(kind), path
            assert answer.headers["Content-Security-Policy"] == CSP
            assert answer.headers["X-Content-Type-Options"] == "nosniff"
            assert answer.headers["X-Frame-Options"] == "DENY"
        page = requests.get(base + "/", timeout=10).text
        assert "<script type=\"module\" src=\"/web/app.js\">" in page and "style=" not in page
        # The page's files hold no shop data; the API still wants the token.
        assert requests.get(base + "/v1/printers", timeout=10).status_code == 401
        assert requests.get(base + "/v1/events", timeout=10).status_code == 401
        for path in ("/web/index.html", "/web/missing.js", "/web/../journal.sqlite", "/index.html"):
            answer = requests.get(base + path, timeout=10)
            assert answer.status_code in (401, 404), path
            assert "Content-Security-Policy" not in answer.headers
        # A page behind another name (DNS rebinding) is not served.
        assert requests.get(base + "/", headers={"Host": "shop.example"}, timeout=10).status_code == 421
    finally:
        service.close()


class EventReader:
    """Reads /v1/events over a socket of its own (HTTP/1.1, chunked) on a thread, into a queue of
    (event, data); closing the socket is the page going away."""

    def __init__(self, base):
        host, port = base.split("//")[1].split(":")
        self.sock = socket.create_connection((host, int(port)), timeout=60 * SLOW)
        self.sock.sendall(f"GET /v1/events HTTP/1.1\r\nHost: {host}:{port}\r\n"
                          "Accept: text/event-stream\r\n\r\n".encode())
        self.stream = self.sock.makefile("rb")
        self.status = int(self.stream.readline().split()[1])
        self.headers = {}
        while line := self.stream.readline().strip():
            name, value = line.decode().split(":", 1)
            self.headers[name.strip().lower()] = value.strip()
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buffer = b""
        try:
            while size := int(self.stream.readline().strip(), 16):
                buffer += self.stream.read(size)
                self.stream.readline()
                while b"\n\n" in buffer:
                    block, buffer = buffer.split(b"\n\n", 1)
                    fields = dict(line.split(": ", 1) for line in block.decode().split("\n")
                                  if not line.startswith(":") and ": " in line)
                    if "data" in fields:
                        self.events.put((fields.get("event"), json.loads(fields["data"])))
        except (OSError, ValueError):  # closed by the test
            pass

    def until(self, wanted, timeout=20):
        deadline = time.monotonic() + timeout * SLOW
        while time.monotonic() < deadline:
            try:
                name, data = self.events.get(timeout=0.5)
            except queue.Empty:
                continue
            if wanted(name, data):
                return data
        raise AssertionError("the event did not come")

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.stream.close()
        self.sock.close()


def test_events_follow_printers_and_tasks(service, printers):
    reader = EventReader(service.api.base)
    try:
        assert reader.status == 200
        assert reader.headers["content-type"].startswith("text/event-stream")
        first = reader.until(lambda name, data: name == "printers")
        assert [p["name"] for p in first["printers"]] == ["sim1", "sim2"]
        record = reader.until(lambda name, data: name == "journal")["record"]
        printers["sim2"].command("paper-out")
        reader.until(lambda name, data: name == "printers" and data["printers"][1].get("paper_out"))
        assert service.api.receipt("sim1", SALE, "evented").json()["state"] == "printed"
        reader.until(lambda name, data: name == "journal" and data["record"] > record)
        shift = reader.until(lambda name, data: name == "printers" and
                             data["printers"][0].get("shift_open"))["printers"][0]
        assert shift["shift_since"] >= first["printers"][0].get("shift_since", "")
    finally:
        reader.close()


def test_sigterm_ends_open_streams(service):
    """A page left open does not keep the service from stopping."""
    reader = EventReader(service.api.base)
    try:
        reader.until(lambda name, data: name == "printers")
        assert service.stop(timeout=10) == 0
    finally:
        reader.close()


def test_event_streams_are_limited(service):
    readers = [EventReader(service.api.base) for _ in range(6)]
    try:
        for reader in readers:
            reader.until(lambda name, data: name == "printers")
        refused = service.api.get("/v1/events", check=False)
        assert refused.status_code == 503 and refused.json()["error"] == "too-many-streams"
        # The point-of-sale clients still have threads to be served.
        assert service.api.receipt("sim1", SALE, "still-served").json()["state"] == "printed"
    finally:
        for reader in readers:
            reader.close()
    # Pages that went away give their streams back.
    reader = wait_for_stream(service.api.base)
    reader.close()


def wait_for_stream(base, timeout=30):
    deadline = time.monotonic() + timeout * SLOW
    while time.monotonic() < deadline:
        reader = EventReader(base)
        if reader.status == 200:
            return reader
        reader.close()
        time.sleep(0.2)
    raise AssertionError("no stream was given back")


def test_unsettled_tasks(service, printers):
    api = service.api
    printers["sim2"].stop()
    assert api.post("/v1/printers/sim2/receipts", SALE, "offline-1").status_code == 202
    listed = api.wait_state("offline-1", "waiting")
    assert listed["reason"] == "printer offline"
    assert [t["key"] for t in api.get("/v1/tasks").json()["tasks"]] == ["offline-1"]
    assert api.get("/v1/tasks?printer=sim1").json()["tasks"] == []
    assert api.get("/v1/tasks?printer=nope").status_code == 404
    printers["sim2"].start()
    assert api.wait_final("offline-1")["state"] == "printed"
    assert api.get("/v1/tasks").json()["tasks"] == []
    # The back office's receipts carry the body each was accepted with.
    receipts = api.get("/v1/receipts").json()["receipts"]
    assert [r["request"] for r in receipts] == [SALE]


def decide(api, key, verb, by="Maria", action_key="decision-1", **kwargs):
    return api.post(f"/v1/tasks/{key}/{verb}", {"by": by} if by is not None else {}, action_key,
                    **kwargs)


@pytest.mark.parametrize("change,status,error", [
    ({"action_key": None}, 400, "missing-key"),
    ({"action_key": "white space"}, 400, "invalid-key"),
    ({"by": None}, 400, "invalid-value"),
    ({"by": ""}, 400, "invalid-value"),
    ({"by": "Maria\n"}, 400, "invalid-value"),
    ({"by": "x" * 300}, 400, "invalid-value"),
    ({"data": "by=Maria", "headers": {"Content-Type": "application/x-www-form-urlencoded"}}, 415,
     "not-json"),
    ({"key": "no-such-task"}, 404, "unknown-task"),
    ({"key": "printed-1"}, 409, "not-needing-attention"),
])
def test_decisions_refused(service, change, status, error):
    assert service.api.receipt("sim1", SALE, "printed-1").json()["state"] == "printed"
    key = change.pop("key", "printed-1")
    answer = decide(service.api, key, change.pop("verb", "retry"), **change)
    assert answer.status_code == status and answer.json()["error"] == error, answer.text


def test_retry_and_dismiss_are_journaled_with_who_and_when(service, printers):
    api = service.api
    make_needs_attention(service, "sim1", printers["sim1"], "lost-1")
    make_needs_attention(service, "sim1", printers["sim1"], "lost-2")
    assert [t["key"] for t in api.get("/v1/tasks").json()["tasks"]] == ["lost-1", "lost-2"]

    # From another web page: refused before anything is looked at.
    other = decide(api, "lost-1", "dismiss", headers={"Origin": "http://127.0.0.1:1"})
    assert other.status_code == 403
    # The service's own page (its origin is the Host it is reached at) may.
    own = {"Origin": api.base, "Sec-Fetch-Site": "same-origin"}
    dismissed = decide(api, "lost-1", "dismiss", action_key="d-1", headers=own)
    assert dismissed.status_code == 200, dismissed.text
    result = dismissed.json()["result"]
    assert dismissed.json()["state"] == "needs-attention"
    assert result["dismissed"]["by"] == "Maria" and result["dismissed"]["from"] == "127.0.0.1"
    assert result["counter_before"] == 0 and result["counter_now"] == 2
    # The same request again (a lost answer) is the same decision; another one is refused.
    assert decide(api, "lost-1", "dismiss", action_key="d-1").json() == dismissed.json()
    again = decide(api, "lost-1", "retry", action_key="r-0")
    assert again.status_code == 409 and "dismissed" in again.json()["message"]

    retried = decide(api, "lost-2", "retry", by="Олег", action_key="r-1")
    assert retried.status_code == 200 and retried.json()["state"] in ("queued", "printing", "printed")
    printed = api.wait_final("lost-2")
    assert printed["state"] == "printed" and printed["result"]["document_number"] == 5
    assert decide(api, "lost-2", "retry", by="Олег", action_key="r-1").json()["state"] == "printed"
    assert api.get("/v1/tasks").json()["tasks"] == []

    with sqlite3.connect(service.journal) as db:
        rows = db.execute("SELECT task_key, event, at, data FROM records "
                          "WHERE event IN ('retried', 'dismissed') ORDER BY seq").fetchall()
    assert [(key, event) for key, event, _, _ in rows] == [("lost-1", "dismissed"),
                                                          ("lost-2", "retried")]
    details = json.loads(rows[1][3])["details"]
    assert details["by"] == "Олег" and details["at"] and details["action_key"] == "r-1"
    assert details["previous_result"]["counter_now"] == 4
    verified = subprocess.run([parts.VAREKD, "journal", "verify", service.journal],
                              capture_output=True, text=True)
    assert verified.returncode == 0, verified.stdout


@pytest.mark.parametrize("headers,status", [({"Origin": "http://127.0.0.1:1"}, 403),
                                            ({"Host": "shop.example"}, 421)])
def test_a_refusal_leaves_the_next_request_on_the_connection_whole(service, headers, status):
    """A request refused before its body is read: the client's next request on the same
    keep-alive connection is read as sent, not from the middle of that body."""
    session = requests.Session()
    url = service.api.base + "/v1/printers/sim1/receipts"
    body = json.dumps(SALE)
    refused = session.post(url, data=body, timeout=10, headers={
        "Content-Type": "application/json", "Idempotency-Key": "refused-1", **headers})
    assert refused.status_code == status
    accepted = session.post(url + "?wait=20000", data=body, timeout=30, headers={
        "Content-Type": "application/json", "Idempotency-Key": "next-1"})
    assert accepted.status_code == 200 and accepted.json()["state"] == "printed", accepted.text
