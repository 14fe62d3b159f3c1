# SPDX-License-Identifier: LGPL-2.1-or-later
"""Amounts, quantities and percentages as Decimal, scaled exactly by the session's places."""

import ctypes
from decimal import Decimal

import pytest

import varek
from varek import native, replies, values

SCALED = [
    # value, places, units
    (Decimal("1.45"), 2, 145),
    (Decimal("1.4500"), 2, 145),       # trailing zeros are not finer digits
    (Decimal("1E+1"), 2, 1000),
    (7, 2, 700),
    (Decimal("-0.01"), 2, -1),
    (Decimal("-0"), 2, 0),
    (Decimal("0.250"), 3, 250),
    (Decimal("21474836.47"), 2, 2**31 - 1),
    (Decimal("-21474836.48"), 2, -2**31),
    (Decimal("2147483647"), 0, 2**31 - 1),
    (Decimal("0.000000001"), 9, 1),
]

REFUSED = [
    # value, places, exception
    (Decimal("1.005"), 2, ValueError),
    (Decimal("0.0005"), 3, ValueError),
    (Decimal("1.5"), 0, ValueError),
    (Decimal("1.0000000000000000000000000000001"), 2, ValueError),  # beyond 28 digits
    (Decimal("21474836.48"), 2, ValueError),
    (Decimal("1E+100"), 2, ValueError),
    (Decimal("NaN"), 2, ValueError),
    (Decimal("Infinity"), 2, ValueError),
    (1.5, 2, TypeError),
    ("1.50", 2, TypeError),
    (True, 2, TypeError),
]


@pytest.mark.parametrize("value, places, units", SCALED)
def test_scaled_exactly(value, places, units):
    assert values.scaled(value, places, "amount") == units
    assert values.unscaled(units, places) == Decimal(value)


@pytest.mark.parametrize("value, places, error", REFUSED)
def test_refused_before_sending(value, places, error):
    with pytest.raises(error):
        values.scaled(value, places, "amount")


def test_session_places_decide_the_scale(printer, virtual_printer):
    printer.open_document(1, 1, "Anna")
    with pytest.raises(ValueError, match="more than 2 decimal places"):
        printer.add_position("Nails", "1", Decimal("1"), Decimal("0.005"))
    printer.amount_places = 3
    # Now the value crosses exactly; the register itself keeps cents and refuses it.
    with pytest.raises(varek.DeviceError) as refused:
        printer.add_position("Nails", "1", Decimal("1"), Decimal("0.005"))
    assert refused.value.code == 0x11
    printer.add_position("Nails", "1", Decimal("1"), Decimal("0.050"))
    printer.quantity_places = 0
    with pytest.raises(ValueError):
        printer.add_position("Nails", "1", Decimal("0.5"), Decimal("0.05"))
    printer.quantity_places = 3
    printer.add_discount("Bulk", percentage=Decimal("12.5"))
    printer.add_payment(0, Decimal("1"))
    reply = printer.close_document()
    assert reply.total == Decimal("0.04")  # 0.05 less 12.5 %, rounded by the register
    assert "DISCOUNT Bulk 12.500%" in virtual_printer.paper()


@pytest.mark.parametrize("places", [-1, 10])
def test_places_outside_0_to_9_refused(printer, places):
    with pytest.raises(ValueError):
        printer.amount_places = places
    assert printer.amount_places == 2


def test_places_from_the_constructor(virtual_printer):
    with varek.Printer(virtual_printer.port, amount_places=3, percentage_places=1) as printer:
        assert (printer.amount_places, printer.quantity_places, printer.percentage_places) == (3, 3, 1)
        assert printer.counters(8) == [Decimal("0.000")] * 4


def test_counters_follow_the_librarys_layout_for_every_selector(printer):
    # The package reads no table of its own: each selector's values come out as many, and of the
    # kinds, as the library's getCounterLayout says, matching the virtual printer's reply fields
    # (amounts are the fields written with a decimal point).
    printer.open_document(1, 1, "Anna")
    printer.add_position("Bread", "", 2, Decimal("1.25"), 1, 0, 0)
    printer.add_payment(1, Decimal("2.50"), "")
    printer.close_document()
    lib = native.library()
    for selector in range(native.COUNTER_TYPE_MIN, native.COUNTER_TYPE_MAX + 1):
        count, kinds = ctypes.c_int(), (ctypes.c_int * native.COUNTER_VALUES_SIZE)()
        assert lib.getCounterLayout(selector, ctypes.byref(count), kinds) == 0
        expected_kinds = list(kinds[:count.value])
        counters = printer.counters(selector)
        fields = [f.decode() for f in replies.fields(printer.counters_reply(selector))]
        texts = fields[2:] if selector == 12 else fields[1:]  # 12: the table's title comes first
        assert printer.counter_layout(selector) == expected_kinds, selector
        assert len(counters) == len(texts) == count.value, selector
        for value, text, kind in zip(counters, texts, expected_kinds):
            amount = kind == native.VALUE_AMOUNT
            assert ("." in text, isinstance(value, Decimal)) == (amount, amount), (selector, text)
            assert value == (Decimal(text) if amount else int(text)), (selector, text)
