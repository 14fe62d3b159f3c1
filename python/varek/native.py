# SPDX-License-Identifier: LGPL-2.1-or-later
"""The C interface of libVarekLib as ctypes declarations: the raw layer under `varek.Printer`.

Every export of VarekLib.h is declared with its argument and result types, so ctypes converts
and checks each argument before the call. Without declarations ctypes guesses: a `str` goes out
as a wide-character string (the C side then sees its first letter), a returned `ReplyRecord`
comes back as a garbage integer. Declared, a wrong type is refused before anything is sent, and
the wrappers here raise it as `TypeError`.

The library is found, in this order:

1. the file named by the environment variable ``VAREK_LIBRARY``;
2. ``libVarekLib.so.1`` beside the package: in the package's own directory or in the directory
   that holds the package (``lib/`` of an application packed by ostrel-pack, where the package
   lies in ``lib/varek/``), or, for a package that ``cmake --install`` put into
   ``PREFIX/lib/python3/dist-packages``, in the library directory of that prefix, ``PREFIX/lib``;
3. the system's ``libVarekLib.so.1``, found by the dynamic loader (``LD_LIBRARY_PATH``, the
   loader cache, the standard directories).
"""

import ctypes
import os
import threading
from ctypes import POINTER, c_char, c_char_p, c_int, c_int32, c_ubyte, c_void_p

SONAME = "libVarekLib.so.1"
LIBRARY_VARIABLE = "VAREK_LIBRARY"

REPLY_RECORD_RAW_SIZE = 256
KKT_INFO_TEXT_SIZE = 32
COUNTER_VALUES_SIZE = 16
DOCUMENT_BATCH_MODE = 0x10
COUNTER_TYPE_MIN = 1
COUNTER_TYPE_MAX = 14
VALUE_INTEGER = 0  # getCounterLayout: a whole number
VALUE_AMOUNT = 1   # getCounterLayout: an amount scaled by the amount decimals


class ReplyRecord(ctypes.Structure):
    """The raw reply of a query, returned by value: the result, the reply frame from its STX (at
    most its first 256 bytes) and the number of bytes held."""

    _fields_ = [("result", c_int32),
                ("raw", c_ubyte * REPLY_RECORD_RAW_SIZE),
                ("length", c_int32)]

    @property
    def frame(self):
        """The reply bytes held, as `bytes`."""
        return bytes(self.raw[:max(0, min(self.length, REPLY_RECORD_RAW_SIZE))])


# void (*)(int rowsDone, int rowsTotal, void* context)
ProgressCallback = ctypes.CFUNCTYPE(None, c_int, c_int, c_void_p)

_text = c_char_p            # const char*: bytes (or None for NULL)
_data = c_char_p            # const unsigned char*: bytes, the length is passed beside them
_byte = c_ubyte             # unsigned char
_int_out = POINTER(c_int)   # int*: a c_int by reference or an array of c_int
_text_out = POINTER(c_char)  # char*: a buffer from ctypes.create_string_buffer
_record_in = POINTER(ReplyRecord)  # const ReplyRecord*: a record by reference

