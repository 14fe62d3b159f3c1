"""pos: sells the receipt of a JSON file on a Varek fiscal printer.

    pos --port /dev/ttyUSB0 [--baud 115200] [--encoding cp866] RECEIPT.json

The receipt is checked first; one that does not add up is refused before anything is sent.
The fields of the printer's answer to the close are written to standard output as JSON.

Exit status: 0 sold; 1 the printer refused or failed (the document is cancelled, unless the
close itself went unanswered); 2 the receipt was refused; 3 sold, but the printer's total
differs from the receipt's.
"""

import argparse
import json
import sys

import varek

from . import receipt as receipts

SALE = 1
DOCUMENT_COUNTER = 2


def sell(printer, receipt):
    """Sells `receipt`; returns the printer's CloseReply."""
    printer.open_document(SALE, receipt.operator_number, receipt.operator_name)
    try:  # everything up to the close: a failure leaves no half-filled document behind
        for item in receipt.items:
            printer.add_position(item.name, item.code, item.quantity, item.price,
                                 item.department, item.tax_group)
        if receipt.discount is not None:
            printer.add_discount(receipt.discount.text, percentage=receipt.discount.percentage,
                                 amount=receipt.discount.amount)
        printer.subtotal()
        printer.compare_sum(receipt.total)  # the register's own sum must be the receipt's
        for payment in receipt.payments:
            printer.add_payment(payment.type, payment.amount, payment.text)
    except Exception:
        printer.cancel_document()
        raise
    return printer.close_document()


def check_texts(receipt, encoding):
    """Refuses a text the printer's code page cannot carry, before the document is opened."""
    for text in receipts.texts(receipt):
        try:
            text.encode(encoding)
        except UnicodeEncodeError as error:
            raise receipts.ReceiptError(f"{text!r}: {text[error.start:error.end]!r} is not in "
                                        f"the printer's code page {encoding}") from None
        except LookupError:
            raise receipts.ReceiptError(f"unknown encoding {encoding!r}") from None


def main(argv=None):
    parser = argparse.ArgumentParser(prog="pos", description=__doc__.split("\n\n")[0])
    parser.add_argument("receipt", help="JSON file of the receipt")
    parser.add_argument("--port", required=True, help="serial device of the printer")
    parser.add_argument("--baud", type=int, default=varek.DEFAULT_BAUD)
    parser.add_argument("--encoding", default=varek.DEFAULT_ENCODING,
                        help="code page of the printer's texts (default %(default)s)")
    options = parser.parse_args(argv)

    try:
        receipt = receipts.load(options.receipt)
        check_texts(receipt, options.encoding)
    except receipts.ReceiptError as error:
        print(f"pos: {options.receipt}: {error}", file=sys.stderr)
        return 2
    last_registered = None
    try:
        with varek.Printer(options.port, options.baud, encoding=options.encoding) as printer:
            # The last registered document's number (0 on a new register): after a close
            # without a reply, one more means the receipt was registered.
            last_registered = printer.counters(DOCUMENT_COUNTER)[0]
            reply = sell(printer, receipt)
    except varek.ReplyTimeoutError as error:
        before = "unknown" if last_registered is None else last_registered
        print(f"pos: {error}: the receipt may be registered. The document counter "
              f"(counters 2) read {before} before the sale: one more now means registered, "
              "the same means not registered (the document is still open); never sell it "
              "again before checking", file=sys.stderr)
        return 1
    except (varek.VarekError, ValueError) as error:
        print(f"pos: {error}", file=sys.stderr)
        return 1

    print(json.dumps({"document_number": reply.document_number,
                      "total": str(reply.total), "change": str(reply.change),
                      "fields": list(reply.fields)}, ensure_ascii=False))
    if reply.total != receipt.total:
        print(f"pos: the printer's total {reply.total} differs from the receipt's "
              f"{receipt.total}", file=sys.stderr)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
