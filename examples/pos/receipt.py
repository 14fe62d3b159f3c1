"""A receipt read from JSON and checked before anything goes to the printer.

    {
      "operator": {"number": 1, "name": "Anna"},
      "items": [
        {"name": "Milk 3.2%", "code": "4601234567890", "quantity": "2", "price": "1.45",
         "department": 1, "tax_group": 1}
      ],
      "discount": {"text": "Loyalty card", "percentage": "10"},
      "total": "2.61",
      "payments": [{"type": 0, "amount": "5.00", "text": "Cash"}]
    }

Quantities, prices and amounts are decimal strings (or JSON numbers, read exactly). The discount
is optional and gives either "percentage" or "amount". The total is what the customer is asked
to pay; the receipt is refused unless the items less the discount make exactly that, and unless
the payments settle it as the register takes them: in order, each towards what is still due,
with change only from cash. Departments, tax groups and payment types are the register's to
judge (it refuses those it does not know).
"""

import collections
import json
import os
from decimal import ROUND_HALF_UP, Decimal

CASH = 0
CENT = Decimal("0.01")
QUANTITY_STEP = Decimal("0.001")


class ReceiptError(ValueError):
    """The receipt cannot be sold as it stands."""


class Item(collections.namedtuple(
        "Item", ["name", "code", "quantity", "price", "department", "tax_group"])):
    __slots__ = ()

    @property
    def sum(self):
        """Quantity times price, rounded half up to the cent, as the register books it."""
        return (self.quantity * self.price).quantize(CENT, ROUND_HALF_UP)


class Discount(collections.namedtuple("Discount", ["text", "percentage", "amount"])):
    """A percentage or an amount off the items' sum (the other one is None)."""

    __slots__ = ()

    def of(self, subtotal):
        if self.percentage is None:
            return self.amount
        return (subtotal * self.percentage / 100).quantize(CENT, ROUND_HALF_UP)


Payment = collections.namedtuple("Payment", ["type", "amount", "text"])


class Receipt(collections.namedtuple("Receipt", ["operator_number", "operator_name", "items",
                                                 "discount", "total", "payments"])):
    """`items` and `payments` are tuples of Item and Payment; `discount` may be None."""

    __slots__ = ()

    @property
    def subtotal(self):
        return sum((item.sum for item in self.items), Decimal("0.00"))

    @property
    def change(self):
        return sum(p.amount for p in self.payments) - self.total


def load(path):
    """The receipt in the JSON file at `path`, checked; ReceiptError says what is wrong."""
    try:
        with open(path, encoding="utf-8") as handle:
            data = json.load(handle, parse_float=Decimal)
    except (OSError, ValueError) as error:
        raise ReceiptError(f"cannot read {path}: {error}") from None
    receipt = parse(data)
    check(receipt)
    check_schema(data)
    return receipt


# The one JSON Schema of the receipt, shared with varekd and its OpenAPI document. A packed
# application carries neither the file nor python3-jsonschema; the checks below then stand alone.
SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                           "receipt.schema.json")


def check_schema(data):
    """Refuses a receipt that docs/receipt.schema.json refuses, when the schema and jsonschema
    are at hand."""
    try:
        import jsonschema
        with open(SCHEMA_PATH, encoding="utf-8") as handle:
            schema = json.load(handle)
    except (ImportError, OSError):
        return
    # The schema reads decimals as strings or whole numbers; json.load gave Decimal for the rest.
    plain = json.loads(json.dumps(data, default=str))
    error = jsonschema.exceptions.best_match(jsonschema.Draft202012Validator(schema).iter_errors(plain))
    if error is not None:
        where = "/" + "/".join(str(part) for part in error.absolute_path)
        raise ReceiptError(f"{where}: {error.message}")