# name: (result type, argument types), in the order of VarekLib.h.
EXPORTS = {
    # Session and settings
    "openPort": (c_int, [_text, c_int]),
    "closePort": (c_int, []),
    "releasePort": (c_int, []),
    "getLastPortError": (c_int, []),
    "getResultText": (c_char_p, [c_int]),
    "getCommandName": (c_char_p, [c_int]),
    "getCommandFunction": (c_char_p, [c_int]),
    "setDebugLevel": (c_int, [c_int]),
    "getDriverVersion": (c_int, []),
    "setAmountDecimalPlaces": (c_int, [c_int]),
    "setQuantityDecimalPlaces": (c_int, [c_int]),
    "setPercentageDecimalPlaces": (c_int, [c_int]),
    "getAmountDecimalPlaces": (c_int, []),
    "getQuantityDecimalPlaces": (c_int, []),
    "getPercentageDecimalPlaces": (c_int, []),
    # Device information queries
    "libGetStatusFlags": (ReplyRecord, []),
    "getStatusFlags": (c_int, [_int_out, _int_out, _int_out]),
    "libGetKKTInfo": (ReplyRecord, [c_int]),
    "getKKTInfo": (c_int, [c_int, _text_out]),
    "libGetReceiptData": (ReplyRecord, [c_int]),
    "libGetPrinterStatus": (ReplyRecord, []),
    "libGetServiceInfo": (ReplyRecord, [c_int]),
    "libGetExErrorInfo": (ReplyRecord, [c_int]),
    "libGetVarekDateTime": (ReplyRecord, []),
    "libGetCashDrawerStatus": (ReplyRecord, []),
    "getCashDrawerStatus": (c_int, [_int_out]),
    # Counters and registers
    "libGetCountersAndRegisters": (ReplyRecord, [c_int]),
    "getCountersAndRegisters": (c_int, [c_int, _int_out]),
    "getCounterLayout": (c_int, [c_int, _int_out, _int_out]),
    # Fiscal document lifecycle
    "libOpenDocument": (c_int, [_byte, _byte, _text, c_int]),
    "libCloseDocument": (ReplyRecord, [_byte]),
    "libCancelDocument": (c_int, []),
    "libPostponeDocument": (c_int, [_text]),
    "libCutDocument": (c_int, []),
    # Positions, discounts and payments
    "libAddPosition": (c_int, [_text, _text, c_int, c_int, _byte, _byte, _byte]),
    "libDelPosition": (c_int, [_text, _text, c_int, c_int, _byte, _byte, _byte]),
    "libSubTotal": (c_int, []),
    "libAddDiscount": (c_int, [_byte, _text, c_int]),
    "libAddMargin": (c_int, [_byte, _text, c_int]),
    "libAddPayment": (c_int, [_byte, c_int, _text]),
    "libCompareSum": (c_int, [c_int]),
    # Other in-document commands
    "libPrintString": (c_int, [_text, _byte]),
    "libPrintBarCode": (c_int, [_byte, _byte, _byte, _byte, _text]),
    "libCashInOut": (c_int, [_text, c_int]),
    "libPrintRequsit": (c_int, [_byte, _byte, _text, _text, _text, _text]),
    "libRegisterSumToDepart": (c_int, [_byte, _byte, c_int]),
    "libRegisterTaxSum": (c_int, [_byte, c_int]),
    "libOpenCopyReceipt": (c_int, [_byte, _byte, _text, c_int, c_int, c_int, c_int, c_int]),
    "libSetToZeroCashInCashDrawer": (c_int, []),
    # Shift reports, fiscal memory and fiscalization
    "libPrintXReport": (c_int, [_text]),
    "libPrintZReport": (c_int, [_text, c_int]),
    "libEmergencyCloseShift": (c_int, []),
    "libPrintCopyLastZReport": (c_int, []),
    "libPrintCopyReportFiscalization": (c_int, []),
    "libFiscalization": (c_int, [_text, _text, _text, _text]),
    "libPrintFiscalReportByShifts": (c_int, [c_int, c_int, c_int, _text]),
    "libPrintFiscalReportByDate": (c_int, [c_int, c_int, c_int, c_int, c_int, _text]),
    # Electronic control tape
    "libActivizationECT": (c_int, []),
    "libCloseArchiveECT": (c_int, []),
    "libPrintControlTapeFromECT": (c_int, [c_int]),
    "libPrintDocumentFromECT": (c_int, [c_int]),
    "libPrintReportFromECTByShifts": (c_int, [c_int, c_int, c_int]),
    "libPrintReportFromECTByDate": (c_int, [c_int, c_int, c_int, c_int, c_int]),
    "libPrintReportActivizationECT": (c_int, []),
    "libPrintReportFromECTByShift": (c_int, [c_int]),
    "libGetInfoFromECT": (ReplyRecord, [c_int, c_int, c_int]),
    "libEnableServiceChannelToECT": (c_int, []),
    # Service and configuration
    "libCommandStart": (c_int, [c_int, c_int, c_int]),
    "libReadSettingsTable": (ReplyRecord, [c_int, c_int]),
    "libWriteSettingsTable": (c_int, [c_int, c_int, _text]),
    "libSetVarekDateTime": (c_int, [c_int, c_int, c_int]),
    "libOpenCashDrawer": (c_int, [c_int]),
    "libBeep": (c_int, [c_int]),
    "libAuthorization": (c_int, [c_int, c_int, c_int, _text]),
    "libReadMemoryBlock": (ReplyRecord, [c_int, c_int, c_int]),
    "libSendCommand": (ReplyRecord, [c_int, c_int, POINTER(c_char_p)]),
    "libSetSpeed": (c_int, [c_int]),
    "libPrintServiceData": (c_int, []),
    "command0x9A": (c_int, []),
    "command0x9B": (c_int, []),
    "scrollPaper": (c_int, []),
    "commandStart": (c_int, []),
    "getCurMPTime": (c_int, [_int_out, _int_out]),
    # Graphics upload
    "libLoadLogo": (c_int, [c_int, _data]),
    "libDeleteLogo": (c_int, []),
    "libLoadReceiptDesign": (c_int, [c_int, _data]),
    "libLoadPicture": (c_int, [c_int, c_int, c_int, _text, c_int, _data]),
    "libPrintPictureInDocument": (c_int, [c_int, c_int, c_int, _data]),
    "libPrintPreloadedPicture": (c_int, [c_int, c_int]),
    # Logo export
    "saveLogoToFile": (c_int, [_text]),
    "saveLogoToFileWithProgress": (c_int, [_text, ProgressCallback, c_void_p]),
    # Reading the fields of a raw reply
    "getReplyFieldText": (c_int, [_record_in, c_int, _text_out, c_int]),
    "getReplyFieldInt": (c_int, [_record_in, c_int, _int_out]),
    "getReplyFieldAmount": (c_int, [_record_in, c_int, _int_out]),
}


