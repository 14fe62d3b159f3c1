# SPDX-License-Identifier: LGPL-2.1-or-later
"""Reconciliation against the virtual printer's shop faults: a lost reply (to the close or to a
position), a power cut in the middle of a receipt, paper out, a killed worker, and a journal
that says a close went out. Each key must be on the paper once, or reported as not printed."""

import os
import signal
import sqlite3
import subprocess
import time

import pytest

from conftest import SALE, SLOW, Service, documents


def sales(printer):
    return [d for d in documents(printer.paper()) if d["kind"] == "SALE" and not d["cancelled"]]


def cancelled(printer):
    return [d for d in documents(printer.paper()) if d["cancelled"]]


def test_lost_close_reply_is_settled_by_the_counter(api, printer):
    printer.command("lose-reply 31")
    task = api.receipt("p1", SALE, "lost-close", wait_ms=40000).json()
    assert task["state"] == "printed", task
    assert task["result"]["reconciled"] is True and task["result"]["total"] == "4.41"
    printed = sales(printer)
    assert len(printed) == 1 and printed[0]["number"] == task["result"]["document_number"]
    assert cancelled(printer) == []


def test_lost_position_reply_cancels_and_prints_again(api, printer):
    printer.command("lose-reply 42")
    task = api.receipt("p1", SALE, "lost-item", wait_ms=40000).json()
    assert task["state"] == "printed" and task["attempts"] == 2, task
    assert len(sales(printer)) == 1 and len(cancelled(printer)) == 1


def test_power_cut_mid_receipt(api, printer):
    printer.command("busy 100")  # each reply late, so that the cut falls inside the receipt
    assert api.post("/v1/printers/p1/receipts", SALE, "power").status_code == 202
    api.wait_state("power", "printing")
    printer.command("power-cut 2")
    deadline = time.monotonic() + 20 * SLOW
    while printer.running() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not printer.running()
    assert api.wait_state("power", "waiting")["reason"] == "printer offline"
    printer.start()  # the same register, its document still open
    task = api.wait_final("power")
    assert task["state"] == "printed" and task["attempts"] == 2, task
    assert len(sales(printer)) == 1 and len(cancelled(printer)) == 1


def test_paper_out_mid_receipt_waits_and_goes_on(api, printer):
    printer.command("paper-out 3")
    assert api.post("/v1/printers/p1/receipts", SALE, "paper").status_code == 202
    assert api.wait_state("paper", "waiting")["reason"] == "paper out"
    assert api.get("/v1/printers/p1").json()["queue_length"] == 1
    printer.command("paper-loaded")
    task = api.wait_final("paper")
    assert task["state"] == "printed" and task["attempts"] == 1
    assert len(sales(printer)) == 1 and cancelled(printer) == []


def test_paper_out_beyond_the_limit_fails_unregistered(tmp_path, printer):
    service = Service(str(tmp_path), {"p1": printer}, extra=["--wait-limit", "1"]).start()
    try:
        printer.command("cover-open 3")
        failed = service.api.receipt("p1", SALE, "limit").json()
        assert failed["state"] == "failed" and failed["result"]["error"] == "not-ready"
        assert failed["result"]["registered"] is False
        printer.command("cover-closed")
        # The next receipt first cancels the document the failed one left open.
        assert service.api.receipt("p1", SALE, "after").json()["state"] == "printed"
        assert len(sales(printer)) == 1 and len(cancelled(printer)) == 1
    finally:
        service.close()


def test_killed_worker_is_restarted(service, api, printer):
    worker = int(subprocess.check_output(["pgrep", "-P", str(service.process.pid)]).split()[0])
    os.kill(worker, signal.SIGKILL)
    deadline = time.monotonic() + 10 * SLOW
    while api.get("/v1/printers/p1").json().get("worker") == "running" and time.monotonic() < deadline:
        time.sleep(0.02)
    assert api.receipt("p1", SALE, "after-restart").json()["state"] == "printed"
    assert len(sales(printer)) == 1


