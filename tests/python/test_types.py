# SPDX-License-Identifier: LGPL-2.1-or-later
"""Every export declared as VarekLib.h declares it, and a wrong argument never reaches the line."""

import ctypes
import os
import re
import select
from decimal import Decimal

import pytest

import varek
from varek import native

HEADER = os.path.join(os.path.dirname(__file__), "..", "..", "VarekLib", "include", "VarekLib.h")

C_TYPES = {
    "int": ctypes.c_int,
    "unsigned char": ctypes.c_ubyte,
    "const char*": ctypes.c_char_p,
    "const unsigned char*": ctypes.c_char_p,
    "char*": ctypes.POINTER(ctypes.c_char),
    "int*": ctypes.POINTER(ctypes.c_int),
    "void*": ctypes.c_void_p,
    "const char* const*": ctypes.POINTER(ctypes.c_char_p),
    "ReplyRecord": native.ReplyRecord,
    "const ReplyRecord*": ctypes.POINTER(native.ReplyRecord),
    "VarekProgressCallback": native.ProgressCallback,
}


def header_exports():
    """{name: (result type, [parameter types])} of every VAREK_API function in the header."""
    with open(HEADER, encoding="utf-8") as handle:
        text = re.sub(r"/\*.*?\*/", "", handle.read(), flags=re.S)
    exports = {}
    for result, name, parameters in re.findall(
            r"VAREK_API\s+([\w\s*]+?)\s*\b(\w+)\s*\(([^)]*)\)\s*;", text):
        types = []
        for parameter in parameters.split(","):
            parameter = " ".join(parameter.split())
            if parameter in ("void", ""):
                continue
            kind = re.sub(r"\s*\b\w+$", "", parameter).replace(" *", "*")
            types.append(C_TYPES[kind])
        result = " ".join(result.split()).replace(" *", "*")
        exports[name] = (C_TYPES[result], types)
    return exports


def test_every_export_declared_as_in_the_header():
    expected = header_exports()
    assert len(expected) > 80
    assert set(native.EXPORTS) == set(expected)
    for name, (restype, argtypes) in expected.items():
        assert native.EXPORTS[name] == (restype, argtypes), name
    library = native.library()
    for name, (restype, argtypes) in expected.items():
        assert getattr(library, name).function.argtypes == argtypes, name


def test_reply_record_layout():
    assert [f[0] for f in native.ReplyRecord._fields_] == ["result", "raw", "length"]
    assert ctypes.sizeof(native.ReplyRecord) == 4 + 256 + 4


@pytest.fixture
def line():
    """A real pseudo-terminal: the library writes to its slave side, the test reads the master
    to see whether anything was sent."""
    master, slave = os.openpty()
    library = native.library()
    assert library.openPort(os.ttyname(slave).encode(), 115200) == 0
    yield library, master
    library.releasePort()
    os.close(master)
    os.close(slave)


def sent(master):
    ready, _, _ = select.select([master], [], [], 0.2)
    return os.read(master, 4096) if ready else b""


WRONG_CALLS = [
    # (export, arguments, exception): each is refused before anything is written
    ("libAddPosition", ("Milk", b"1", 1000, 145, 1, 1, 0), TypeError),   # str for const char*
    ("libAddPosition", (b"Milk", b"1", 1.5, 145, 1, 1, 0), TypeError),   # float for int
    ("libAddPosition", (b"Milk", b"1", 1000, 145, 1, 1), TypeError),     # an argument short
    ("libAddPosition", (b"Milk", b"1", 1000, 145, 1, 1, 0, 9), TypeError),  # one too many
    ("libPrintString", (b"text", "0"), TypeError),                      # str for unsigned char
    ("libPrintString", (b"text", 300), OverflowError),                  # ctypes would send 44
    ("libCompareSum", (2**31,), OverflowError),                         # ctypes would wrap it
    ("libLoadLogo", (3, [1, 2, 3]), TypeError),                          # list for the data
    ("getKKTInfo", (0, b"immutable bytes"), TypeError),                 # not a writable buffer
    ("getKKTInfo", (0, ctypes.create_string_buffer(8)), ValueError),    # fewer than 32 bytes
    ("getCountersAndRegisters", (1, (ctypes.c_int * 4)()), ValueError),  # fewer than 16 ints
    ("getStatusFlags", (ctypes.c_long(), ctypes.c_int(), ctypes.c_int()), TypeError),
    ("saveLogoToFileWithProgress", (b"/tmp/x.bmp", print, None), TypeError),  # not a C callback
]


@pytest.mark.parametrize("name, args, error", WRONG_CALLS)
def test_wrong_argument_never_reaches_the_line(line, name, args, error):
    library, master = line
    with pytest.raises(error):
        getattr(library, name)(*args)
    assert sent(master) == b""


def test_right_arguments_do_reach_the_line(line):
    library, master = line
    assert library.scrollPaper() == 0
    assert sent(master) == b"\n"


PYTHONIC_WRONG = [
    ("add_position", ("Milk", "1", 1.5, Decimal("1.45")), TypeError),
    ("add_position", ("Milk", "1", Decimal(1), "1.45"), TypeError),
    ("add_position", (b"Milk", "1", Decimal(1), Decimal("1.45")), TypeError),
    ("add_position", ("Milk", "1", Decimal(1), Decimal("1.45"), 256), ValueError),
    ("add_payment", ("0", Decimal(1)), TypeError),
    ("set_clock", ("2026-01-01",), TypeError),
    ("counters", (15,), ValueError),
    ("load_logo", ("not bytes",), TypeError),
    ("print_picture", (576, 100, b"short"), ValueError),
]


@pytest.mark.parametrize("method, args, error", PYTHONIC_WRONG)
def test_printer_refuses_wrong_values(virtual_printer, method, args, error):
    master, slave = os.openpty()
    try:
        with varek.Printer(os.ttyname(slave)) as printer:
            with pytest.raises(error):
                getattr(printer, method)(*args)
        assert sent(master) == b""
    finally:
        os.close(master)
        os.close(slave)
