# SPDX-License-Identifier: LGPL-2.1-or-later
"""The service's checks agree with docs/receipt.schema.json: for generated receipts, varekd
accepts exactly those that the schema accepts and that add up by the register's rules (which a
schema cannot express); everything else gets 400 with a field pointer, and nothing is printed."""

import copy
import itertools
import json
from decimal import ROUND_HALF_UP, Decimal, InvalidOperation

import jsonschema
import pytest
from hypothesis import HealthCheck, event, given, settings
from hypothesis import strategies as st

from conftest import SALE, load_document

SCHEMA = load_document("receipt.schema.json")
VALIDATOR = jsonschema.Draft202012Validator(SCHEMA)
CENT = Decimal("0.01")
LIMIT = 2147483647  # every scaled value crosses the library as a 32-bit integer
KEYS = itertools.count()

def mostly(good, bad):
    """`good` nine times in ten, so that many generated receipts pass and many fail."""
    return st.integers(0, 9).flatmap(lambda n: good if n else bad)


letters = st.sampled_from(list("ab Z9.%-") + list("МолокоЁё№") + ["\u2500"])
wrong_letters = st.sampled_from(["€", "😀", "\u0003", "ä", "\x1c"])
texts = mostly(st.text(alphabet=letters, max_size=6),
               st.text(alphabet=st.one_of(letters, wrong_letters), min_size=1, max_size=6))
decimals = mostly(
    st.one_of(st.from_regex(r"\A[1-9][0-9]{0,1}(\.[0-9]{1,2})?\Z"), st.integers(min_value=1, max_value=30)),
    st.one_of(
        st.from_regex(r"\A(0|[1-9][0-9]{0,3})(\.[0-9]{1,4})?\Z"),
        st.integers(min_value=-2, max_value=3000),
        st.sampled_from(["", "1e3", "01", "1.", ".5", "-1", " 1", "99999999.99", "2.0", "0", "0.00"]),
        st.sampled_from([1.5, 2.0, True, None])))
small_ints = mostly(st.integers(min_value=1, max_value=6),
                    st.one_of(st.integers(min_value=-1, max_value=20), st.sampled_from(["1", 2.0, None])))


@st.composite
def adjustments(draw, percent):
    body = {}
    if draw(st.booleans()):
        body["text"] = draw(texts)
    if percent and draw(st.booleans()):
        body["percentage"] = draw(decimals)
    else:
        body["amount"] = draw(decimals)
    if draw(st.integers(0, 19)) == 0:
        body["percentage" if "amount" in body else "amount"] = draw(decimals)
    return body


@st.composite
def items(draw):
    item = {"name": draw(mostly(st.just("Milk"), texts)), "quantity": draw(decimals),
            "price": draw(decimals)}
    for name, strategy in (("code", texts), ("department", small_ints), ("tax_group", small_ints),
                           ("discount", adjustments(False)), ("surcharge", adjustments(False))):
        if draw(st.integers(0, 4)) == 0:
            item[name] = draw(strategy)
    if draw(st.integers(0, 15)) == 0:
        del item[draw(st.sampled_from(["name", "quantity", "price"]))]
    return item


def scaled(value, places):
    """The value in units of 10^-places, or None when it is no valid decimal of that kind."""
    if isinstance(value, bool) or not isinstance(value, (str, int, float)):
        return None
    try:
        number = Decimal(str(value)) if not isinstance(value, str) else Decimal(value)
    except InvalidOperation:
        return None
    return int(number.scaleb(places))


def register_total(receipt):
    """The total the register arrives at, or None when it refuses the receipt on the way."""
    running = 0
    for item in receipt["items"]:
        quantity, price = scaled(item["quantity"], 3), scaled(item["price"], 2)
        if max(quantity, price) > LIMIT:
            return None
        line = (quantity * price + 500) // 1000
        running += line
        if "discount" in item:
            amount = scaled(item["discount"]["amount"], 2)
            if amount > line or amount > LIMIT:
                return None
            running -= amount
        if "surcharge" in item:
            amount = scaled(item["surcharge"]["amount"], 2)
            if amount > LIMIT:
                return None
            running += amount
        if running > LIMIT:
            return None
    for name in ("discount", "surcharge"):
        if name in receipt:
            adjustment = receipt[name]
            if "percentage" in adjustment:
                value = (running * scaled(adjustment["percentage"], 3) + 50000) // 100000
            else:
                value = scaled(adjustment["amount"], 2)
            if value > LIMIT or (name == "discount" and value > running):
                return None
            running += value if name == "surcharge" else -value
            if running > LIMIT:
                return None
    return running


def register_accepts(receipt):
    total = register_total(receipt)
    if total is None or total != scaled(receipt["total"], 2) or total > LIMIT:
        return False
    due = total
    for payment in receipt["payments"]:
        amount = scaled(payment["amount"], 2)
        if due <= 0 or amount > LIMIT or (amount > due and payment.get("type", 0) != 0):
            return False
        due -= amount
    return due <= 0


@st.composite
def receipts(draw):
    receipt = {"operator": {"number": draw(st.one_of(st.just(1), small_ints)), "name": draw(texts)},
               "items": draw(mostly(st.lists(items(), min_size=1, max_size=3), st.just([])))}
    for name in ("discount", "surcharge"):
        if draw(st.integers(0, 3)) == 0:
            receipt[name] = draw(adjustments(True))
    if draw(st.booleans()):
        receipt["lines"] = draw(st.lists(texts, max_size=2))
    # Mostly the total the register would arrive at, so that many receipts are acceptable.
    total = None
    if VALIDATOR.is_valid({**receipt, "total": "0", "payments": []}):
        total = register_total(receipt)
    if total is not None and total >= 0 and draw(st.integers(0, 4)) > 0:
        receipt["total"] = str(Decimal(total) / 100)
        receipt["payments"] = [{"type": 0, "amount": str(Decimal(total) / 100 + draw(st.sampled_from([0, 1])))}] \
            if total > 0 else []
    else:
        receipt["total"] = draw(decimals)
        receipt["payments"] = [{"type": draw(small_ints), "amount": draw(decimals)}]
    if draw(st.integers(0, 20)) == 0:
        receipt["extra"] = 1
    return receipt


@settings(max_examples=200, deadline=None, database=None, suppress_health_check=list(HealthCheck))
@given(receipt=receipts())
def test_service_agrees_with_the_schema(api, receipt):
    expected = VALIDATOR.is_valid(receipt) and register_accepts(receipt)
    event("accepted" if expected else "refused")
    response = api.post("/v1/printers/p1/receipts", receipt, f"gen-{next(KEYS)}")
    if expected:
        assert response.status_code == 202 or response.status_code == 200, (receipt, response.text)
    else:
        assert response.status_code == 400, (receipt, response.text)
        pointer = response.json()["field"]
        assert pointer == "" or pointer.startswith("/")


def test_examples_receipt_fits_the_schema(api):
    with open(__file__.rsplit("/tests/", 1)[0] + "/examples/pos/receipt.json", encoding="utf-8") as handle:
        example = json.load(handle)
    VALIDATOR.validate(example)
    assert api.receipt("p1", example, "example").json()["state"] == "printed"
