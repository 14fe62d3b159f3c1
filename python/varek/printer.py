# SPDX-License-Identifier: LGPL-2.1-or-later
"""`Printer`: a session with one Varek fiscal printer, in Python terms."""

import ctypes
import datetime
import os
import threading

from . import native, replies, values
from .errors import VarekError, error_class

DEFAULT_BAUD = 115200
DEFAULT_ENCODING = "cp866"  # the printer's own code page (Cyrillic DOS)

# The library keeps one session per process: one port, one set of frame buffers. Every call goes
# through this lock, so threads take turns; hold it (Printer.lock) to keep a sequence together.
_session_lock = threading.RLock()
_open_printer = None

def raise_for(code, operation, frame=b""):
    """Raises the exception for a nonzero result code."""
    if code != 0:
        raise error_class(code)(code, native.result_text(code), operation, frame)


class Printer:
    """An open session with the printer on `port` (a serial device such as /dev/ttyUSB0).

    Use it as a context manager; the port is released when the block ends::

        with varek.Printer("/dev/ttyUSB0", 115200) as printer:
            printer.open_document(1, 1, "Anna")
            ...

    `encoding` is the code page texts are sent in (default "cp866", the printer's own); a
    text with a character it lacks raises ValueError before anything is sent. The decimal
    places of amounts, quantities and percentages default to the session's 2, 3 and 3.

    The library has one session per process, so only one Printer may be open at a time; its
    calls from several threads are serialised.
    """

    def __init__(self, port, baud=DEFAULT_BAUD, *, encoding=DEFAULT_ENCODING,
                 amount_places=None, quantity_places=None, percentage_places=None,
                 debug_level=0):
        global _open_printer
        "".encode(encoding)  # an unknown encoding fails here, before the port is touched
        self.encoding = encoding
        self._lib = native.library()
        self._closed = True
        port_name = _path(port, "port")
        values.integer(baud, "baud", 1)
        with _session_lock:
            if _open_printer is not None:
                raise RuntimeError("a Printer is already open in this process; the library "
                                   "has one session per process: close that one first")
            code = self._lib.openPort(port_name, baud)
            if code != 0:
                # A port opened but not configured stays held by the library: let it go.
                self._lib.releasePort()
                raise_for(code, "openPort")
            _open_printer = self
            self._closed = False
        try:
            for name, places in (("amount_places", amount_places),
                                 ("quantity_places", quantity_places),
                                 ("percentage_places", percentage_places)):
                if places is not None:
                    setattr(self, name, places)
            if debug_level:
                self._call("setDebugLevel", values.integer(debug_level, "debug level"))
        except BaseException:
            self.close()
            raise

    # ------------------------------------------------------------ session

    @property
    def lock(self):
        """The process-wide lock every call takes; hold it to keep several calls together."""
        return _session_lock

    @property
    def closed(self):
        return self._closed

    def close(self):
        """Releases the port, so that other software (or another Printer) can open it."""
        global _open_printer
        with _session_lock:
            if self._closed:
                return
            self._closed = True
            self._lib.releasePort()
            _open_printer = None

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        if not getattr(self, "_closed", True):
            try:
                self.close()
            except Exception:  # at interpreter exit the module may be half torn down
                pass

    def _native(self, name, *args):
        """Calls an export under the session lock; the printer must be open."""
        with _session_lock:
            if self._closed:
                raise error_class(2000)(2000, native.result_text(2000), name)
            return getattr(self._lib, name)(*args)

    def _call(self, name, *args):
        """Calls an export that returns a result code; raises for a nonzero one."""
        code = self._native(name, *args)
        raise_for(code, name)
        return code

    def _query(self, name, *args):
        """Calls an export that returns a ReplyRecord; the reply frame as bytes."""
        record = self._native(name, *args)
        raise_for(record.result, name, record.frame)
        return record.frame

    def _text(self, value, what):
        return values.text(value, self.encoding, what)

    def _places(self, kind):
        return self._native(f"get{kind}DecimalPlaces")

    def _set_places(self, kind, places):
        self._native(f"set{kind}DecimalPlaces", values.check_places(places, kind.lower()))

    amount_places = property(lambda self: self._places("Amount"),
                             lambda self, n: self._set_places("Amount", n),
                             doc="Decimal places of amounts (0 to 9; 2 after opening)")
    quantity_places = property(lambda self: self._places("Quantity"),
                               lambda self, n: self._set_places("Quantity", n),
                               doc="Decimal places of quantities (0 to 9; 3 after opening)")
    percentage_places = property(lambda self: self._places("Percentage"),
                                 lambda self, n: self._set_places("Percentage", n),
                                 doc="Decimal places of percentages (0 to 9; 3 after opening)")

    def _amount(self, value, what="amount"):
        return values.scaled(value, self.amount_places, what)

    def _quantity(self, value):
        return values.scaled(value, self.quantity_places, "quantity")

    def _percentage(self, value):
        return values.scaled(value, self.percentage_places, "percentage")

    def set_debug_level(self, level):
        """Nonzero writes every request and reply to fr_varek.log in the current directory."""
        self._native("setDebugLevel", values.integer(level, "debug level"))

    # ------------------------------------------------------------ device queries

    def status_flags(self):
        """The three status integers of the printer."""
        flags = [ctypes.c_int() for _ in range(3)]
        self._call("getStatusFlags", *(ctypes.byref(f) for f in flags))
        return tuple(f.value for f in flags)

    def status_reply(self):
        return self._query("libGetStatusFlags")

    def device_info(self, info_type):
        """The text the printer reports for an information selector (model, serial number...)."""
        buffer = ctypes.create_string_buffer(native.KKT_INFO_TEXT_SIZE)
        self._call("getKKTInfo", values.integer(info_type, "information type"), buffer)
        return buffer.value.decode(self.encoding, "replace")

    def device_info_reply(self, info_type):
        return self._query("libGetKKTInfo", values.integer(info_type, "information type"))

    def receipt_data_reply(self, data_type):
        return self._query("libGetReceiptData", values.integer(data_type, "data type"))

    def printer_status_reply(self):
        return self._query("libGetPrinterStatus")

    def service_info_reply(self, info_type):
        return self._query("libGetServiceInfo", values.integer(info_type, "information type"))

    def error_info_reply(self, info_type):
        return self._query("libGetExErrorInfo", values.integer(info_type, "information type"))

    def error_info(self, info_type=0):
        """The printer's own code and text for its last error (command 0x06), as an ErrorInfo.
        Ask after a DeviceError: the library never asks by itself. What the fields hold is the
        device's; the virtual printer answers the code and text of its last refusal."""
        return replies.ErrorInfo.from_frame(self.error_info_reply(info_type), self.encoding)

    def clock(self):
        """The printer's clock as a datetime (whole seconds, the printer's local time)."""
        frame = self._query("libGetVarekDateTime")
        texts = [f.decode("ascii", "replace") for f in replies.fields(frame)]
        try:
            return values.parse_date_time(*texts[:2])
        except (TypeError, ValueError):
            raise error_class(1010)(1010, native.result_text(1010), "libGetVarekDateTime",
                                    frame) from None

    def cash_drawer_open(self):
        status = ctypes.c_int()
        self._call("getCashDrawerStatus", ctypes.byref(status))
        return status.value != 0

    def cash_drawer_reply(self):
        return self._query("libGetCashDrawerStatus")

    # ------------------------------------------------------------ counters and registers

    def counters(self, counter_type):
        """The values of a counter selector (1 to 14): ints, and amounts as Decimal."""
        kinds = self.counter_layout(counter_type)
        raw = (ctypes.c_int * native.COUNTER_VALUES_SIZE)()
        with _session_lock:
            self._call("getCountersAndRegisters", counter_type, raw)
            places = self.amount_places
        return [values.unscaled(raw[index], places) if kind == native.VALUE_AMOUNT else raw[index]
                for index, kind in enumerate(kinds)]

    def counter_layout(self, counter_type):
        """The kind of each value of a counter selector (1 to 14), native.VALUE_INTEGER or
        native.VALUE_AMOUNT, from the library's own table; nothing is sent to the printer."""
        count, kinds = ctypes.c_int(), (ctypes.c_int * native.COUNTER_VALUES_SIZE)()
        if (not isinstance(counter_type, int)
                or not native.COUNTER_TYPE_MIN <= counter_type <= native.COUNTER_TYPE_MAX
                or self._lib.getCounterLayout(counter_type, ctypes.byref(count), kinds) != 0):
            raise ValueError(f"counter type must be {native.COUNTER_TYPE_MIN} to "
                             f"{native.COUNTER_TYPE_MAX}, not {counter_type!r}")
        return list(kinds[:count.value])

    def counters_reply(self, counter_type):
        return self._query("libGetCountersAndRegisters", values.integer(counter_type, "counter type"))

    # ------------------------------------------------------------ documents

    def open_document(self, document_type, operator, operator_name, customer=0, *, batch=False):
        """Opens a document. `batch` switches batch mode on: the commands inside the document
        then return as soon as they are sent, and only the close reports a refusal."""
        kind = values.byte(document_type, "document type")
        if batch:
            kind |= native.DOCUMENT_BATCH_MODE
        self._call("libOpenDocument", kind, values.byte(operator, "operator"),
                   self._text(operator_name, "operator name"), values.integer(customer, "customer"))

    def close_document(self, option=0):
        """Closes the document; returns the fields of the printer's reply (CloseReply)."""
        frame = self._query("libCloseDocument", values.byte(option, "close option"))
        return replies.CloseReply.from_frame(frame, self.encoding)

    def cancel_document(self):
        self._call("libCancelDocument")

    def postpone_document(self, text=""):
        self._call("libPostponeDocument", self._text(text, "text"))

    def cut(self):
        self._call("libCutDocument")

    def _position(self, operation, name, code, quantity, price, department, tax_group, flags):
        with _session_lock:
            self._call(operation, self._text(name, "name"), self._text(code, "code"),
                       self._quantity(quantity), self._amount(price, "price"),
                       values.byte(department, "department"), values.byte(tax_group, "tax group"),
                       values.byte(flags, "flags"))

    def add_position(self, name, code, quantity, price, department=1, tax_group=0, flags=0):
        """Sells `quantity` (Decimal) of the goods `name` at `price` (Decimal) each."""
        self._position("libAddPosition", name, code, quantity, price, department, tax_group, flags)

    def delete_position(self, name, code, quantity, price, department=1, tax_group=0, flags=0):
        """Takes back goods of a position already on the receipt (storno)."""
        self._position("libDelPosition", name, code, quantity, price, department, tax_group, flags)

    def subtotal(self):
        self._call("libSubTotal")

    def _adjustment(self, operation, text, amount, percentage):
        if (amount is None) == (percentage is None):
            raise TypeError("give either amount= or percentage=")
        with _session_lock:
            if percentage is not None:
                self._call(operation, 0, self._text(text, "text"), self._percentage(percentage))
            else:
                self._call(operation, 1, self._text(text, "text"), self._amount(amount))

    def add_discount(self, text, *, amount=None, percentage=None):
        """A discount on the running total: an amount or a percentage (Decimal)."""
        self._adjustment("libAddDiscount", text, amount, percentage)

    def add_margin(self, text, *, amount=None, percentage=None):
        """A margin (surcharge) on the running total: an amount or a percentage (Decimal)."""
        self._adjustment("libAddMargin", text, amount, percentage)

    def add_payment(self, payment_type, amount, text=""):
        """A payment of `amount` (Decimal); type 0 is cash."""
        with _session_lock:
            self._call("libAddPayment", values.byte(payment_type, "payment type"),
                       self._amount(amount), self._text(text, "text"))

    def compare_sum(self, amount):
        """Raises DeviceError unless `amount` is the document's total."""
        with _session_lock:
            self._call("libCompareSum", self._amount(amount))

    def print_text(self, text, option=0):
        self._call("libPrintString", self._text(text, "text"), values.byte(option, "option"))

    def print_barcode(self, barcode, byte1=0, byte2=0, byte3=0, byte4=0):
        """Prints `barcode`; the four byte parameters (kind, sizes...) are the printer's."""
        self._call("libPrintBarCode", *(values.byte(b, f"byte {n}") for n, b in
                                        enumerate((byte1, byte2, byte3, byte4), 1)),
                   self._text(barcode, "barcode"))

    def cash_in_out(self, text, amount):
        with _session_lock:
            self._call("libCashInOut", self._text(text, "text"), self._amount(amount))

    def print_requisites(self, kind, option, *lines):
        if len(lines) > 4:
            raise TypeError("at most four requisite lines")
        texts = [self._text(line, "requisite") for line in lines] + [b""] * (4 - len(lines))
        self._call("libPrintRequsit", values.byte(kind, "kind"), values.byte(option, "option"),
                   *texts)

    def register_department_sum(self, department, option, amount):
        with _session_lock:
            self._call("libRegisterSumToDepart", values.byte(department, "department"),
                       values.byte(option, "option"), self._amount(amount))

    def register_tax_sum(self, tax_group, amount):
        with _session_lock:
            self._call("libRegisterTaxSum", values.byte(tax_group, "tax group"),
                       self._amount(amount))

    def open_copy_receipt(self, document_type, operator, operator_name, number, shift, when):
        """Opens a copy of the earlier document `number` of `shift`, made at `when` (datetime)."""
        year, day_month = values.packed_date(when)
        self._call("libOpenCopyReceipt", values.byte(document_type, "document type"),
                   values.byte(operator, "operator"), self._text(operator_name, "operator name"),
                   values.integer(number, "number"), values.integer(shift, "shift"),
                   year, day_month, values.packed_time(when))

    def zero_drawer_cash(self):
        self._call("libSetToZeroCashInCashDrawer")

    # ------------------------------------------------------------ reports and fiscal memory

    def x_report(self, text=""):
        self._call("libPrintXReport", self._text(text, "text"))

    def z_report(self, text="", option=0):
        self._call("libPrintZReport", self._text(text, "text"), values.integer(option, "option"))

    def emergency_close_shift(self):
        self._call("libEmergencyCloseShift")

    def copy_last_z_report(self):
        self._call("libPrintCopyLastZReport")

    def copy_fiscalization_report(self):
        self._call("libPrintCopyReportFiscalization")

    def fiscalize(self, text1, text2, text3, text4):
        self._call("libFiscalization", *(self._text(t, "text") for t in (text1, text2, text3, text4)))

    def fiscal_report_by_shifts(self, kind, first_shift, last_shift, text=""):
        self._call("libPrintFiscalReportByShifts", values.byte(kind, "kind"),
                   values.integer(first_shift, "first shift"),
                   values.integer(last_shift, "last shift"), self._text(text, "text"))

    def fiscal_report_by_date(self, kind, start, end, text=""):
        """`start` and `end` are datetime.date."""
        self._call("libPrintFiscalReportByDate", values.byte(kind, "kind"),
                   *values.packed_date(start, "start"), *values.packed_date(end, "end"),
                   self._text(text, "text"))

    # ------------------------------------------------------------ electronic control tape

    def activate_control_tape(self):
        self._call("libActivizationECT")

    def close_control_tape_archive(self):
        self._call("libCloseArchiveECT")

    def print_control_tape(self, number):
        self._call("libPrintControlTapeFromECT", values.integer(number, "number"))

    def print_document_from_tape(self, document_number):
        self._call("libPrintDocumentFromECT", values.integer(document_number, "document number"))

    def tape_report_by_shifts(self, kind, first_shift, last_shift):
        self._call("libPrintReportFromECTByShifts", values.byte(kind, "kind"),
                   values.integer(first_shift, "first shift"),
                   values.integer(last_shift, "last shift"))

    def tape_report_by_date(self, kind, start, end):
        self._call("libPrintReportFromECTByDate", values.byte(kind, "kind"),
                   *values.packed_date(start, "start"), *values.packed_date(end, "end"))

    def tape_activation_report(self):
        self._call("libPrintReportActivizationECT")

    def tape_shift_report(self, shift):
        self._call("libPrintReportFromECTByShift", values.integer(shift, "shift"))

    def tape_info_reply(self, request_kind, value1=0, value2=0):
        return self._query("libGetInfoFromECT", values.byte(request_kind, "request kind"),
                           values.integer(value1, "value1"), values.integer(value2, "value2"))

    def enable_tape_service_channel(self):
        self._call("libEnableServiceChannelToECT")

    # ------------------------------------------------------------ service and configuration

    def start(self, when=None):
        """The start-of-work command with `when` (default: the host's local time now)."""
        when = when or datetime.datetime.now()
        self._call("libCommandStart", *values.packed_date(when), values.packed_time(when))

    def set_clock(self, when):
        """Sets the printer's clock to `when` (datetime, whole seconds)."""
        self._call("libSetVarekDateTime", *values.packed_date(when), values.packed_time(when))

    def settings_reply(self, table, index):
        return self._query("libReadSettingsTable", values.byte(table, "table"),
                           values.integer(index, "index"))

    def write_setting(self, table, index, value):
        self._call("libWriteSettingsTable", values.byte(table, "table"),
                   values.integer(index, "index"), self._text(value, "value"))

    def open_cash_drawer(self, drawer=0):
        self._call("libOpenCashDrawer", values.integer(drawer, "drawer"))

    def beep(self, value=0):
        self._call("libBeep", values.integer(value, "value"))

    def authorize(self, when, text):
        self._call("libAuthorization", *values.packed_date(when), values.packed_time(when),
                   self._text(text, "text"))

    def memory_reply(self, memory_kind, address, length):
        return self._query("libReadMemoryBlock", values.byte(memory_kind, "memory kind"),
                           values.integer(address, "address"), values.integer(length, "length"))

    def set_speed(self, speed):
        self._call("libSetSpeed", values.byte(speed, "speed"))

    def print_service_data(self):
        self._call("libPrintServiceData")

    def command_0x9a(self):
        self._call("command0x9A")

    def command_0x9b(self):
        self._call("command0x9B")

    def feed_paper(self):
        """Feeds the paper by one line (a bare line feed; the printer sends no reply)."""
        self._call("scrollPaper")

    # ------------------------------------------------------------ graphics

    def load_logo(self, data):
        """Stores `data` (bytes) as the logo."""
        self._call("libLoadLogo", len(data), _bytes(data))

    def delete_logo(self):
        self._call("libDeleteLogo")

    def load_receipt_design(self, data):
        self._call("libLoadReceiptDesign", len(data), _bytes(data))

    def load_picture(self, number, width, height, name, data, option=0):
        """Stores a picture of width x height dots (data: width * height / 8 bytes)."""
        self._check_picture(width, height, data)
        self._call("libLoadPicture", width, height, values.integer(number, "number"),
                   self._text(name, "name"), values.integer(option, "option"), _bytes(data))

    def print_picture(self, width, height, data, option=0):
        self._check_picture(width, height, data)
        self._call("libPrintPictureInDocument", width, height,
                   values.integer(option, "option"), _bytes(data))

    def print_stored_picture(self, number, option=0):
        self._call("libPrintPreloadedPicture", values.integer(number, "number"),
                   values.integer(option, "option"))

    @staticmethod
    def _check_picture(width, height, data):
        values.integer(width, "width", 0)
        values.integer(height, "height", 0)
        needed = values.integer(width * height, "width x height") // 8
        if len(_bytes(data)) < needed:
            # The library sends width * height / 8 bytes from the buffer, whatever it holds.
            raise ValueError(f"a {width}x{height} picture needs {needed} bytes, "
                             f"data holds {len(data)}")

    def save_logo(self, path, progress=None):
        """Writes the printer's logo to `path` as a 1-bit bitmap 576 dots wide.

        `progress(rows_done, rows_total)` is called with 0 before the first row and after each
        row read. An exception it raises cannot cross the C library: the export runs to its end
        and the first such exception is raised afterwards.
        """
        raised = []

        def report(done, total, _context):
            if not raised:
                try:
                    progress(done, total)
                except BaseException as error:  # noqa: B902 - kept for after the C call
                    raised.append(error)

        callback = None if progress is None else native.ProgressCallback(report)
        self._call("saveLogoToFileWithProgress", _path(path, "path"), callback, None)
        if raised:
            raise raised[0]


def _path(path, what):
    """A file or device name as the bytes the C library opens (str, bytes or a path object)."""
    if not isinstance(path, (str, bytes, os.PathLike)):
        raise TypeError(f"{what} must be a str or path, not {type(path).__name__}")
    path = os.fsencode(path)
    if b"\0" in path:
        raise ValueError(f"{what} cannot hold a NUL character")
    return path


def _bytes(data):
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(f"data must be bytes, not {type(data).__name__}")
    return bytes(data)
