# SPDX-License-Identifier: LGPL-2.1-or-later
"""The API against a real varekd and a real virtual printer: receipts, idempotency, refusals with
their error body, the other tasks, the back-office journal and the OpenAPI document."""

import copy
import json
import os
import sqlite3
import stat
import subprocess
import time

import pytest

from conftest import SALE, SLOW, VAREKD, Service, documents, load_document


def sales(printer):
    return [d for d in documents(printer.paper()) if d["kind"] == "SALE" and not d["cancelled"]]


def test_receipt_is_printed_once_whatever_the_retries(service, api, printer):
    first = api.receipt("p1", SALE, "sale-1")
    assert first.status_code == 200, first.text
    task = first.json()
    assert task["state"] == "printed" and task["url"] == "/v1/tasks/sale-1"
    result = task["result"]
    assert result["total"] == "4.41" and result["change"] == "2.59" and not result["reconciled"]
    assert result["date"] and result["time"]
    # Retries, status reads and a restart of the service all give the stored answer.
    for _ in range(3):
        again = api.receipt("p1", SALE, "sale-1")
        assert again.status_code == 200 and again.json() == task
        assert api.get("/v1/tasks/sale-1").json() == task
    service.stop()
    service.start()
    assert api.receipt("p1", SALE, "sale-1").json() == task
    printed = sales(printer)
    assert len(printed) == 1 and printed[0]["number"] == result["document_number"]
    # The same key with another body is refused, and nothing more is printed.
    other = copy.deepcopy(SALE)
    other["payments"][1]["amount"] = "6.00"
    refused = api.receipt("p1", other, "sale-1")
    assert refused.status_code == 422 and refused.json()["error"] == "key-reused"
    assert len(sales(printer)) == 1


def test_accepted_answer_without_wait(api):
    accepted = api.post("/v1/printers/p1/receipts", SALE, "sale-2")
    assert accepted.status_code in (200, 202)
    if accepted.status_code == 202:
        assert accepted.headers["Location"] == "/v1/tasks/sale-2"
    assert api.wait_final("sale-2")["state"] == "printed"


def mutate(path, value):
    body = copy.deepcopy(SALE)
    target = body
    for part in path[:-1]:
        target = target[part]
    if value is KeyError:
        del target[path[-1]]
    else:
        target[path[-1]] = value
    return body


INVALID = [
    (mutate(["items"], []), "no-items", "/items"),
    (mutate(["total"], "4.40"), "does-not-add-up", "/total"),
    (mutate(["payments", 1, "amount"], "2.00"), "does-not-add-up", "/payments"),
    (mutate(["payments", 0, "amount"], "9.00"), "does-not-add-up", "/payments/0/amount"),
    (mutate(["items", 0, "price"], "1.455"), "too-many-decimals", "/items/0/price"),
    (mutate(["items", 1, "quantity"], "1.2505"), "too-many-decimals", "/items/1/quantity"),
    (mutate(["discount", "percentage"], "10.0001"), "too-many-decimals", "/discount/percentage"),
    (mutate(["items", 0, "department"], 17), "out-of-range", "/items/0/department"),
    (mutate(["items", 0, "tax_group"], 7), "out-of-range", "/items/0/tax_group"),
    (mutate(["payments", 0, "type"], 16), "out-of-range", "/payments/0/type"),
    (mutate(["items", 0, "name"], "Milk €"), "code-page", "/items/0/name"),
    (mutate(["operator", "name"], "Anna\u0003"), "code-page", "/operator/name"),
    (mutate(["items", 0, "quantity"], "0"), "out-of-range", "/items/0/quantity"),
    (mutate(["items", 0, "price"], 1.45), "invalid-value", "/items/0/price"),
    (mutate(["items", 0, "colour"], "red"), "unknown-field", "/items/0/colour"),
    (mutate(["operator"], KeyError), "missing-field", "/operator"),
    (mutate(["items", 0, "name"], "x" * 129), "too-long", "/items/0/name"),
    (mutate(["discount", "percentage"], "101"), "out-of-range", "/discount/percentage"),
]


@pytest.mark.parametrize("body,error,field", INVALID, ids=[case[2] + ":" + case[1] for case in INVALID])
def test_invalid_receipt_is_refused_and_nothing_is_sent(service, api, printer, body, error, field):
    response = api.receipt("p1", body, "bad-1")
    assert response.status_code == 400, response.text
    assert response.json()["error"] == error and response.json()["field"] == field
    assert api.get("/v1/tasks/bad-1").status_code == 404
    assert printer.paper() == ""