def parse(data):
    if not isinstance(data, dict):
        raise ReceiptError("a receipt is a JSON object")
    operator = _field(data, "operator", dict)
    items = _field(data, "items", list)
    payments = _field(data, "payments", list)
    discount = data.get("discount")
    return Receipt(
        operator_number=_integer(operator, "number", 1, 255),
        operator_name=_field(operator, "name", str),
        items=tuple(_item(item) for item in items),
        discount=None if discount is None else _discount(discount),
        total=_decimal(data, "total", CENT),
        payments=tuple(_payment(p) for p in payments))


def check(receipt):
    """Refuses a receipt that does not add up."""
    if not receipt.items:
        raise ReceiptError("the receipt has no items")
    subtotal = receipt.subtotal
    total = subtotal
    if receipt.discount is not None:
        discount = receipt.discount
        if discount.percentage is not None and discount.percentage > 100:
            raise ReceiptError(f"a discount of {discount.percentage} % is more than 100 %")
        off = discount.of(subtotal)
        if off > subtotal:
            raise ReceiptError(f"the discount {off} is more than the items' {subtotal}")
        total = subtotal - off
    if total != receipt.total:
        raise ReceiptError(f"does not add up: the items less the discount make {total}, "
                           f"the receipt says {receipt.total}")
    due = total
    for number, payment in enumerate(receipt.payments, 1):
        if due <= 0:
            raise ReceiptError(f"payment {number} comes after the total is paid")
        if payment.amount > due and payment.type != CASH:
            raise ReceiptError(f"payment {number} ({payment.amount}) is more than the {due} "
                               "still due; only cash gives change")
        due -= payment.amount
    if due > 0:
        raise ReceiptError(f"the payments leave {due} of {total} unpaid")


def texts(receipt):
    """Every text of the receipt that goes to the printer."""
    yield receipt.operator_name
    for item in receipt.items:
        yield item.name
        yield item.code
    if receipt.discount is not None:
        yield receipt.discount.text
    for payment in receipt.payments:
        yield payment.text


def _field(data, name, kind):
    if not isinstance(data, dict) or name not in data:
        raise ReceiptError(f"{name!r} is missing")
    value = data[name]
    if not isinstance(value, kind) or isinstance(value, bool):
        raise ReceiptError(f"{name!r} must be a {kind.__name__}")
    return value


def _integer(data, name, low, high, default=None):
    value = data.get(name, default) if default is not None else _field(data, name, int)
    if not isinstance(value, int) or isinstance(value, bool) or not low <= value <= high:
        raise ReceiptError(f"{name!r} must be a whole number from {low} to {high}")
    return value


def _decimal(data, name, step, positive=True):
    value = data.get(name) if isinstance(data, dict) else None
    if isinstance(value, (str, int, Decimal)) and not isinstance(value, bool):
        try:
            number = Decimal(value)
        except ArithmeticError:
            number = None
        if number is not None and number.is_finite() and number == number.quantize(step) \
                and (number > 0 or not positive):
            return number
    raise ReceiptError(f"{name!r} must be a positive number with at most "
                       f"{-step.as_tuple().exponent} decimal places, not {value!r}")


def _item(data):
    if not isinstance(data, dict):
        raise ReceiptError("an item is a JSON object")
    return Item(name=_field(data, "name", str), code=str(data.get("code", "")),
                quantity=_decimal(data, "quantity", QUANTITY_STEP),
                price=_decimal(data, "price", CENT),
                department=_integer(data, "department", 0, 255, default=1),
                tax_group=_integer(data, "tax_group", 0, 255, default=0))


def _discount(data):
    if not isinstance(data, dict) or ("percentage" in data) == ("amount" in data):
        raise ReceiptError("a discount gives either 'percentage' or 'amount'")
    text = data.get("text", "")
    if "percentage" in data:
        return Discount(text, _decimal(data, "percentage", QUANTITY_STEP), None)
    return Discount(text, None, _decimal(data, "amount", CENT))


def _payment(data):
    if not isinstance(data, dict):
        raise ReceiptError("a payment is a JSON object")
    return Payment(type=_integer(data, "type", 0, 255, default=0),
                   amount=_decimal(data, "amount", CENT), text=str(data.get("text", "")))