class LibraryNotFoundError(OSError):
    """libVarekLib could not be loaded from any of the places it is looked for."""


class Library:
    """The loaded library: one attribute per export, each checking its arguments' types.

    A call with an argument of the wrong type raises `TypeError` and sends nothing. `path` is
    the file the library was loaded from (for the system's library: the path the loader chose).
    """

    def __init__(self, path, how):
        self.path = path
        self.found_by = how  # "VAREK_LIBRARY", "beside the package" or "system"
        self.cdll = ctypes.CDLL(path)
        for name, (restype, argtypes) in EXPORTS.items():
            function = getattr(self.cdll, name)
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, _checked(name, function))
        if how == "system":
            self.path = _mapped_path(SONAME) or path


# Buffers the library writes into, by (export, argument index): their least size in bytes.
# Any other int* argument receives one int.
BUFFER_SIZES = {
    ("getKKTInfo", 1): KKT_INFO_TEXT_SIZE,
    ("getCountersAndRegisters", 1): COUNTER_VALUES_SIZE * ctypes.sizeof(c_int),
    ("getCounterLayout", 2): COUNTER_VALUES_SIZE * ctypes.sizeof(c_int),
    ("getCurMPTime", 0): 2 * ctypes.sizeof(c_int),
}
# Buffers whose size the caller passes: (export, buffer's index) -> index of the size argument.
SIZE_ARGUMENTS = {
    ("getReplyFieldText", 2): 3,
}
_INT_RANGE = {c_int: (-2**31, 2**31 - 1), c_ubyte: (0, 255)}


