# SPDX-License-Identifier: LGPL-2.1-or-later
"""A whole sale through the package, checked on the virtual printer's paper and counters."""

from decimal import Decimal

SALE, CASH, CARD = 1, 0, 1


def test_whole_sale(printer, virtual_printer):
    documents_before = printer.counters(2)[0]
    printer.open_document(SALE, 1, "Анна")
    printer.add_position("Молоко 3.2%", "4601234567890", Decimal("2"), Decimal("1.45"), 1, 1)
    printer.add_position("Rye bread", "4600987654321", Decimal("0.500"), Decimal("4.20"), 1, 2)
    printer.add_discount("Loyalty card", percentage=Decimal("10"))
    printer.subtotal()
    printer.compare_sum(Decimal("4.50"))
    printer.add_payment(CARD, Decimal("2.00"), "Card")
    printer.add_payment(CASH, Decimal("5"), "Cash")
    reply = printer.close_document()

    assert (reply.total, reply.change) == (Decimal("4.50"), Decimal("2.50"))
    assert reply.fields == (str(reply.document_number), "4.50", "2.50")
    assert reply.frame.startswith(b"\x02\x0031") and reply.frame[-3] == 0x03
    assert printer.counters(2) == [documents_before + 1]  # the document counter moved on

    paper = virtual_printer.paper()
    assert f"No. {reply.document_number}" in paper
    for line in ("OPERATOR 1 Анна", "Молоко 3.2%", "  2.000 x 1.45                  2.90",
                 "  0.500 x 4.20                  2.10", "DISCOUNT Loyalty card 10.000%  -0.50",
                 "TOTAL                           4.50", "Card                            2.00",
                 "Cash                            5.00", "CHANGE                          2.50"):
        assert line in paper.splitlines(), line


def test_queries_give_python_values(printer):
    assert printer.status_flags() == (0, 0, 0)
    assert printer.device_info(0)
    assert printer.clock().year >= 2000
    assert printer.cash_drawer_open() is False
    register_table = printer.counters(12)
    assert [type(v) for v in register_table[:2]] == [int, Decimal]
    frame = printer.status_reply()
    assert isinstance(frame, bytes) and frame[:1] == b"\x02"


def test_clock_round_trip(printer):
    import datetime
    when = datetime.datetime(2031, 2, 3, 4, 5, 6)
    printer.set_clock(when)
    assert abs((printer.clock() - when).total_seconds()) <= 2