def test_request_errors(api, printer):
    url = "/v1/printers/p1/receipts"
    missing = api.post(url, SALE)
    assert missing.status_code == 400 and missing.json()["error"] == "missing-key"
    assert api.post(url, SALE, "bad key!").status_code == 400
    assert api.post("/v1/printers/nope/receipts", SALE, "k").json()["error"] == "unknown-printer"
    assert api.get("/v1/printers/nope").status_code == 404
    assert api.get("/v1/tasks/nobody").status_code == 404
    huge = api.post(url, key="k", data="{" + " " * (65 * 1024) + "}",
                    headers={"Content-Type": "application/json"})
    assert huge.status_code == 413 and huge.json()["error"] == "too-large"
    text = api.post(url, key="k", data="hello", headers={"Content-Type": "text/plain"})
    assert text.status_code == 415 and text.json()["error"] == "not-json"
    broken = api.post(url, key="k", data="{\"operator\": ", headers={"Content-Type": "application/json"})
    assert broken.status_code == 415
    deep = api.post(url, key="k", data="[" * 10000 + "]" * 10000,
                    headers={"Content-Type": "application/json"})
    assert deep.status_code == 415
    many = copy.deepcopy(SALE)
    many["items"] = [{"name": "a", "quantity": 1, "price": 0}] * 501
    assert api.receipt("p1", many, "k").json()["error"] == "too-many"
    assert api.post(url + "?wait=soon", SALE, "k").status_code == 400
    assert api.post(url + "?deadline=tomorrow", SALE, "k").status_code == 400
    assert printer.paper() == ""


def test_other_tasks(api, printer):
    def run(kind, body, key):
        response = api.post(f"/v1/printers/p1/{kind}?wait=20000", body, key)
        assert response.status_code in (200, 400), response.text
        return response.json()

    assert run("z-reports", {}, "z-0")["field"] == "/confirm"
    assert run("x-reports", {}, "x-1")["state"] == "printed"
    assert run("cash-in", {"amount": "100.00", "text": "Float"}, "in-1")["state"] == "printed"
    assert run("receipts", SALE, "sale-3")["state"] == "printed"
    assert run("cash-out", {"amount": "10.00"}, "out-1")["state"] == "printed"
    assert run("texts", {"lines": ["Привет", "Opening hours 9-18"]}, "text-1")["state"] == "printed"
    assert run("clock-sync", {}, "clock-1")["state"] == "printed"
    cancel = run("cancel", {}, "cancel-1")
    assert cancel["state"] == "failed" and cancel["result"]["registered"] is False
    assert run("z-reports", {"confirm": True}, "z-1")["state"] == "printed"
    paper = printer.paper()
    for mark in ("Float", "Привет", "Opening hours 9-18"):
        assert mark in paper
    status = api.get("/v1/printers/p1").json()
    assert status["online"] and status["queue_length"] == 0


def test_shift_state_comes_from_the_printer(api):
    """Closed on a new register, open after a receipt, closed after the Z report: the printer's own
    status flag, read once the queue ran empty; since when is the journal's."""
    def printer_when(condition):
        deadline = time.monotonic() + 10 * SLOW
        while time.monotonic() < deadline:
            status = api.get("/v1/printers/p1").json()
            if condition(status):
                return status
            time.sleep(0.05)
        raise AssertionError(f"the printer's status never changed so: {status}")

    fresh = printer_when(lambda status: "shift_open" in status)
    assert fresh["shift_open"] is False and "shift_since" not in fresh
    assert api.receipt("p1", SALE, "opens").json()["state"] == "printed"
    opened = printer_when(lambda status: status["shift_open"])
    assert opened["shift_number"] == fresh["shift_number"] and opened["shift_since"]
    assert opened["document_counter"] == fresh["document_counter"] + 1
    z = api.post("/v1/printers/p1/z-reports?wait=20000", {"confirm": True}, "closes").json()
    assert z["state"] == "printed"
    closed = printer_when(lambda status: not status["shift_open"])
    assert closed["shift_number"] == fresh["shift_number"] + 1 and "shift_since" not in closed
    assert closed["last_z_report"] >= opened["shift_since"]