def _check_argument(name, index, argtype, value, args=()):
    """Refuses what ctypes would let through unchecked: an integer that the C type cannot hold
    (ctypes would cut it silently) and a buffer too small for what the library writes into it
    (ctypes would even pass an immutable bytes object)."""
    where = f"{name}: argument {index + 1}"
    if argtype in _INT_RANGE:
        low, high = _INT_RANGE[argtype]
        if not isinstance(value, int):
            raise TypeError(f"{where}: expected int, got {type(value).__name__}")
        if not low <= value <= high:
            raise OverflowError(f"{where}: {value} is outside {low} to {high}")
    elif argtype in (_int_out, _text_out):
        needed = BUFFER_SIZES.get((name, index), ctypes.sizeof(argtype._type_))
        size_index = SIZE_ARGUMENTS.get((name, index))
        if size_index is not None and isinstance(args[size_index], int):
            needed = max(needed, args[size_index])
        target = value._obj if type(value) is _CArgObject else value
        element = argtype._type_
        if not (isinstance(target, element) or (isinstance(target, ctypes.Array)
                                                and target._type_ is element)):
            raise TypeError(f"{where}: expected a ctypes {element.__name__} or an array of "
                            f"them, got {type(value).__name__}")
        if ctypes.sizeof(target) < needed:
            raise ValueError(f"{where}: the buffer holds {ctypes.sizeof(target)} bytes, "
                             f"the library writes up to {needed}")


_CArgObject = type(ctypes.byref(c_int()))


def _checked(name, function):
    """The export `function`, refusing a wrong number or type of arguments with TypeError."""
    argtypes = function.argtypes

    def call(*args):
        if len(args) != len(argtypes):
            # ctypes would pass surplus arguments on as if the function took them.
            raise TypeError(f"{name} takes {len(argtypes)} arguments ({len(args)} given)")
        for index, (argtype, value) in enumerate(zip(argtypes, args)):
            _check_argument(name, index, argtype, value, args)
        if ProgressCallback in argtypes:
            # The callback may be null; ctypes takes None for a function pointer only this way.
            args = [ProgressCallback() if t is ProgressCallback and v is None else v
                    for t, v in zip(argtypes, args)]
        try:
            return function(*args)
        except ctypes.ArgumentError as error:
            raise TypeError(f"{name}: {error}") from None

    call.__name__ = name
    call.__qualname__ = name
    call.function = function
    return call


def _mapped_path(soname):
    """The file the dynamic loader mapped for `soname`, read from /proc/self/maps."""
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
            for line in maps:
                path = line.rstrip("\n").split(None, 5)[-1]
                if path.startswith("/") and os.path.basename(path).startswith(soname):
                    return path
    except OSError:
        pass
    return None


def package_directories():
    """The directories beside the package where the library is looked for: the package's own
    directory, then the one that holds the package, then for an installed package
    (PREFIX/lib/python3/dist-packages/varek) the prefix's PREFIX/lib. For a package imported from
    a zip archive the first two are the directory that holds the archive."""
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = [here, os.path.dirname(here)]
    site, python = os.path.dirname(here), os.path.dirname(os.path.dirname(here))
    if (os.path.basename(site), os.path.basename(python)) == ("dist-packages", "python3"):
        candidates.append(os.path.dirname(python))  # PREFIX/lib of an installed package
    directories = []
    for directory in candidates:
        while directory and not os.path.isdir(directory):
            parent = os.path.dirname(directory)
            if parent == directory:
                break
            directory = parent
        if directory and directory not in directories:
            directories.append(directory)
    return directories


def locate():
    """(path, how) of the library to load: `how` is "VAREK_LIBRARY", "beside the package" or
    "system" (then `path` is the SONAME, for the dynamic loader to find)."""
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        return named, LIBRARY_VARIABLE
    for directory in package_directories():
        path = os.path.join(directory, SONAME)
        if os.path.exists(path):
            return path, "beside the package"
    return SONAME, "system"


_library = None
_library_lock = threading.Lock()


def library():
    """The loaded and declared library, loaded on first use.

    Raises `LibraryNotFoundError` when it cannot be loaded; a file named by ``VAREK_LIBRARY``
    that does not load is an error, not a reason to look elsewhere.
    """
    global _library
    with _library_lock:
        if _library is None:
            path, how = locate()
            try:
                _library = Library(path, how)
            except (OSError, AttributeError) as error:
                raise LibraryNotFoundError(
                    f"{SONAME} could not be loaded ({how}: {path}): {error}. Set "
                    f"{LIBRARY_VARIABLE} to the library's path, put it beside the varek "
                    "package, or install it where the dynamic loader finds it") from None
        return _library


def result_text(code):
    """The library's English text for a result code."""
    return library().getResultText(code).decode("ascii", "replace")

