# SPDX-License-Identifier: LGPL-2.1-or-later
"""The point-of-sale example (examples/pos): its receipt checks, and the application packed by
ostrel-pack with libVarekLib.so.1, run from an awkward path in an empty environment against the
virtual printer."""

import _ctypes
import json
import os
import shutil
import subprocess
import sys
from decimal import Decimal

import pytest

from pos import receipt as receipts
from virtual_printer import VirtualPrinter, remove_temporary_files  # noqa: F401 (fixture)

EXAMPLE = os.path.join(os.path.dirname(receipts.__file__))
SAMPLE = os.path.join(EXAMPLE, "receipt.json")
PACKAGE_SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__import__("varek").__file__)))
LIBRARY = os.environ["VAREK_LIBRARY"]
PAPER_WIDTH = 36
RUN_TIMEOUT = 60


def sample():
    with open(SAMPLE, encoding="utf-8") as handle:
        return json.load(handle)


def write_receipt(directory, data):
    path = os.path.join(directory, "receipt.json")
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(data, handle, ensure_ascii=False)
    return path


def altered(change):
    data = sample()
    change(data)
    return data


NOT_ADDING_UP = [
    (lambda d: d.update(total="6.31"), "does not add up"),
    (lambda d: d["payments"].pop(), "leave 4.30 of 6.30 unpaid"),
    (lambda d: d["payments"].insert(0, {"type": 1, "amount": "7.00"}), "only cash gives change"),
    (lambda d: d["payments"].append({"type": 0, "amount": "1.00"}), "after the total is paid"),
    (lambda d: d.update(discount={"text": "x", "percentage": "101"}), "more than 100 %"),
    (lambda d: d.update(discount={"text": "x", "amount": "9.00"}), "more than the items'"),
    (lambda d: d["items"][0].update(price="1.455"), "at most 2 decimal places"),
    (lambda d: d["items"][0].update(quantity="0"), "must be a positive number"),
    (lambda d: d["items"].clear(), "no items"),
    (lambda d: d.pop("total"), "'total' must be a positive number"),
]


@pytest.mark.parametrize("change, message", NOT_ADDING_UP)
def test_receipt_that_does_not_add_up_is_refused(tmp_path, change, message):
    path = write_receipt(str(tmp_path), altered(change))
    with pytest.raises(receipts.ReceiptError, match=message):
        receipts.load(path)


def test_sample_receipt_adds_up():
    receipt = receipts.load(SAMPLE)
    assert (receipt.subtotal, receipt.total, receipt.change) == (
        Decimal("7.00"), Decimal("6.30"), Decimal("0.70"))


# ---------------------------------------------------------------- the packed application


def sanitizer_environment():
    """Kept in the otherwise empty environment of the sanitizer build only."""
    return {k: v for k, v in os.environ.items() if k.startswith(("ASAN_", "UBSAN_", "LSAN_"))}


