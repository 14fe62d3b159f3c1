# SPDX-License-Identifier: LGPL-2.1-or-later
"""Reading the raw reply frames the library returns.

A reply frame is STX, the packet id, the two command characters, two hex digits of the error
code, the payload, ETX and two checksum digits. The payload holds fields, each ended by FS, split
by the library's rule: bytes after the last FS form no field, so a payload without FS (a memory
read's hexadecimal text) has none; `payload` gives such bytes.
"""

import collections
from decimal import Decimal, InvalidOperation

FS = b"\x1c"
ETX = 0x03
HEADER_SIZE = 6   # STX, packet id, two command characters, two error digits
TRAILER_SIZE = 3  # ETX and two checksum digits
RECORD_SIZE = 256  # the library keeps at most this many bytes of a reply


def payload(frame):
    """The payload bytes of a reply frame (b"" when the frame is too short to hold any). A reply
    longer than the library keeps comes cut at 256 bytes, without ETX and checksum: its payload
    runs to the cut."""
    if len(frame) < HEADER_SIZE + TRAILER_SIZE:
        return b""
    end = len(frame) - TRAILER_SIZE
    if len(frame) == RECORD_SIZE and frame[end] != ETX:
        end = len(frame)
    return frame[HEADER_SIZE:end]


def fields(frame):
    """The payload fields of a reply frame, as bytes without their FS: one for each FS, as the
    library's getReplyFieldText reads them (bytes after the last FS are not a field)."""
    return payload(frame).split(FS)[:-1]


def _integer(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return None


def _decimal(text):
    try:
        value = Decimal(text)
    except (TypeError, InvalidOperation):
        return None
    return value if value.is_finite() else None


class ErrorInfo(collections.namedtuple("ErrorInfo", ["code", "text", "fields", "frame"])):
    """The printer's answer to the extended error query: `code` (int) and `text` of its last
    error as it reports them (None where a field is missing), `fields` all payload fields as
    text, after the first (the information type), and `frame` the reply as received."""

    __slots__ = ()

    @classmethod
    def from_frame(cls, frame, encoding):
        texts = tuple(f.decode(encoding, "replace") for f in fields(frame))[1:]
        padded = texts + (None,) * 2
        return cls(_integer(padded[0]), padded[1], texts, frame)


class CloseReply(collections.namedtuple(
        "CloseReply", ["document_number", "total", "change", "fields", "frame"])):
    """What the printer answered to the close of a document.

    `document_number` (int), `total` and `change` (Decimal) as the printer answered them;
    `fields` are all payload fields as text and `frame` the reply as received. A field that is
    missing or not a number is None, so that a receipt already registered is never reported as
    a failure.
    """

    __slots__ = ()

    @classmethod
    def from_frame(cls, frame, encoding):
        texts = tuple(f.decode(encoding, "replace") for f in fields(frame))
        padded = texts + (None,) * 3
        return cls(_integer(padded[0]), _decimal(padded[1]), _decimal(padded[2]), texts, frame)
