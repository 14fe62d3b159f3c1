# SPDX-License-Identifier: LGPL-2.1-or-later
"""Conversions between Python values and what the library's C functions take.

Amounts, quantities and percentages cross the C interface as 32-bit integers counting units of
10 to the power of minus the session's decimal places; here they are `decimal.Decimal`. A value
that the scale cannot carry exactly is refused: a till must never round money on its way to the
fiscal memory. Texts are `str`, encoded with one code page; dates and times are `datetime`.
"""

import datetime
from decimal import Decimal

INT32_MIN = -2**31
INT32_MAX = 2**31 - 1
MAX_DECIMAL_PLACES = 9
# Bytes that would break the request frame: the C string ends at NUL, STX and ETX delimit the
# frame and FS ends every field, so a text holding one would change what the printer receives.
FRAME_BYTES = {0x00: "NUL", 0x02: "STX", 0x03: "ETX", 0x1C: "FS"}


def check_places(places, what):
    if isinstance(places, bool) or not isinstance(places, int):
        raise TypeError(f"decimal places of {what} must be an int")
    if not 0 <= places <= MAX_DECIMAL_PLACES:
        raise ValueError(f"decimal places of {what} must be 0 to {MAX_DECIMAL_PLACES}, not {places}")
    return places


def scaled(value, places, what):
    """`value` (Decimal or int) as the integer count of 10**-places units.

    ValueError when it has finer digits than `places`, is not finite, or does not fit 32 bits;
    TypeError for anything but Decimal and int (a float is already inexact).
    """
    if isinstance(value, bool) or not isinstance(value, (int, Decimal)):
        raise TypeError(f"{what} must be a decimal.Decimal or an int, not {type(value).__name__}")
    value = Decimal(value)
    if not value.is_finite():
        raise ValueError(f"{what} {value} is not a finite number")
    sign, digits, exponent = value.as_tuple()
    magnitude = int("".join(map(str, digits)))
    shift = exponent + places
    if magnitude and shift > 10:  # more than 10 decimal digits: beyond 32 bits in any case
        raise ValueError(f"{what} {value} does not fit the printer's 32-bit field")
    if shift >= 0:
        units = magnitude * 10**shift
    else:
        units, rest = divmod(magnitude, 10**-shift)
        if rest:
            raise ValueError(f"{what} {value} has more than {places} decimal places, the "
                             f"session's scale for {what}s")
    units = -units if sign else units
    if not INT32_MIN <= units <= INT32_MAX:
        raise ValueError(f"{what} {value} does not fit the printer's 32-bit field at {places} "
                         "decimal places")
    return units


def unscaled(units, places):
    """The Decimal of an integer count of 10**-places units."""
    return Decimal(units).scaleb(-places)


def integer(value, what, low=INT32_MIN, high=INT32_MAX):
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{what} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{what} must be {low} to {high}, not {value}")
    return value


def byte(value, what):
    return integer(value, what, 0, 255)


def text(value, encoding, what):
    """`value` encoded for the printer; refuses characters the code page lacks and the bytes
    that would break the frame."""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be a str, not {type(value).__name__}")
    try:
        encoded = value.encode(encoding)
    except UnicodeEncodeError as error:
        raise ValueError(f"{what} {value!r}: {value[error.start:error.end]!r} is not in the "
                         f"printer's code page {encoding}") from None
    for code, name in FRAME_BYTES.items():
        if code in encoded:
            raise ValueError(f"{what} {value!r} holds the control character {name}, which the "
                             "request frame cannot carry")
    return encoded


def packed_date(value, what="date"):
    """(year, dayMonth) of a date: the year as years since 2000, the day in bits 8-15 and the
    month in bits 0-7. The printer keeps two-digit years, so only 2000 to 2099 are taken."""
    if not isinstance(value, datetime.date):
        raise TypeError(f"{what} must be a datetime.date or datetime.datetime")
    if not 2000 <= value.year <= 2099:
        raise ValueError(f"{what} {value}: the printer keeps years 2000 to 2099 only")
    return value.year - 2000, value.day << 8 | value.month


def packed_time(value, what="time"):
    """The hour in bits 0-7, the minute in bits 8-15, the second in bits 16-23."""
    if not isinstance(value, (datetime.datetime, datetime.time)):
        raise TypeError(f"{what} must be a datetime.datetime or datetime.time")
    return value.hour | value.minute << 8 | value.second << 16


def parse_date_time(date_text, time_text):
    """A datetime from the printer's DDMMYY and HHMMSS fields."""
    date = datetime.datetime.strptime(date_text, "%d%m%y")
    time = datetime.datetime.strptime(time_text, "%H%M%S").time()
    return datetime.datetime.combine(date.date(), time)
