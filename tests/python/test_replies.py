# SPDX-License-Identifier: LGPL-2.1-or-later
"""varek.replies splits a reply's payload into fields by the library's own rule: one field per
FS, nothing after the last FS, none in a payload without FS. Each case is checked against the
library's getReplyFieldText on the same frame."""

import ctypes

import pytest

from varek import native, replies

FS = b"\x1c"


def reply_frame(payload):
    """A reply frame around `payload`: STX, packet id 0, command "00", error "00", ETX and two
    checksum characters (not checked by either reader)."""
    return b"\x02\x00" + b"0000" + payload + b"\x0300"


def library_fields(frame):
    """The fields the library reads from `frame`, field by field until it has no more."""
    lib = native.library()
    record = native.ReplyRecord()
    record.result = 0
    record.length = len(frame)
    ctypes.memmove(record.raw, frame, len(frame))
    fields = []
    text = ctypes.create_string_buffer(native.REPLY_RECORD_RAW_SIZE)
    while lib.getReplyFieldText(ctypes.byref(record), len(fields), text, len(text)) == 0:
        fields.append(text.value)
    return fields


@pytest.mark.parametrize("payload, expected", [
    (b"", []),
    (b"3F00A1", []),                                   # no FS: a memory read's hex text
    (b"1" + FS + b"2.61" + FS, [b"1", b"2.61"]),
    (b"1" + FS + b"2.61" + FS + b"0.39", [b"1", b"2.61"]),  # bytes after the last FS
    (b"a" + FS + FS + b"b" + FS, [b"a", b"", b"b"]),     # consecutive FS: an empty field
    (FS, [b""]),
    (FS * 3, [b"", b"", b""]),                         # only FS
    (b"x" * 120 + FS + b"y" * 124 + FS, [b"x" * 120, b"y" * 124]),  # a frame of 256 bytes
])
def test_fields_follow_the_librarys_rule(payload, expected):
    frame = reply_frame(payload)
    assert len(frame) <= native.REPLY_RECORD_RAW_SIZE
    assert replies.fields(frame) == expected
    assert library_fields(frame) == expected
    assert replies.payload(frame) == payload


def test_a_reply_cut_at_256_bytes_is_read_up_to_the_cut():
    # The library keeps the first 256 bytes of a longer reply: no ETX and checksum among them, so
    # a field whose FS is one of the last three bytes is whole.
    frame = reply_frame(b"A" * 247 + FS + b"cut by the record")[:native.REPLY_RECORD_RAW_SIZE]
    assert replies.fields(frame) == [b"A" * 247] == library_fields(frame)


@pytest.mark.parametrize("frame", [b"", b"\x02", b"\x02\x0000\x03"])
def test_frames_too_short_for_a_payload_have_no_fields(frame):
    assert replies.fields(frame) == [] == library_fields(frame)
