# SPDX-License-Identifier: LGPL-2.1-or-later
"""varek: the Varek fiscal printer from Python, through libVarekLib on ctypes.

    import varek
    from decimal import Decimal

    with varek.Printer("/dev/ttyUSB0", 115200) as printer:
        printer.open_document(1, 1, "Anna")
        printer.add_position("Milk 3.2%", "4601234567890", Decimal("2"), Decimal("1.45"))
        printer.add_payment(0, Decimal("5.00"), "Cash")
        reply = printer.close_document()
        print(reply.document_number, reply.total, reply.change)

`varek.native` is the raw layer: every C function of VarekLib.h, declared for ctypes.
"""

from .errors import (DeviceError, FileError, PortError, ProtocolError, ReplyTimeoutError,
                     VarekError)
from .native import LibraryNotFoundError
from .printer import DEFAULT_BAUD, DEFAULT_ENCODING, Printer
from .replies import CloseReply, ErrorInfo

__all__ = ["Printer", "CloseReply", "ErrorInfo", "VarekError", "DeviceError", "ProtocolError",
           "ReplyTimeoutError", "FileError", "PortError", "LibraryNotFoundError",
           "DEFAULT_BAUD", "DEFAULT_ENCODING"]
__version__ = "1.0.0"
