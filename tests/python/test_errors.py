# SPDX-License-Identifier: LGPL-2.1-or-later
"""Each exception of the package, raised by the real library and the virtual printer."""

import os

import pytest

import varek


def test_device_error(printer):
    with pytest.raises(varek.DeviceError) as error:
        printer.add_payment(0, 1)  # no document is open: the register refuses
    assert error.value.code == 0x31
    assert error.value.text == "device error 49"
    assert error.value.operation == "libAddPayment"
    assert str(error.value) == "libAddPayment: device error 49 (0x31, result 49)"
    # The printer's own words for it, from the one extra query the caller makes.
    info = printer.error_info()
    assert (info.code, info.text) == (0x31, "NO DOCUMENT OPEN")


def test_protocol_error(printer):
    # In batch mode the printer answers no status query, so there is no reply to parse.
    printer.open_document(1, 1, "Anna", batch=True)
    with pytest.raises(varek.ProtocolError) as error:
        printer.status_flags()
    assert error.value.code == 1015
    assert error.value.text == "batch mode is on: no reply was read"
    printer.cancel_document()
    assert printer.status_flags() == (0x08, 0, 0)  # the document opened the shift


def test_reply_timeout_is_a_protocol_error():
    """A line on which nobody answers: the reply limit of 10 seconds runs out."""
    master, slave = os.openpty()
    try:
        with varek.Printer(os.ttyname(slave)) as printer:
            with pytest.raises(varek.ReplyTimeoutError) as error:
                printer.close_document()
        assert isinstance(error.value, varek.ProtocolError)
        assert error.value.code == 1009 and error.value.frame == b""
    finally:
        os.close(master)
        os.close(slave)


def test_port_errors(virtual_printer, capfd):
    with pytest.raises(varek.PortError) as error:
        varek.Printer("/dev/no-such-printer")
    assert error.value.code == 2001
    assert error.value.text == "the port could not be opened"
    assert "CreateFile failed with error 2." in capfd.readouterr().out

    printer = varek.Printer(virtual_printer.port)
    printer.close()
    with pytest.raises(varek.PortError) as error:
        printer.subtotal()
    assert error.value.code == 2000


def test_file_error(printer, tmp_path):
    with pytest.raises(varek.FileError) as error:
        printer.save_logo(tmp_path / "missing" / "logo.bmp")
    assert error.value.code == 1100


def test_one_printer_at_a_time(virtual_printer):
    with varek.Printer(virtual_printer.port):
        with pytest.raises(RuntimeError, match="already open"):
            varek.Printer(virtual_printer.port)
    with varek.Printer(virtual_printer.port) as again:  # the port was released
        assert again.status_flags() == (0, 0, 0)


TEXTS = [
    ("Grüße", ValueError),            # not in the printer's code page
    ("two\x1cfields", ValueError),    # FS would split the field
    ("cut\x00here", ValueError),      # the C string would end at NUL
    ("end\x03", ValueError),          # ETX would end the frame
    (b"bytes", TypeError),
    (None, TypeError),
]


@pytest.mark.parametrize("text, error", TEXTS)
def test_texts_the_printer_cannot_take(printer, virtual_printer, text, error):
    printer.open_document(1, 1, "Anna")
    with pytest.raises(error):
        printer.print_text(text)
    printer.cancel_document()
    assert "\x1c" not in virtual_printer.paper()


def test_encoding_is_a_parameter(virtual_printer):
    with varek.Printer(virtual_printer.port, encoding="latin-1") as printer:
        printer.open_document(1, 1, "Jürgen")
        printer.cancel_document()
    # The latin-1 byte of "ü" (0xFC) went out; a CP866 printer prints it as "№".
    assert "OPERATOR 1 J№rgen" in virtual_printer.paper()
