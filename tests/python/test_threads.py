# SPDX-License-Identifier: LGPL-2.1-or-later
"""Calls from several threads take turns on the library's one session."""

import threading
from decimal import Decimal

THREADS = 6
ROUNDS = 25


def test_threads_take_turns(printer):
    """Each thread alternates two queries whose replies differ; with overlapping calls the
    session's one frame buffer would mix them (echo errors, wrong fields)."""
    expected_info = printer.device_info(0)
    expected_documents = printer.counters(7)
    failures = []

    def worker():
        try:
            for _ in range(ROUNDS):
                assert printer.device_info(0) == expected_info
                assert printer.counters(7) == expected_documents
                assert printer.status_flags() == (0, 0, 0)
        except BaseException as error:  # reported by the main thread
            failures.append(repr(error))

    threads = [threading.Thread(target=worker) for _ in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_lock_keeps_a_sale_together(printer, virtual_printer):
    """Threads that each sell a whole receipt under the lock never mix their positions."""

    def sell(number):
        with printer.lock:
            printer.open_document(1, 1, f"Clerk {number}")
            printer.add_position(f"Item of clerk {number}", str(number), Decimal(1), Decimal(number))
            printer.add_payment(0, Decimal(number))
            printer.close_document()

    threads = [threading.Thread(target=sell, args=(n,)) for n in range(1, THREADS + 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    receipts = virtual_printer.paper().split("*** FISCAL RECEIPT ***")[1:]
    assert len(receipts) == THREADS
    for receipt in receipts:
        clerk = receipt.split("OPERATOR 1 Clerk ")[1].split()[0]
        assert f"Item of clerk {clerk}" in receipt