def test_back_office_journal(api):
    for key in ("j-1", "j-2"):
        assert api.receipt("p1", SALE, key).json()["state"] == "printed"
    listing = api.get("/v1/receipts?from=2000-01-01&printer=p1").json()["receipts"]
    assert [task["key"] for task in listing] == ["j-1", "j-2"]
    csv = api.get("/v1/receipts", headers={"Accept": "text/csv"})
    assert csv.headers["Content-Type"].startswith("text/csv")
    rows = csv.text.strip().split("\r\n")
    assert rows[0].startswith("key,printer,state,document_number,total")
    assert [row.split(",")[0] for row in rows[1:]] == ["j-1", "j-2"]
    assert all(",4.41," in row for row in rows[1:])
    assert api.get("/v1/receipts?from=2999-01-01").json()["receipts"] == []
    assert api.get("/v1/receipts?to=never").status_code == 400


def test_documents_served_as_in_docs(api):
    assert api.get("/v1/openapi.json").json() == load_document("openapi.json")
    assert api.get("/v1/receipt.schema.json").json() == load_document("receipt.schema.json")
    assert api.get("/v1/nowhere", check=False).json()["error"] == "not-found"


def test_offline_printer_queues_and_deadline_expires(service, api, printer):
    printer.stop()
    os.unlink(printer.link) if os.path.lexists(printer.link) else None
    assert api.post("/v1/printers/p1/receipts?deadline=2000-01-01T00:00:00Z", SALE, "late").status_code in (200, 202)
    expired = api.wait_final("late")
    assert expired["state"] == "failed" and expired["result"]["error"] == "deadline"
    assert api.post("/v1/printers/p1/receipts", SALE, "queued").status_code == 202
    waiting = api.wait_state("queued", "waiting")
    assert waiting["reason"] == "printer offline"
    assert api.get("/v1/printers/p1").json()["online"] is False
    printer.start()
    assert api.wait_final("queued")["state"] == "printed"
    assert len(sales(printer)) == 1


def test_journal_chain_and_file_mode(service, api):
    assert api.receipt("p1", SALE, "chain-1").json()["state"] == "printed"
    assert stat.S_IMODE(os.stat(service.journal).st_mode) == 0o600
    service.stop()
    verified = subprocess.run([VAREKD, "journal", "verify", service.journal], capture_output=True, text=True)
    assert verified.returncode == 0 and "chain intact" in verified.stdout
    with sqlite3.connect(service.journal) as db:
        db.execute("UPDATE records SET data = replace(data, '4.41', '0.01') WHERE event = 'accepted'")
    edited = subprocess.run([VAREKD, "journal", "verify", service.journal], capture_output=True, text=True)
    assert edited.returncode == 1 and "edited" in edited.stdout
    with sqlite3.connect(service.journal) as db:
        db.execute("DELETE FROM records WHERE seq = 1")
    gap = subprocess.run([VAREKD, "journal", "verify", service.journal], capture_output=True, text=True)
    assert gap.returncode == 1 and "missing" in gap.stdout


def test_sigterm_finishes_the_receipt_in_hand(service, api, printer):
    printer.command("busy 150")  # each reply late: the receipt takes a few seconds
    assert api.post("/v1/printers/p1/receipts", SALE, "drain-1").status_code == 202
    api.wait_state("drain-1", "printing")
    assert service.stop() == 0
    assert len(sales(printer)) == 1
    printer.command("busy 0")
    service.start()
    assert service.api.get("/v1/tasks/drain-1").json()["state"] == "printed"


def test_the_same_key_at_once_is_one_task(api, printer):
    """Requests with one key that arrive together: one is accepted, the others get it back or
    409 while it is being accepted; never a second receipt."""
    import threading

    statuses = []

    def send():
        statuses.append(api.post("/v1/printers/p1/receipts", SALE, "together").status_code)

    threads = [threading.Thread(target=send) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert set(statuses) <= {200, 202, 409} and 202 in statuses
    assert api.wait_final("together")["state"] == "printed"
    assert len(sales(printer)) == 1


def test_printers_from_a_config_file(tmp_path, printer):
    config = tmp_path / "varekd.conf"
    config.write_text(f'printer = ["front={printer.link}:115200"]\nwait-limit = 30\n')
    service = Service(str(tmp_path), {}, extra=["--config", str(config)]).start()
    try:
        assert [p["name"] for p in service.api.get("/v1/printers").json()["printers"]] == ["front"]
        assert service.api.receipt("front", SALE, "configured").json()["state"] == "printed"
    finally:
        service.close()