# A document made at the register's own keyboard between two receipts, after the worker's last
# reading of the counter (it starts the next receipt from the previous close's number), and then
# the receipt's close is lost: carried out (the counter moved by two), or cut off by a power cut
# before it reached the printer (moved by one, the receipt's document still open). Neither is
# taken for this receipt's close: a person checks.
@pytest.mark.parametrize("fault,counter_now,still_open,on_paper", [
    ("lose-reply 31", 3, False, 2), ("power-cut 8", 2, True, 1)])
def test_document_made_at_the_register_is_not_taken_for_the_receipt(
        api, printer, fault, counter_now, still_open, on_paper):
    assert api.receipt("p1", SALE, "before").json()["state"] == "printed"
    time.sleep(1)  # the status read after the queue ran empty is done; the next comes in 5 s
    printer.command("keypad-document")
    printer.command(fault)  # power-cut 8: the open and the seven steps answered, not the close
    assert api.post("/v1/printers/p1/receipts", SALE, "after").status_code == 202
    if fault.startswith("power-cut"):
        deadline = time.monotonic() + 20 * SLOW
        while printer.running() and time.monotonic() < deadline:
            time.sleep(0.05)
        printer.start()
    task = api.wait_final("after")
    assert task["state"] == "needs-attention", task
    assert task["result"]["counter_before"] == 1 and task["result"]["counter_now"] == counter_now
    assert task["result"]["document_open"] is still_open
    assert len(sales(printer)) == on_paper


def test_document_left_open_at_the_register_is_cancelled_first(api, printer):
    """Begun at the register's keyboard and left open after the worker's last status read: the
    receipt's open is refused; that document is cancelled (never registered) and the receipt
    printed on its second attempt."""
    assert api.receipt("p1", SALE, "before").json()["state"] == "printed"
    time.sleep(1)  # as above: the printer is known ready, the flags are not read before the next
    printer.command("keypad-document open")
    task = api.receipt("p1", SALE, "after").json()
    assert task["state"] == "printed" and task["attempts"] == 2, task
    assert len(sales(printer)) == 2
    assert ["MADE AT THE REGISTER" in d["text"] for d in cancelled(printer)] == [True]


# A task the journal shows with its close sent, and the printer's counter `moved` past the counter
# the journal holds: one more means registered, none means not (print it), more is not ours.
@pytest.mark.parametrize("moved,state,printed", [(1, "printed", 3), (0, "printed", 4),
                                                 (2, "needs-attention", 3)])
def test_close_in_the_journal_is_reconciled_at_start(service, api, printer, moved, state, printed):
    for key in ("a", "b", "c"):
        assert api.receipt("p1", SALE, key).json()["state"] == "printed"
    printer.stop()
    assert api.post("/v1/printers/p1/receipts", SALE, "crashed").status_code == 202
    service.kill()
    with sqlite3.connect(service.journal) as db:
        db.execute("UPDATE tasks SET state = 'printing', phase = 'closing', counter_before = ?, attempts = 1 "
                   "WHERE key = 'crashed'", (3 - moved,))
    printer.start()
    service.start()
    task = api.wait_final("crashed")
    assert task["state"] == state, task
    assert len(sales(printer)) == printed
    if state == "printed":
        assert task["result"]["document_number"] == (3 if moved == 1 else 4)
        assert task["result"]["reconciled"] is (moved == 1)
    else:
        assert task["result"]["counter_before"] == 1 and task["result"]["counter_now"] == 3


# A request for counter 2, as the library frames it; the printer answers it whoever sent it.
COUNTER_2_REQUEST = b"\x02QZKV\x00012\x1c\x033A"


def test_a_late_reply_does_not_put_the_line_out_of_step(tmp_path, printer):
    """A worker killed while the printer was still working on its request leaves that reply on
    its way. The next worker must not read it as the answer to its own first request, and so
    every later reply as the answer to the request after it."""
    printer.command("busy 700")
    stray = os.open(printer.link, os.O_RDWR | os.O_NOCTTY)  # kept open, never read
    try:
        os.write(stray, COUNTER_2_REQUEST)
        service = Service(str(tmp_path), {"p1": printer}).start()
        try:
            task = service.api.receipt("p1", SALE, "late", wait_ms=90000).json()
            assert task["state"] == "printed" and task["attempts"] == 1, task
            assert len(sales(printer)) == 1 and cancelled(printer) == []
        finally:
            service.close()
    finally:
        os.close(stray)
