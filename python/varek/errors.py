# SPDX-License-Identifier: LGPL-2.1-or-later
"""Exceptions for the result codes of libVarekLib.

Every operation of the library ends with a result code: 0 for success, 1 to 255 for the
device's own refusal, 1001 and up for what the library found wrong with the exchange, 2000 and
up for the serial port. A code other than 0 becomes one of the exceptions below, which carry
the code, the library's text for it and the operation that failed.
"""


class VarekError(Exception):
    """A result code other than 0.

    `code` is the result, `text` the library's text for it, `operation` the library function
    that returned it, and `frame` the reply bytes received (for operations that return the
    raw reply; else b"").
    """

    def __init__(self, code, text, operation, frame=b""):
        # A device's manual lists its codes in hexadecimal: the printer's own codes show both.
        shown = f"0x{code:02X}, result {code}" if 1 <= code <= 255 else f"result {code}"
        super().__init__(f"{operation}: {text} ({shown})")
        self.code = code
        self.text = text
        self.operation = operation
        self.frame = frame


class DeviceError(VarekError):
    """The printer refused the request (its own error code, 1 to 255). What the code means is
    the device's: `Printer.error_info()` asks the printer for its own text of the refusal."""


class ProtocolError(VarekError):
    """The exchange failed: a malformed or missing reply, a request too long for a frame, a
    short write, a reply that does not hold the expected fields (1001 to 1015)."""


class ReplyTimeoutError(ProtocolError):
    """No complete reply within 10 seconds (1009). The request may still have been carried out:
    after a document close, compare the printer's document counter before sending it again."""


class FileError(VarekError):
    """A file the library writes (the logo bitmap) could not be written (1100 to 1103)."""


class PortError(VarekError):
    """The serial port: no port open (2000), or it could not be opened or configured (2001 to
    2003)."""


TIMEOUT = 1009


def error_class(code):
    """The exception class for a nonzero result code."""
    if 1 <= code <= 255:
        return DeviceError
    if code == TIMEOUT:
        return ReplyTimeoutError
    if 1001 <= code <= 1099:
        return ProtocolError
    if 1100 <= code <= 1199:
        return FileError
    if 2000 <= code <= 2099:
        return PortError
    return VarekError