@pytest.fixture(scope="module")
def packed(tmp_path_factory):
    """The example packed with the library, then moved to a path with a space and a non-ASCII
    letter, as a shop would copy the folder."""
    root = tmp_path_factory.mktemp("packed")
    result = subprocess.run(
        [os.environ["OSTREL_PACK"], "--output", str(root / "dist"), "--name", "pos",
         "--path", PACKAGE_SOURCE, "--shared-library", LIBRARY, EXAMPLE],
        capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    folder = root / "Kasse 3 – Filiale Süd" / "pos"
    shutil.copytree(root / "dist", folder, symlinks=True)
    return folder


@pytest.fixture
def virtual_printer(tmp_path):
    printer = VirtualPrinter(str(tmp_path))
    yield printer
    printer.stop()


def run_packed(folder, *args):
    return subprocess.run([str(folder / "pos"), *args], env=sanitizer_environment(), cwd="/",
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_TIMEOUT)


def test_library_packed_under_its_soname(packed):
    lib = packed / "lib"
    assert os.readlink(lib / "libVarekLib.so.1") == "libVarekLib.so.1.0.0"
    with open(lib / "libVarekLib.so.1.0.0", "rb") as copy, open(os.path.realpath(LIBRARY), "rb") as built:
        assert copy.read() == built.read()


def two_columns(left, right):
    return left + " " * (PAPER_WIDTH - len(left) - len(right)) + right


def expected_receipt_lines(data, reply):
    """The lines of the printed receipt, made from the JSON file alone."""
    lines = [two_columns("SALE", f"No. {reply['document_number']}"),
             f"OPERATOR {data['operator']['number']} {data['operator']['name']}"]
    subtotal = Decimal(0)
    for item in data["items"]:
        quantity, price = Decimal(item["quantity"]), Decimal(item["price"])
        line_sum = (quantity * price).quantize(Decimal("0.01"))
        subtotal += line_sum
        lines += [item["name"], "  " + item["code"],
                  two_columns(f"  {quantity:.3f} x {price:.2f}", f"{line_sum:.2f}")]
    discount = data["discount"]
    off = (subtotal * Decimal(discount["percentage"]) / 100).quantize(Decimal("0.01"))
    lines.append(two_columns(f"DISCOUNT {discount['text']} {Decimal(discount['percentage']):.3f}%",
                             f"-{off:.2f}"))
    lines.append(two_columns("TOTAL", data["total"]))
    paid = Decimal(0)
    for payment in data["payments"]:
        lines.append(two_columns(payment["text"], payment["amount"]))
        paid += Decimal(payment["amount"])
    lines.append(two_columns("CHANGE", f"{paid - Decimal(data['total']):.2f}"))
    return lines


def test_packed_sale_in_an_empty_environment(packed, virtual_printer):
    data = sample()
    result = run_packed(packed, "--port", virtual_printer.port, SAMPLE)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    reply = json.loads(result.stdout)
    assert (reply["total"], reply["change"]) == (data["total"], "0.70")
    assert reply["fields"] == [str(reply["document_number"]), data["total"], "0.70"]

    paper = virtual_printer.paper().splitlines()
    expected = expected_receipt_lines(data, reply)
    position = 0
    for line in expected:  # in this order, each line whole
        assert line in paper[position:], f"{line!r} not printed (in order) on:\n" + "\n".join(paper)
        position = paper.index(line, position) + 1


def test_packed_app_refuses_before_sending(packed, virtual_printer, tmp_path):
    path = write_receipt(str(tmp_path), altered(lambda d: d.update(total="6.31")))
    result = run_packed(packed, "--port", virtual_printer.port, path)
    assert result.returncode == 2
    assert "does not add up" in result.stderr.decode()
    assert result.stdout == b""
    assert virtual_printer.paper() == ""


def test_packed_app_reports_a_refusal_and_cancels(packed, virtual_printer, tmp_path):
    """A receipt that adds up but that the register refuses (a tax group it does not know):
    the document is cancelled and the device's error reported."""
    path = write_receipt(str(tmp_path), altered(lambda d: d["items"][1].update(tax_group=7)))
    result = run_packed(packed, "--port", virtual_printer.port, path)
    assert result.returncode == 1
    assert "libAddPosition: device error 17" in result.stderr.decode()
    assert "*** CANCELLED ***" in virtual_printer.paper()


def test_packed_app_refuses_text_outside_the_code_page(packed, virtual_printer, tmp_path):
    path = write_receipt(str(tmp_path), altered(lambda d: d["items"][0].update(name="Ωmega")))
    result = run_packed(packed, "--port", virtual_printer.port, path)
    assert result.returncode == 2
    assert "'Ω' is not in the printer's code page cp866" in result.stderr.decode()
    assert virtual_printer.paper() == ""


PACKER_REFUSALS = [
    (SAMPLE, "is not a shared library"),
    (_ctypes.__file__, "is a Python extension module"),
    ("/nonexistent/libX.so.1", "not found"),
]


@pytest.mark.parametrize("library, message", PACKER_REFUSALS)
def test_packer_refuses_what_is_no_plain_shared_library(tmp_path, library, message):
    result = subprocess.run([os.environ["OSTREL_PACK"], "--output", str(tmp_path / "out"),
                             "--shared-library", library, os.path.join(EXAMPLE, "__main__.py")],
                            capture_output=True, text=True, timeout=RUN_TIMEOUT)
    assert result.returncode == 1 and message in result.stderr, result.stderr
    assert not os.path.exists(tmp_path / "out")
