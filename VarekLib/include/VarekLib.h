// SPDX-License-Identifier: LGPL-2.1-or-later
/**
 * @file VarekLib.h
 * @brief C interface of VarekLib, the driver of the Varek fiscal printer over a serial line.
 *
 * Usable from C99 and C++. Link with `-lVarekLib` (`pkg-config --cflags --libs VarekLib`, or
 * `find_package(VarekLib)` and the target `VarekLib::VarekLib`). The conventions that every
 * call below follows (results, fields, scaling, dates and times, batch mode, raw replies) are on
 * the main page; `docs/guide.md` shows the calls at work.
 */

/**
 * @mainpage VarekLib reference
 *
 * VarekLib drives a Varek fiscal printer (the receipt printer of a cash register, with fiscal
 * memory and an electronic control tape) over a serial line. Every device call builds one request
 * frame, writes it to the port opened by openPort(), reads and checks the printer's reply, and
 * returns a result code, a ::ReplyRecord holding the raw reply, or values parsed from the reply.
 * The calls are grouped by purpose under "Modules"; the @ref guide "programmer's guide" shows
 * how they fit together.
 *
 * @section session The session
 * There is one session per process and no handle: openPort() opens the port and every later call
 * uses it. The library keeps no model of the register: whether a document or a shift is open is
 * known to the printer alone, and the library learns of it only from result codes. Nothing runs
 * in the background, and there is no lock: calls must not overlap (one thread at a time; C and
 * Java callers of one process share the session). The library never retries or resends a
 * request, and reads and checks no more than one reply per request.
 *
 * @section results Result codes
 * Every device call returns a 32-bit result (::VarekResultCode): 0 success; 1 to 255 the
 * printer's own error code, passed on unchanged (its meaning belongs to the device; the virtual
 * printer's codes are listed in simulator/README.md); 1001 and up the library's codes. The two
 * ranges never overlap. getResultText() gives a constant English text for any code. A few calls
 * return a value instead of a result code: setDebugLevel() and the three decimal-places setters
 * return the value they stored, and the getters a value.
 *
 * @anchor exchange_errors
 * <b>Exchange errors.</b> Every call that exchanges a request with the printer can return:
 * - ::VAREK_ERR_NO_PORT (2000): no port is open; nothing was sent.
 * - ::VAREK_ERR_FRAME_TOO_LONG (1012): the request's fields do not fit the 4096-byte frame;
 *   nothing was sent (in practice: a long text, or decimal places in the thousands).
 * - ::VAREK_ERR_WRITE (1007): the port did not take the whole request within 10 seconds.
 * - ::VAREK_ERR_TIMEOUT (1009): no complete reply within 10 seconds, or the line hung up. The
 *   printer may still have carried the request out (see the guide on a lost close).
 * - 1001 to 1006, ::VAREK_ERR_SHORT_REPLY (1008), ::VAREK_ERR_REPLY_TOO_LONG (1013),
 *   ::VAREK_ERR_ERROR_CODE (1014): the reply was malformed (start, echoes, end, checksum, length,
 *   error digits).
 * - 1 to 255: the printer refused the request with this error code.
 *
 * @section fields Request fields
 * A request is STX, the password, the packet id 0x00, the command code as two uppercase
 * hexadecimal digits, the fields, each followed by the separator FS (0x1C), ETX and a checksum.
 * The fields carry no names: their meaning is their position, which is why each call below lists
 * its fields in order. The field kinds:
 * - <b>byte</b>: the decimal of the low 8 bits of the value (300 is sent as 44, -1 as 255);
 * - <b>integer</b>: the signed decimal of the 32-bit value;
 * - <b>text</b>: the bytes of a zero-terminated string, unchanged: no code-page conversion, no
 *   escaping, no length limit of its own (a null pointer is sent as an empty field). The printer
 *   prints single-byte text in its own code page (CP866, the DOS Cyrillic code page, for the
 *   Varek); a text must not contain FS (0x1C) or ETX (0x03), which would break the frame on the
 *   device's side;
 * - <b>fixed</b>: a scaled number, see @ref scaling;
 * - <b>date</b> and <b>time</b>: see @ref datetime.
 *
 * What a selector, byte or text means to the printer belongs to the device; the library passes
 * them through unchecked and gives none of them a meaning. simulator/README.md describes how the
 * virtual printer (`varek-sim`) reads them; it is a stand-in for testing, not a description of
 * the real device.
 *
 * @section scaling Amounts, quantities and percentages
 * They cross the interface as signed 32-bit integers counting units of 10 to the power of minus
 * the session's decimal places, and travel as decimal text with a point: integer part, a point,
 * and the fraction zero-padded to that many digits (a minus sign in front of a negative value).
 * Amounts use the amount decimals (setAmountDecimalPlaces(), 2 after openPort()), quantities the
 * quantity decimals (setQuantityDecimalPlaces(), 3), percentages the percentage decimals
 * (setPercentageDecimalPlaces(), 3). So with the defaults 1.45 as an amount is passed as 145 and
 * sent as "1.45", 5 is sent as "0.05", a quantity of 2500 is sent as "2.500" and a percentage of
 * 10000 as "10.000". With 0 decimals the value is sent with the fraction ".0" (150 as "150.0").
 * The decimals in force when the request is built are used. Amounts parsed from replies use the
 * same scale and are truncated toward zero, never rounded ("0.29" with 2 decimals gives 28).
 *
 * @section datetime Packed dates and times
 * - A date is two ints, `year` and `dayMonth`: the day of the month in bits 8 to 15 of
 *   `dayMonth`, the month (1 to 12) in bits 0 to 7; bits 16 to 31 are ignored. It is sent as one
 *   field DDMMYY, the year taken modulo 1000 and each part printed with at least two digits: year
 *   2014 (or 14) with dayMonth 0x0503 (5 March) is sent as "050314"; year 2100 gives the three
 *   digits "100".
 * - A time is one int, `packedTime`: the hour in bits 0 to 7, the minute in bits 8 to 15, the
 *   second in bits 16 to 23; bits 24 to 31 are ignored. It is sent as HHMMSS: 0x1E0D09 (09:13:30)
 *   is sent as "091330".
 * - The parts are sent unchecked (an hour of 25 is sent as "25"). getCurMPTime() gives the host
 *   clock in these forms.
 *
 * @section batch Batch mode
 * Opening a document with the bit ::VAREK_DOCUMENT_BATCH_MODE (0x10) of its type switches batch
 * mode on; libCloseDocument(), libCancelDocument(), libPostponeDocument() and openPort() switch
 * it off. Each call below is either
 * - <b>batch-aware</b>: while batch mode is on it writes its request and returns 0 (a raw query:
 *   a record with result 0 and length 0; a parsed query: ::VAREK_ERR_BATCH_NO_REPLY) without
 *   reading any reply, so the printer's verdict on it never reaches the caller; 2000, 1007 and
 *   1012 are still reported; or
 * - <b>always reads</b>: it waits for and checks its reply whatever batch mode holds.
 * Before each request the library discards whatever unread input the port holds (replies to
 * batch-mode requests, or a reply that came after its time limit), so that it cannot pass for the
 * reply of the new request.
 *
 * @section raw Raw replies
 * The raw queries return a ::ReplyRecord: the result, the reply frame as received from its STX
 * (the first 256 bytes of it) and its length. The frame is STX (offset 0), the packet id (1), the
 * two command characters (2-3), the two hexadecimal digits of the error code (4-5), the payload
 * from offset 6, each field ended by FS (0x1C), then ETX at length - 3 and two checksum digits.
 * The library does not parse these payloads: what their fields mean belongs to the device.
 *
 * @section replyfields Reply fields
 * One rule splits every payload into fields, the same for the parsed queries (getStatusFlags(),
 * getKKTInfo(), getCashDrawerStatus(), getCountersAndRegisters()) and for any reader of a
 * ::ReplyRecord: a field is the run of bytes up to an FS, so a payload holds as many fields as
 * FS bytes; the first runs from offset 6 to the first FS, each further one from the byte after
 * an FS to the next FS. Bytes after the last FS form no field: they are neither read as a value
 * nor counted. A payload without an FS holds no field at all. The parsed queries demand their
 * exact number of fields and give 1010 otherwise. The command set, with each command's request
 * fields and reply policy, is listed in @ref commands.
 *
 * @section log The exchange log
 * setDebugLevel() with a nonzero level, after openPort(), appends every request and reply to the
 * file "fr_varek.log" in the current directory: each entry is a line feed, "Send:" or "Read:",
 * and the frame's bytes as they are (the zero packet id left out), with no time stamps. The file is
 * opened for each entry and closed again, and is never truncated or rotated. A failure to write it
 * never changes a result. A reader of the log names each entry's command with getCommandName()
 * and a reply's error code with getResultText().
 */

#ifndef VAREKLIB_H
#define VAREKLIB_H

#include <stdint.h>

/**
 * @def VAREK_API
 * @brief Marks the exported functions: dllexport/dllimport on Windows, default visibility with
 * GCC and Clang.
 */
#if defined(_WIN32)
#if defined(VAREKLIB_BUILDING)
#define VAREK_API __declspec(dllexport)
#else
#define VAREK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VAREK_API __attribute__((visibility("default")))
#else
#define VAREK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @defgroup constants Result codes and constants
 * @brief The codes every call returns, and the sizes and bits the protocol fixes.
 * @{
 */

/**
 * @brief Result codes. 0 is success, 1 to 255 the printer's own error codes (passed on
 * unchanged; their meaning belongs to the device), 1001 and up the library's codes.
 * getResultText() gives a text for each.
 */
enum VarekResultCode {
  VAREK_OK = 0,                     /**< success */
  VAREK_DEVICE_ERROR_MIN = 1,       /**< lowest error code of the printer */
  VAREK_DEVICE_ERROR_MAX = 255,     /**< highest error code of the printer */
  VAREK_ERR_NO_STX = 1001,          /**< the reply does not begin with STX */
  VAREK_ERR_PACKET_ID = 1002,       /**< the reply's packet id differs from the request's */
  VAREK_ERR_COMMAND_CHAR1 = 1003,   /**< the reply's first command character differs */
  VAREK_ERR_COMMAND_CHAR2 = 1004,   /**< the reply's second command character differs */
  VAREK_ERR_NO_ETX = 1005,          /**< the third-last byte of the reply is not ETX */
  VAREK_ERR_CHECKSUM = 1006,        /**< checksum wrong or not two hexadecimal digits */
  VAREK_ERR_WRITE = 1007,           /**< the port did not take the whole request in 10 s */
  VAREK_ERR_SHORT_REPLY = 1008,     /**< the reply is shorter than 9 bytes */
  VAREK_ERR_TIMEOUT = 1009,         /**< no complete reply within 10 s, or the line hung up */
  VAREK_ERR_FIELD_COUNT = 1010,     /**< payload field count wrong, or a value beyond 32 bits */
  VAREK_ERR_COUNTER_TYPE = 1011,    /**< counter or register type outside 1 to 14 */
  VAREK_ERR_FRAME_TOO_LONG = 1012,  /**< request fields do not fit 4096 bytes; nothing sent */
  VAREK_ERR_REPLY_TOO_LONG = 1013,  /**< the reply does not end within 4096 bytes */
  VAREK_ERR_ERROR_CODE = 1014,      /**< the reply's error code is not two hexadecimal digits */
  VAREK_ERR_BATCH_NO_REPLY = 1015,  /**< parsed query in batch mode: no reply was read */
  VAREK_ERR_FILE_OPEN = 1100,       /**< a file could not be opened or created */
  VAREK_ERR_NO_MEMORY = 1101,       /**< the picture buffer could not be allocated */
  VAREK_ERR_FILE_WRITE = 1102,      /**< the bitmap file was not written in full */
  VAREK_ERR_LOG_WRITE = 1103,       /**< the log was not written in full (never returned) */
  VAREK_ERR_NO_PORT = 2000,         /**< no port is open; nothing was sent */
  VAREK_ERR_PORT_OPEN = 2001,       /**< opening the port failed */
  VAREK_ERR_PORT_GET_CONFIG = 2002, /**< reading the port configuration failed */
  VAREK_ERR_PORT_SET_CONFIG = 2003  /**< applying the port configuration failed */
};

/** @brief What getDriverVersion() returns. */
#define VAREK_DRIVER_VERSION 1001
/** @brief Size of ReplyRecord::raw: a longer reply is handed over cut to this many bytes. */
#define VAREK_REPLY_RECORD_RAW_SIZE 256

/** @brief Bit of libOpenDocument()'s documentType that switches batch mode on (see
 * @ref batch). It is also sent to the printer as part of the type. */
#define VAREK_DOCUMENT_BATCH_MODE 0x10
/** @brief Lowest counter or register type getCountersAndRegisters() accepts. */
#define VAREK_COUNTER_TYPE_MIN 1
/** @brief Highest counter or register type getCountersAndRegisters() accepts. */
#define VAREK_COUNTER_TYPE_MAX 14
/** @brief Bytes getKKTInfo() may write to its infoText: at most 31 characters and a zero. */
#define VAREK_KKT_INFO_TEXT_SIZE 32
/** @brief Integers getCountersAndRegisters() may write to its values. */
#define VAREK_COUNTER_VALUES_SIZE 16
/** @brief getCounterLayout(): the value is a whole number (a count or a number). */
#define VAREK_VALUE_INTEGER 0
/** @brief getCounterLayout(): the value is an amount, scaled by the amount decimals. */
#define VAREK_VALUE_AMOUNT 1

/**
 * @brief The raw reply of a query, returned by value (see @ref raw).
 */
typedef struct ReplyRecord {
  /** The result code of the exchange (::VarekResultCode). */
  int32_t result;
  /** The reply frame as received, from its STX; bytes beyond @c length mean nothing. After a
   * failure it holds whatever part of the reply had arrived. */
  unsigned char raw[VAREK_REPLY_RECORD_RAW_SIZE];
  /** Number of bytes held in @c raw: 0 when nothing was received (no port, a short write, or
   * batch mode), at most 256. */
  int32_t length;
} ReplyRecord;

/** @} */

/**
 * @defgroup session Session and settings
 * @brief Opening and releasing the port, the decimal places, the log switch, the texts of result
 * codes and the names of commands.
 * @{
 */

/**
 * @brief Opens the serial port and resets the session.
 *
 * Sets the amount decimals to 2, the quantity decimals to 3 and the percentage decimals to 3
 * (whatever follows), switches logging and batch mode off, releases a port the session already
 * holds, then opens @p portName exclusively for reading and writing and sets the baud rate, 8
 * data bits, no parity and one stop bit; every other setting of the line stays as it was. The
 * decimals and the log level must therefore be set after this call, not before.
 *
 * @param portName device name, used unchanged (for example "/dev/ttyUSB0", "/dev/pts/3").
 * @param baudRate line speed in bits per second, passed on unchecked (for example 115200).
 * @return 0 on success, else a result code.
 * @par Errors
 * - ::VAREK_ERR_PORT_OPEN (2001): the device cannot be opened (missing, no access, or held by
 *   another program); "CreateFile failed with error N." is printed to standard output, N the
 *   system's error number. No port is held afterwards.
 * - ::VAREK_ERR_PORT_GET_CONFIG (2002), ::VAREK_ERR_PORT_SET_CONFIG (2003): the line's settings
 *   cannot be read or applied; "GetCommState failed with error N." or "SetCommState failed with
 *   error N." is printed. The port stays held, with its previous settings.
 * @par Example
 * @code
 * if (openPort("/dev/ttyUSB0", 115200) != VAREK_OK) return 1;
 * setDebugLevel(1);   // after openPort, which switched it off
 * @endcode
 */
VAREK_API int openPort(const char* portName, int baudRate);

/**
 * @brief Returns 0 and keeps the port.
 *
 * The port stays held by the session and keeps working, as callers of this call rely on; it is
 * released when the process ends, by releasePort(), or by the next openPort().
 *
 * @return always 0.
 */
VAREK_API int closePort(void);

/**
 * @brief Extension: closes the held port so that other software can open it.
 *
 * For a long-running program that must let, say, the printer's service program have the line
 * without ending itself. Every exchange then returns ::VAREK_ERR_NO_PORT (2000) until the next
 * openPort(). Releasing when no port is held does nothing.
 *
 * @return always 0.
 */
VAREK_API int releasePort(void);

/**
 * @brief Extension: the system's error number of the last openPort() that failed.
 *
 * openPort() prints the number on standard output ("CreateFile failed with error N."); this
 * gives it to the program, so that it can say why in words (strerror() on POSIX, FormatMessage
 * on Windows) wherever it reports: "No such file or directory", "Permission denied", "Device or
 * resource busy". On POSIX it is the errno of the failing step (2 no such device, 13 no access,
 * 16 held by another program), on Windows the GetLastError() value of CreateFile, GetCommState or
 * SetCommState.
 *
 * @return the error number of the failing step when the last openPort() failed; 0 when it
 *         succeeded or when none has been called.
 * @par Example
 * @code
 * if (openPort(device, 115200) != VAREK_OK)
 *   fprintf(stderr, "%s: %s\n", device, strerror(getLastPortError()));
 * @endcode
 */
VAREK_API int getLastPortError(void);

/**
 * @brief Extension: a constant English text for a result code.
 *
 * "success" for 0, "device error N" for the printer's codes 1 to 255, a short description for
 * each of the library's codes, and "unknown result code" for any other number. The text is a
 * constant of the library: never free or change it; it stays valid as long as the library is
 * loaded.
 *
 * @param code a result code (::VarekResultCode).
 * @return the text, never a null pointer.
 * @par Example
 * @code
 * int result = libSubTotal();
 * if (result != VAREK_OK) fprintf(stderr, "subtotal: %s\n", getResultText(result));
 * @endcode
 */
VAREK_API const char* getResultText(int code);

/**
 * @brief Extension: the short English name of a command, by its code.
 *
 * The names of the command table the library builds its requests from (listed in
 * @ref commands): "add position" for 0x42, "close document" for 0x31. For a program that shows
 * requests in words, such as a reader of the exchange log (see @ref log). Nothing is sent. The
 * text is a constant of the library: never free or change it; it stays valid as long as the
 * library is loaded.
 *
 * @param commandCode a command code, 0 to 255.
 * @return the name, or a null pointer for a code the command set does not have and for any
 *         number outside 0 to 255.
 * @par Example
 * @code
 * const char* name = getCommandName(0x42);
 * printf("0x42 %s\n", name != NULL ? name : "unknown command");
 * @endcode
 */
VAREK_API const char* getCommandName(int commandCode);

/**
 * @brief Extension: the name of the export that sends a command, by the command's code.
 *
 * From the same table as getCommandName(): "libAddPosition" for 0x42, "libCloseDocument" for
 * 0x31, so that a logged request can be traced to the call that made it (libSendCommand() may
 * have sent any code as well). Nothing is sent. The text is a constant of the library, as for
 * getCommandName().
 *
 * @param commandCode a command code, 0 to 255.
 * @return the export's name, or a null pointer for a code the command set does not have and for
 *         any number outside 0 to 255.
 */
VAREK_API const char* getCommandFunction(int commandCode);

/**
 * @brief Switches the exchange log on (nonzero) or off (0).
 *
 * While the level is nonzero every request and reply is appended to "fr_varek.log" in the
 * current directory (see @ref log). openPort() sets the level back to 0.
 *
 * @param level 0 for off, anything else for on; stored unchecked.
 * @return the value stored (@p level), not a result code: 1 here is not device error 1.
 */
VAREK_API int setDebugLevel(int level);

/**
 * @brief The driver's version number.
 * @return ::VAREK_DRIVER_VERSION (1001).
 */
VAREK_API int getDriverVersion(void);

/**
 * @brief Sets the decimal places of amounts (see @ref scaling).
 *
 * Used for every amount sent or parsed from then on, until the next openPort(), which sets 2.
 * Values from 0 to 9 are meaningful; the value is stored unchecked.
 *
 * @param places decimal places.
 * @return the value stored (@p places), not a result code.
 */
VAREK_API int setAmountDecimalPlaces(int places);

/**
 * @brief Sets the decimal places of quantities (see @ref scaling); openPort() sets 3.
 * @param places decimal places, stored unchecked (0 to 9 are meaningful).
 * @return the value stored (@p places), not a result code.
 */
VAREK_API int setQuantityDecimalPlaces(int places);

/**
 * @brief Sets the decimal places of percentages (see @ref scaling); openPort() sets 3.
 * @param places decimal places, stored unchecked (0 to 9 are meaningful).
 * @return the value stored (@p places), not a result code.
 */
VAREK_API int setPercentageDecimalPlaces(int places);

/**
 * @brief The decimal places of amounts now in force.
 * @return the places (0 before the first openPort(), 2 after it unless changed).
 */
VAREK_API int getAmountDecimalPlaces(void);

/**
 * @brief The decimal places of quantities now in force.
 * @return the places (0 before the first openPort(), 3 after it unless changed).
 */
VAREK_API int getQuantityDecimalPlaces(void);

/**
 * @brief The decimal places of percentages now in force.
 * @return the places (0 before the first openPort(), 3 after it unless changed).
 */
VAREK_API int getPercentageDecimalPlaces(void);

/** @} */

/**
 * @defgroup queries Device information queries
 * @brief Status flags, device information, receipt data, printer status, service and error
 * information, clock and cash drawer.
 *
 * Read-only requests. The raw forms (lib...) return the whole reply; three have a parsed form
 * that writes decoded values through pointers, and writes nothing unless it returns 0. What the
 * selectors and the reply fields mean belongs to the device (the virtual printer's answers:
 * simulator/README.md).
 * @{
 */

/**
 * @brief Asks for the status flags: the raw reply.
 *
 * Command 0x00, no fields. Batch-aware: in batch mode the record has result 0 and length 0.
 *
 * @return the reply (see @ref raw); its result is 0 or one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API ReplyRecord libGetStatusFlags(void);

/**
 * @brief Asks for the status flags and parses them into three integers.
 *
 * Command 0x00, no fields. The reply's payload must hold exactly three fields, read as
 * integers into @p flags1, @p flags2 and @p flags3. Which bit means what belongs to the device;
 * the virtual printer sets bit 0x01 of the first value while a document is open (see
 * simulator/README.md). Batch-aware: in batch mode no reply is read and the call returns
 * ::VAREK_ERR_BATCH_NO_REPLY.
 *
 * @param flags1 receives the first field (may be null).
 * @param flags2 receives the second field (may be null).
 * @param flags3 receives the third field (may be null).
 * @return 0 on success, else a result code; nothing is written unless it is 0.
 * @par Errors
 * The @ref exchange_errors "exchange errors"; ::VAREK_ERR_FIELD_COUNT (1010) when the payload holds
 * another number of fields or a value beyond 32 bits; ::VAREK_ERR_BATCH_NO_REPLY (1015) in batch
 * mode.
 */
VAREK_API int getStatusFlags(int* flags1, int* flags2, int* flags3);

/**
 * @brief Asks for device information: the raw reply.
 *
 * Command 0x02. Fields: @p infoType (byte). Always reads its reply.
 *
 * @param infoType which information; its values belong to the device.
 * @return the reply (see @ref raw).
 */
VAREK_API ReplyRecord libGetKKTInfo(int infoType);

/**
 * @brief Asks for device information and copies its text.
 *
 * Command 0x02. Fields: @p infoType (byte). Always reads its reply. The payload must hold
 * exactly two fields; the second is copied with a terminating zero into @p infoText (at most 31
 * characters; a longer field is cut there).
 *
 * @param infoType which information; its values belong to the device (the virtual printer: 0
 *        model name, 1 serial number, 2 firmware, 3 tax id, 4 country).
 * @param infoText receives the text: room for ::VAREK_KKT_INFO_TEXT_SIZE (32) bytes (may be
 *        null).
 * @return 0 on success, else a result code; nothing is written unless it is 0.
 * @par Errors
 * The @ref exchange_errors "exchange errors"; ::VAREK_ERR_FIELD_COUNT (1010) when the payload does
 * not hold two fields.
 * @par Example
 * @code
 * char model[VAREK_KKT_INFO_TEXT_SIZE];
 * if (getKKTInfo(0, model) == VAREK_OK) printf("%s\n", model);
 * @endcode
 */
VAREK_API int getKKTInfo(int infoType, char* infoText);

/**
 * @brief Asks for receipt data: the raw reply.
 *
 * Command 0x03. Fields: @p dataType (byte). Always reads its reply.
 *
 * @param dataType which data; its values and the reply's fields belong to the device.
 * @return the reply (see @ref raw).
 */
VAREK_API ReplyRecord libGetReceiptData(int dataType);

/**
 * @brief Asks for the printer status: the raw reply.
 *
 * Command 0x04, no fields. Batch-aware: in batch mode the record has result 0 and length 0.
 *
 * @return the reply (see @ref raw).
 */
VAREK_API ReplyRecord libGetPrinterStatus(void);

/**
 * @brief Asks for service information: the raw reply.
 *
 * Command 0x05. Fields: @p infoType (byte). Always reads its reply.
 *
 * @param infoType which information; its values belong to the device.
 * @return the reply (see @ref raw).
 */
VAREK_API ReplyRecord libGetServiceInfo(int infoType);

/**
 * @brief Asks for extended information on the printer's last error: the raw reply.
 *
 * Command 0x06. Fields: @p infoType (byte). Always reads its reply.
 *
 * @param infoType which information; its values belong to the device.
 * @return the reply (see @ref raw).
 */
VAREK_API ReplyRecord libGetExErrorInfo(int infoType);

/**
 * @brief Asks for the printer's clock: the raw reply.
 *
 * Command 0x13, no fields. Batch-aware: in batch mode the record has result 0 and length 0.
 * The virtual printer answers the date "DDMMYY" and the time "HHMMSS".
 *
 * @return the reply (see @ref raw).
 */
VAREK_API ReplyRecord libGetVarekDateTime(void);

/**
 * @brief Asks for the cash drawer's state: the raw reply.
 *
 * Command 0x81, no fields. Batch-aware: in batch mode the record has result 0 and length 0.
 *
 * @return the reply (see @ref raw).
 */
VAREK_API ReplyRecord libGetCashDrawerStatus(void);

/**
 * @brief Asks for the cash drawer's state and parses it.
 *
 * Command 0x81, no fields. The payload must hold exactly one field, read as an integer into
 * @p drawerStatus (the virtual printer: 1 open, 0 closed). Batch-aware: in batch mode no reply
 * is read and the call returns ::VAREK_ERR_BATCH_NO_REPLY.
 *
 * @param drawerStatus receives the value (may be null).
 * @return 0 on success, else a result code; nothing is written unless it is 0.
 * @par Errors
 * The @ref exchange_errors "exchange errors"; ::VAREK_ERR_FIELD_COUNT (1010);
 * ::VAREK_ERR_BATCH_NO_REPLY (1015).
 */
VAREK_API int getCashDrawerStatus(int* drawerStatus);

/** @} */

/**
 * @defgroup counters Counters and registers
 * @brief The printer's counters and money registers, command 0x01.
 * @{
 */

/**
 * @brief Asks for a counter or register set: the raw reply.
 *
 * Command 0x01. Fields: @p counterType (byte), sent unchecked. Always reads its reply.
 *
 * @param counterType the selector (see getCountersAndRegisters()).
 * @return the reply (see @ref raw).
 */
VAREK_API ReplyRecord libGetCountersAndRegisters(int counterType);

/**
 * @brief Asks for a counter or register set and parses its values.
 *
 * Command 0x01. Fields: @p counterType (byte). Always reads its reply. The first field of the
 * reply is skipped; the values follow, their number and kind fixed by the selector:
 *
 * | counterType | values written | kind |
 * |---|---|---|
 * | 1, 2 | 1 | integer |
 * | 3, 5, 13, 14 | 16 | amount |
 * | 4, 6 | 16 | integer |
 * | 7 | 6 | integer |
 * | 8, 9 | 4 | amount |
 * | 10, 11 | 6 | amount |
 * | 12 | 12 | integer and amount alternating, integer first (values[0], [2], ... integers) |
 *
 * Amounts are scaled by the amount decimals in force (see @ref scaling) and truncated. For 12 the
 * reply's second field is a text, which is not handed over but appended to the exchange log
 * file, whatever the log level. What each counter counts belongs to the device; the virtual
 * printer's reading (2: the number of the last registered document, 3: sales by payment type,
 * ...) is in simulator/README.md. Entries beyond the count written keep what they held.
 *
 * @param counterType 1 to 14 (::VAREK_COUNTER_TYPE_MIN to ::VAREK_COUNTER_TYPE_MAX).
 * @param values receives the values: room for ::VAREK_COUNTER_VALUES_SIZE (16) integers (may be
 *        null).
 * @return 0 on success, else a result code; nothing is written unless it is 0.
 * @par Errors
 * ::VAREK_ERR_COUNTER_TYPE (1011): @p counterType outside 1 to 14; nothing was sent. The
 * @ref exchange_errors "exchange errors". ::VAREK_ERR_FIELD_COUNT (1010): the payload does not hold
 * one field more than the values (14 for type 12), or a value does not fit 32 bits.
 * @par Example
 * @code
 * int values[VAREK_COUNTER_VALUES_SIZE];
 * if (getCountersAndRegisters(2, values) == VAREK_OK) printf("documents: %d\n", values[0]);
 * @endcode
 */
VAREK_API int getCountersAndRegisters(int counterType, int* values);

/**
 * @brief Extension: how many values getCountersAndRegisters() gives for a selector, and of which
 * kind each is.
 *
 * Reads the table getCountersAndRegisters() itself works from (see there); nothing is sent. A
 * program that shows or stores counters labels them from this rather than from a copy of the
 * table.
 *
 * @param counterType 1 to 14 (::VAREK_COUNTER_TYPE_MIN to ::VAREK_COUNTER_TYPE_MAX).
 * @param valueCount receives the number of values, 1 to 16 (may be null).
 * @param kinds receives the kind of each value in its first @c *valueCount entries:
 *        ::VAREK_VALUE_INTEGER or ::VAREK_VALUE_AMOUNT; room for ::VAREK_COUNTER_VALUES_SIZE (16)
 *        integers (may be null). Entries beyond the count keep what they held.
 * @return 0, or ::VAREK_ERR_COUNTER_TYPE (1011) for a selector outside 1 to 14 (nothing is
 *         written then).
 * @par Example
 * @code
 * int count, kinds[VAREK_COUNTER_VALUES_SIZE], values[VAREK_COUNTER_VALUES_SIZE];
 * if (getCounterLayout(12, &count, kinds) == VAREK_OK &&
 *     getCountersAndRegisters(12, values) == VAREK_OK)
 *   for (int i = 0; i < count; ++i)
 *     printf(kinds[i] == VAREK_VALUE_AMOUNT ? "amount %d\n" : "count %d\n", values[i]);
 * @endcode
 */
VAREK_API int getCounterLayout(int counterType, int* valueCount, int* kinds);

/** @} */

/**
 * @defgroup document Fiscal document lifecycle
 * @brief Opening, closing, cancelling, postponing and cutting a document; batch mode.
 *
 * A document is opened with libOpenDocument(), filled with the calls of the next two groups and
 * ended with libCloseDocument(), libCancelDocument() or libPostponeDocument(). The library
 * enforces no order and keeps no record of the document: the printer does, and refuses what
 * does not fit with its own error codes.
 * @{
 */

/**
 * @brief Opens a document.
 *
 * Command 0x30. Fields, in order: @p documentType (byte), @p byteParam (byte), @p text (text),
 * @p value (integer). Always reads its reply, also in batch mode. When bit
 * ::VAREK_DOCUMENT_BATCH_MODE (0x10) of @p documentType is set, batch mode is switched on as
 * soon as the request is written, and stays on whatever the reply says (so a refused open leaves
 * it on until libCancelDocument(), libCloseDocument(), libPostponeDocument() or openPort()); a
 * type without the bit never switches it off. The other bits and fields belong to the device
 * (the virtual printer: document kind 1 sale, 2 return, 3 cash in, 4 cash out, 5 service;
 * operator number, operator name, customer number; it answers the document number).
 *
 * @param documentType the document type, with ::VAREK_DOCUMENT_BATCH_MODE for batch mode.
 * @param byteParam a byte for the device (the virtual printer: operator number).
 * @param text a text for the device (the virtual printer: operator name).
 * @param value an integer for the device (the virtual printer: customer number, 0 for none).
 * @return 0 on success, else a result code.
 * @par Errors
 * The @ref exchange_errors "exchange errors". After 2000, 1007 or 1012 batch mode is unchanged.
 * @par Example
 * @code
 * libOpenDocument(1 | VAREK_DOCUMENT_BATCH_MODE, 1, "Anna", 0);   // a sale in batch mode
 * @endcode
 */
VAREK_API int libOpenDocument(unsigned char documentType, unsigned char byteParam, const char* text,
                              int value);

/**
 * @brief Closes the document and returns the whole reply.
 *
 * Switches batch mode off first, then sends command 0x31. Fields: @p byteParam (byte). Always
 * reads its reply. The reply's payload is not parsed: the caller reads the fields it needs from
 * the record (see @ref raw). The virtual printer answers the document number, the total and the
 * change.
 *
 * A result of ::VAREK_ERR_TIMEOUT (1009), or a malformed reply, does not tell whether the
 * printer registered the receipt. Never close or resend blindly: that can print a duplicate
 * receipt. Compare the printer's document counter (getCountersAndRegisters()) or receipt data
 * from before the document with what it reports now, as the guide shows.
 *
 * @param byteParam a byte for the device.
 * @return the reply; its result is 0 or one of the @ref exchange_errors "exchange errors" (with
 * 2000 the length is 0).
 */
VAREK_API ReplyRecord libCloseDocument(unsigned char byteParam);

/**
 * @brief Cancels the document.
 *
 * Switches batch mode off first, then sends command 0x32, no fields; so it always reads its
 * reply.
 *
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libCancelDocument(void);

/**
 * @brief Postpones the document.
 *
 * Command 0x33. Fields: @p text (text). Always reads its reply; batch mode is switched off after
 * the exchange, whatever its result.
 *
 * @param text a text for the device (the virtual printer prints it).
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libPostponeDocument(const char* text);

/**
 * @brief Sends the cut command, at any time, in a document or not; batch mode is unchanged.
 *
 * What is cut belongs to the device; the virtual printer prints a cut mark.
 *
 * Command 0x34, no fields. Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libCutDocument(void);

/** @} */

/**
 * @defgroup positions Positions, discounts and payments
 * @brief The sale content of an open document. All seven calls are batch-aware.
 * @{
 */

/**
 * @brief Adds a position (goods) to the open document.
 *
 * Command 0x42. Fields, in order: @p text1 (text), @p text2 (text), @p quantity (fixed, quantity
 * decimals), @p amount (fixed, amount decimals), @p byteParam1, @p byteParam2, @p byteParam3
 * (bytes). Batch-aware. With the defaults, 2 pieces at 1.45 are passed as quantity 2000 and
 * amount 145 and sent as "2.000" and "1.45".
 *
 * @param text1 a text for the device (the virtual printer: the goods' name).
 * @param text2 a text for the device (the virtual printer: the goods' code).
 * @param quantity the quantity, scaled by the quantity decimals.
 * @param amount the price, scaled by the amount decimals.
 * @param byteParam1 a byte for the device (the virtual printer: department 1 to 16).
 * @param byteParam2 a byte for the device (the virtual printer: tax group 0 to 6).
 * @param byteParam3 a byte for the device (the virtual printer: flags).
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 * @par Example
 * @code
 * libAddPosition("Milk 3.2%", "4601234567890", 2000, 145, 1, 0, 0);  // 2 x 1.45
 * @endcode
 */
VAREK_API int libAddPosition(const char* text1, const char* text2, int quantity, int amount,
                             unsigned char byteParam1, unsigned char byteParam2,
                             unsigned char byteParam3);

/**
 * @brief Takes a position back (storno).
 *
 * Command 0x43, with the fields of libAddPosition() in the same order and scaling. Batch-aware.
 *
 * @param text1 as in libAddPosition().
 * @param text2 as in libAddPosition().
 * @param quantity the quantity taken back, scaled by the quantity decimals.
 * @param amount the price, scaled by the amount decimals.
 * @param byteParam1 as in libAddPosition().
 * @param byteParam2 as in libAddPosition().
 * @param byteParam3 as in libAddPosition().
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libDelPosition(const char* text1, const char* text2, int quantity, int amount,
                             unsigned char byteParam1, unsigned char byteParam2,
                             unsigned char byteParam3);

/**
 * @brief Asks for the subtotal of the open document.
 *
 * Command 0x44, no fields. Batch-aware. Only the result code is handed over, not the reply's
 * payload (the virtual printer answers the running total there).
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libSubTotal(void);

/**
 * @brief Adds a discount.
 *
 * Command 0x45. Fields, in order: @p valueKind (byte), @p text (text), @p amountOrPercent
 * (fixed). The kind also chooses the scale: 0 means a percentage (percentage decimals: 10 % is
 * passed as 10000 and sent as "10.000"), any other kind an amount (amount decimals: 0.50 is
 * passed as 50 and sent as "0.50"). Batch-aware.
 *
 * @param valueKind 0 for a percentage, anything else for an amount.
 * @param text a text for the device (the virtual printer prints it).
 * @param amountOrPercent the percentage or amount, scaled as above.
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libAddDiscount(unsigned char valueKind, const char* text, int amountOrPercent);

/**
 * @brief Adds a margin (a surcharge).
 *
 * Command 0x46, with the fields and scaling of libAddDiscount(). Batch-aware.
 *
 * @param valueKind 0 for a percentage, anything else for an amount.
 * @param text a text for the device.
 * @param amountOrPercent the percentage or amount, scaled as in libAddDiscount().
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libAddMargin(unsigned char valueKind, const char* text, int amountOrPercent);

/**
 * @brief Adds a payment.
 *
 * Command 0x47. Fields, in order: @p byteParam (byte), @p amount (fixed, amount decimals),
 * @p text (text). Batch-aware. 5.00 is passed as 500.
 *
 * @param byteParam the payment type, a byte for the device (the virtual printer: 0 cash, 1 to 15
 *        other means).
 * @param amount the amount paid, scaled by the amount decimals.
 * @param text a text for the device.
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libAddPayment(unsigned char byteParam, int amount, const char* text);

/**
 * @brief Asks the printer to compare a sum with the document's total.
 *
 * Command 0x52. Fields: @p amount (fixed, amount decimals). Batch-aware. The virtual printer
 * refuses a sum that is not the total.
 *
 * @param amount the sum, scaled by the amount decimals.
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libCompareSum(int amount);

/** @} */

/**
 * @defgroup indocument Other in-document commands
 * @brief Text lines, bar codes, requisites, cash in and out, department and tax sums, copies.
 *
 * libPrintString(), libPrintBarCode(), libCashInOut(), libPrintRequsit() and
 * libSetToZeroCashInCashDrawer() are batch-aware; libRegisterSumToDepart(), libRegisterTaxSum()
 * and libOpenCopyReceipt() always read their reply.
 * @{
 */

/**
 * @brief Prints a line of text in the document.
 *
 * Command 0x40. Fields, in order: @p text (text), @p byteParam (byte). Batch-aware.
 *
 * @param text the text, in the printer's code page.
 * @param byteParam a byte for the device.
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintString(const char* text, unsigned char byteParam);

/**
 * @brief Prints a bar code.
 *
 * Command 0x41. Fields, in order: @p byteParam1, @p byteParam2, @p byteParam3, @p byteParam4
 * (bytes), @p barcodeText (text). Batch-aware. What the bytes choose belongs to the device.
 *
 * @param byteParam1 a byte for the device.
 * @param byteParam2 a byte for the device.
 * @param byteParam3 a byte for the device.
 * @param byteParam4 a byte for the device.
 * @param barcodeText the bar code's content.
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintBarCode(unsigned char byteParam1, unsigned char byteParam2,
                              unsigned char byteParam3, unsigned char byteParam4,
                              const char* barcodeText);

/**
 * @brief Registers cash taken in or out (in a cash-in or cash-out document).
 *
 * Command 0x48. Fields, in order: @p text (text), @p amount (fixed, amount decimals).
 * Batch-aware.
 *
 * @param text a text for the device.
 * @param amount the amount, scaled by the amount decimals (0.05 is passed as 5).
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libCashInOut(const char* text, int amount);

/**
 * @brief Prints requisite lines.
 *
 * Command 0x49. Fields, in order: @p byteParam1, @p byteParam2 (bytes), @p text1, @p text2,
 * @p text3, @p text4 (texts). Batch-aware. (The name is spelled libPrintRequsit.)
 *
 * @param byteParam1 a byte for the device.
 * @param byteParam2 a byte for the device.
 * @param text1 a text for the device.
 * @param text2 a text for the device.
 * @param text3 a text for the device.
 * @param text4 a text for the device.
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintRequsit(unsigned char byteParam1, unsigned char byteParam2, const char* text1,
                              const char* text2, const char* text3, const char* text4);

/**
 * @brief Registers a sum to a department.
 *
 * Command 0x50. Fields, in order: @p byteParam1, @p byteParam2 (bytes), @p amount (fixed, amount
 * decimals). Always reads its reply, also in batch mode.
 *
 * @param byteParam1 a byte for the device (the virtual printer: department).
 * @param byteParam2 a byte for the device (the virtual printer: tax group).
 * @param amount the sum, scaled by the amount decimals.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libRegisterSumToDepart(unsigned char byteParam1, unsigned char byteParam2,
                                     int amount);

/**
 * @brief Registers a tax sum.
 *
 * Command 0x51. Fields, in order: @p byteParam (byte), @p amount (fixed, amount decimals). Always
 * reads its reply, also in batch mode.
 *
 * @param byteParam a byte for the device.
 * @param amount the sum, scaled by the amount decimals.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libRegisterTaxSum(unsigned char byteParam, int amount);

/**
 * @brief Opens a copy of an earlier receipt.
 *
 * Command 0x53. Fields, in order: @p byteParam1, @p byteParam2 (bytes), @p text (text),
 * @p value1, @p value2 (integers), the date @p year / @p dayMonth, the time @p packedTime (see
 * @ref datetime). Always reads its reply. Unlike libOpenDocument() it never touches batch mode.
 * Year 2024, dayMonth 0x0A03, packedTime 0x1E0D09 are sent as "100324" and "091330".
 *
 * @param byteParam1 a byte for the device (the virtual printer: the original's type).
 * @param byteParam2 a byte for the device (the virtual printer: operator).
 * @param text a text for the device (the virtual printer: operator name).
 * @param value1 an integer for the device (the virtual printer: the original's number).
 * @param value2 an integer for the device (the virtual printer: the original's shift).
 * @param year the original's year (sent modulo 1000).
 * @param dayMonth day in bits 8 to 15, month in bits 0 to 7.
 * @param packedTime hour in bits 0 to 7, minute 8 to 15, second 16 to 23.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libOpenCopyReceipt(unsigned char byteParam1, unsigned char byteParam2,
                                 const char* text, int value1, int value2, int year, int dayMonth,
                                 int packedTime);

/**
 * @brief Sets the cash in the drawer to zero.
 *
 * Command 0x54, no fields. Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libSetToZeroCashInCashDrawer(void);

/** @} */

/**
 * @defgroup reports Shift reports, fiscal memory and fiscalization
 * @brief X and Z reports, emergency shift close, copies, fiscal-memory reports, fiscalization.
 *
 * The three calls without fields are batch-aware; the others always read their reply.
 * @{
 */

/**
 * @brief Prints an X report (the shift's figures, the shift stays open).
 *
 * Command 0x20. Fields: @p text (text). Always reads its reply.
 *
 * @param text a text for the device (an empty string sends an empty field).
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintXReport(const char* text);

/**
 * @brief Prints the Z report and closes the shift.
 *
 * Command 0x21. Fields: @p text (text), then, only when @p option is exactly 11, the integer 11;
 * any other value (0, 10, 267, ...) sends the text alone. Always reads its reply.
 *
 * @param text a text for the device.
 * @param option 11 to send the second field, anything else for none.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintZReport(const char* text, int option);

/**
 * @brief Closes the shift without a report (emergency close).
 *
 * Command 0xA0, no fields. Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libEmergencyCloseShift(void);

/**
 * @brief Prints a copy of the last Z report.
 *
 * Command 0xA1, no fields. Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintCopyLastZReport(void);

/**
 * @brief Prints a copy of the fiscalization report.
 *
 * Command 0xA3, no fields. Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintCopyReportFiscalization(void);

/**
 * @brief Fiscalizes (registers) the printer.
 *
 * Command 0x60. Fields, in order: @p text1, @p text2, @p text3, @p text4 (texts). Always reads
 * its reply. What the four texts hold belongs to the device; the virtual printer stores them as
 * the registration, see simulator/README.md.
 *
 * @param text1 a text for the device.
 * @param text2 a text for the device.
 * @param text3 a text for the device.
 * @param text4 a text for the device.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libFiscalization(const char* text1, const char* text2, const char* text3,
                               const char* text4);

/**
 * @brief Prints a fiscal-memory report over a range of shifts.
 *
 * Command 0x61. Fields, in order: @p reportKind (byte), @p firstShift, @p lastShift (integers),
 * @p text (text). Always reads its reply.
 *
 * @param reportKind a byte for the device (the virtual printer: 0 totals only, else a line per
 *        shift).
 * @param firstShift first shift number.
 * @param lastShift last shift number.
 * @param text a text for the device.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintFiscalReportByShifts(int reportKind, int firstShift, int lastShift,
                                           const char* text);

/**
 * @brief Prints a fiscal-memory report over a range of dates.
 *
 * Command 0x62. Fields, in order: @p reportKind (byte), the start date @p startYear /
 * @p startDayMonth, the end date @p endYear / @p endDayMonth (dates DDMMYY, see @ref datetime),
 * @p text (text). Always reads its reply. 5 March 2014 is year 2014 (or 14) and dayMonth
 * 0x0503, sent as "050314".
 *
 * @param reportKind a byte for the device.
 * @param startYear first day's year (sent modulo 1000).
 * @param startDayMonth first day: day in bits 8 to 15, month in bits 0 to 7.
 * @param endYear last day's year.
 * @param endDayMonth last day, packed as @p startDayMonth.
 * @param text a text for the device.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintFiscalReportByDate(int reportKind, int startYear, int startDayMonth,
                                         int endYear, int endDayMonth, const char* text);

/** @} */

/**
 * @defgroup ect Electronic control tape
 * @brief Activating the tape, closing its archive, printing from it, reading from it.
 *
 * libActivizationECT(), libCloseArchiveECT(), libPrintReportActivizationECT(),
 * libEnableServiceChannelToECT() and libGetInfoFromECT() are batch-aware; the others always read
 * their reply.
 * @{
 */

/**
 * @brief Activates the electronic control tape.
 *
 * Command 0x70, no fields. Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libActivizationECT(void);

/**
 * @brief Closes the control tape's archive.
 *
 * Command 0x71, no fields. Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libCloseArchiveECT(void);

/**
 * @brief Prints the control tape of a shift.
 *
 * Command 0x72. Fields: @p number (integer). Always reads its reply.
 *
 * @param number a number for the device (the virtual printer: the shift).
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintControlTapeFromECT(int number);

/**
 * @brief Prints a document from the control tape.
 *
 * Command 0x73. Fields: @p documentNumber (integer). Always reads its reply.
 *
 * @param documentNumber the document's number.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintDocumentFromECT(int documentNumber);

/**
 * @brief Prints a control-tape report over a range of shifts.
 *
 * Command 0x74. Fields, in order: @p reportKind (byte), @p firstShift, @p lastShift (integers).
 * Always reads its reply. Unlike libPrintFiscalReportByShifts() there is no text field.
 *
 * @param reportKind a byte for the device.
 * @param firstShift first shift number.
 * @param lastShift last shift number.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintReportFromECTByShifts(int reportKind, int firstShift, int lastShift);

/**
 * @brief Prints a control-tape report over a range of dates.
 *
 * Command 0x75. Fields, in order: @p reportKind (byte), the start date @p startYear /
 * @p startDayMonth, the end date @p endYear / @p endDayMonth (DDMMYY, see @ref datetime). Always
 * reads its reply. No text field.
 *
 * @param reportKind a byte for the device.
 * @param startYear first day's year (sent modulo 1000).
 * @param startDayMonth first day: day in bits 8 to 15, month in bits 0 to 7.
 * @param endYear last day's year.
 * @param endDayMonth last day, packed as @p startDayMonth.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintReportFromECTByDate(int reportKind, int startYear, int startDayMonth,
                                          int endYear, int endDayMonth);

/**
 * @brief Prints the control tape's activation report.
 *
 * Command 0x76, no fields. Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintReportActivizationECT(void);

/**
 * @brief Prints the control tape of one shift.
 *
 * Command 0x77. Fields: @p shiftNumber (integer). Always reads its reply.
 *
 * @param shiftNumber the shift.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintReportFromECTByShift(int shiftNumber);

/**
 * @brief Reads information from the control tape: the raw reply.
 *
 * Command 0x78. Fields, in order: @p requestKind (byte); then @p value1 (integer) only when the
 * kind's low 8 bits are 10 to 13; then @p value2 (integer) only when they are 13. Kinds 0 to 9
 * and 14 to 255 send the first field alone (so 266 sends 10 and @p value1). Batch-aware: in
 * batch mode the record has result 0 and length 0. The reply's fields belong to the device (the
 * virtual printer's: simulator/README.md).
 *
 * @param requestKind which information.
 * @param value1 second field for kinds 10 to 13 (the virtual printer: a shift or document).
 * @param value2 third field for kind 13 (the virtual printer: the last shift of a range).
 * @return the reply (see @ref raw).
 */
VAREK_API ReplyRecord libGetInfoFromECT(int requestKind, int value1, int value2);

/**
 * @brief Enables the printer's service channel to the control tape.
 *
 * Command 0xA2, no fields. Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libEnableServiceChannelToECT(void);

/** @} */

/**
 * @defgroup service Service and configuration
 * @brief Start of work, settings tables, clock, cash drawer, beeper, authorization, memory,
 * speed, service data, paper feed, host clock.
 *
 * libReadSettingsTable(), libPrintServiceData(), command0x9A() and command0x9B() are
 * batch-aware; scrollPaper() never reads a reply; the other device calls always read theirs.
 * @{
 */

/**
 * @brief Sends the start of work with a date and time.
 *
 * Command 0x10. Fields, in order: the date @p year / @p dayMonth (DDMMYY), the time
 * @p packedTime (HHMMSS); see @ref datetime. Always reads its reply. commandStart() sends the
 * host's clock.
 *
 * @param year the year (sent modulo 1000: 2014 and 14 both give 14).
 * @param dayMonth day in bits 8 to 15, month in bits 0 to 7 (5 March: 0x0503).
 * @param packedTime hour in bits 0 to 7, minute 8 to 15, second 16 to 23 (09:07:02: 0x020709).
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libCommandStart(int year, int dayMonth, int packedTime);

/**
 * @brief Reads an entry of a settings table: the raw reply.
 *
 * Command 0x11. Fields, in order: @p tableNumber (byte), @p index (integer). Batch-aware: in
 * batch mode the record has result 0 and length 0. The tables belong to the device.
 *
 * @param tableNumber the table.
 * @param index the entry.
 * @return the reply (see @ref raw).
 */
VAREK_API ReplyRecord libReadSettingsTable(int tableNumber, int index);

/**
 * @brief Writes an entry of a settings table.
 *
 * Command 0x12. Fields, in order: @p tableNumber (byte), @p index (integer), @p valueText (text).
 * Always reads its reply.
 *
 * @param tableNumber the table.
 * @param index the entry.
 * @param valueText the value as text (an empty string sends an empty field).
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libWriteSettingsTable(int tableNumber, int index, const char* valueText);

/**
 * @brief Sets the printer's clock.
 *
 * Command 0x14. Fields, in order: the date @p year / @p dayMonth (DDMMYY), the time
 * @p packedTime (HHMMSS); see @ref datetime. Always reads its reply.
 *
 * @param year the year (sent modulo 1000).
 * @param dayMonth day in bits 8 to 15, month in bits 0 to 7.
 * @param packedTime hour in bits 0 to 7, minute 8 to 15, second 16 to 23.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 * @par Example
 * @code
 * int date[2], packed;
 * getCurMPTime(date, &packed);
 * libSetVarekDateTime(date[0], date[1] & 0xFFFF, packed & 0xFFFFFF);  // the host's clock
 * libSetVarekDateTime(2026, (12 << 8) | 10, (30 << 16) | (5 << 8) | 14);  // 10.12.26 14:05:30
 * @endcode
 */
VAREK_API int libSetVarekDateTime(int year, int dayMonth, int packedTime);

/**
 * @brief Opens the cash drawer.
 *
 * Command 0x80. Fields: @p value (integer). Always reads its reply.
 *
 * @param value an integer for the device.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libOpenCashDrawer(int value);

/**
 * @brief Sounds the beeper.
 *
 * Command 0x82. Fields: @p value (integer). Always reads its reply.
 *
 * @param value an integer for the device.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libBeep(int value);

/**
 * @brief Sends an authorization with a date, time and text.
 *
 * Command 0x90. Fields, in order: the date @p year / @p dayMonth (DDMMYY), the time
 * @p packedTime (HHMMSS), @p text (text). Always reads its reply.
 *
 * @param year the year (sent modulo 1000).
 * @param dayMonth day in bits 8 to 15, month in bits 0 to 7.
 * @param packedTime hour in bits 0 to 7, minute 8 to 15, second 16 to 23.
 * @param text a text for the device.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libAuthorization(int year, int dayMonth, int packedTime, const char* text);

/**
 * @brief Reads a block of the printer's memory: the raw reply.
 *
 * Command 0x91. Fields, in order: @p memoryKind (byte), @p address, @p length (integers). Always
 * reads its reply. The memory kinds and layout belong to the device; the reply carries the
 * contents as hexadecimal text, two characters per byte (saveLogoToFile() relies on that). The
 * record keeps only the first 256 bytes of the reply.
 *
 * @param memoryKind which memory.
 * @param address the first byte's address.
 * @param length the number of bytes.
 * @return the reply (see @ref raw).
 */
VAREK_API ReplyRecord libReadMemoryBlock(int memoryKind, int address, int length);

/**
 * @brief Sends a speed setting to the printer.
 *
 * Command 0x93. Fields: @p speed (byte: 511 is sent as 255). Always reads its reply. The
 * library's own port keeps the speed it was opened with: reopen it with openPort() at the new
 * speed if the printer changes its own.
 *
 * @param speed a speed code for the device.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libSetSpeed(int speed);

/**
 * @brief Prints the service data.
 *
 * Command 0x94, no fields. Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintServiceData(void);

/**
 * @brief Sends the bare command 0x9A (no fields); its effect belongs to the device.
 *
 * Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int command0x9A(void);

/**
 * @brief Sends the bare command 0x9B (no fields); its effect belongs to the device.
 *
 * Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int command0x9B(void);

/**
 * @brief Feeds the paper by writing the single byte LF (0x0A).
 *
 * No frame, no reply read (in or out of batch mode), no log entry.
 *
 * @return 0 once the byte is written.
 * @par Errors
 * ::VAREK_ERR_NO_PORT (2000), ::VAREK_ERR_WRITE (1007).
 */
VAREK_API int scrollPaper(void);

/**
 * @brief Sends the start of work (libCommandStart()) with the host's local date and time.
 *
 * The year is sent as year - 2000, the date and time packed as in getCurMPTime().
 *
 * @return the result of libCommandStart().
 */
VAREK_API int commandStart(void);

/**
 * @brief Reads the host's local clock into the packed forms the date and time calls take.
 *
 * No device access; works without a port. Writes date[0] = the year - 2000 (14 in 2014); the
 * low 16 bits of date[1] = day << 8 | month; the low 24 bits of *packedTime = second << 16 |
 * minute << 8 | hour. The higher bits of date[1] and *packedTime keep what the caller left there,
 * so mask them (date[1] & 0xFFFF, *packedTime & 0xFFFFFF) or set them to 0 first.
 *
 * @param date receives two ints: year - 2000 and the packed day and month (may be null).
 * @param packedTime receives the packed time (may be null).
 * @return always 0.
 */
VAREK_API int getCurMPTime(int* date, int* packedTime);

/** @} */

/**
 * @defgroup graphics Graphics upload
 * @brief Logo, receipt design and pictures; printing pictures.
 *
 * The four uploads are block transfers: the command frame goes out, the printer answers a
 * single ACK (0x06), the library writes the caller's bytes raw in chunks of at most 4096 bytes,
 * and the printer then answers an ordinary reply. The library waits at most 10 seconds for the
 * ACK and drops at most 4096 other bytes before it; the data are sent unchanged and are not
 * logged. Uploads always wait for the ACK and the reply, also in batch mode; the caller must
 * supply at least the announced number of bytes.
 * @{
 */

/**
 * @brief Uploads the logo.
 *
 * Command 0x15. Fields: @p size (integer). Then @p size bytes of @p data (none when @p size is 0
 * or less). Always reads its reply. The picture layout belongs to the device (the virtual
 * printer: rows of 576 dots, 72 bytes per row, the leftmost dot in the high bit, a set bit black;
 * see simulator/README.md).
 *
 * @param size number of data bytes.
 * @param data the bytes.
 * @return 0 on success, else a result code.
 * @par Errors
 * The @ref exchange_errors "exchange errors"; ::VAREK_ERR_TIMEOUT (1009) also when no ACK comes
 * within 10 seconds (no data are sent then); ::VAREK_ERR_WRITE (1007) when a chunk is not written
 * whole (the transfer stops there and no reply is read).
 */
VAREK_API int libLoadLogo(int size, const unsigned char* data);

/**
 * @brief Deletes the logo.
 *
 * Command 0x16, no fields. Batch-aware.
 *
 * @return 0 on success (in batch mode: as soon as it is written), else one of the
 *         @ref exchange_errors "exchange errors".
 */
VAREK_API int libDeleteLogo(void);

/**
 * @brief Uploads the receipt design.
 *
 * Command 0x17. Fields: @p size (integer). Then @p size bytes of @p data, as libLoadLogo(). The
 * design's format belongs to the device.
 *
 * @param size number of data bytes.
 * @param data the bytes.
 * @return 0 on success, else a result code (as libLoadLogo()).
 */
VAREK_API int libLoadReceiptDesign(int size, const unsigned char* data);

/**
 * @brief Uploads a picture to be stored in the printer.
 *
 * Command 0x18. Fields, in order: @p width, @p height, @p value3 (integers), @p text (text),
 * @p value5 (integer). Then (@p width x @p height) / 8 bytes of @p data (576 x 100 dots: 7200
 * bytes). Always reads its reply.
 *
 * @param width width in dots.
 * @param height height in dots.
 * @param value3 an integer for the device (the virtual printer: the picture's number).
 * @param text a text for the device (the virtual printer: the picture's name).
 * @param value5 an integer for the device.
 * @param data the picture's bits.
 * @return 0 on success, else a result code (as libLoadLogo()).
 */
VAREK_API int libLoadPicture(int width, int height, int value3, const char* text, int value5,
                             const unsigned char* data);

/**
 * @brief Prints a picture in the open document.
 *
 * Command 0x55. Fields, in order: @p width, @p height, @p value3 (integers). Then
 * (@p width x @p height) / 8 bytes of @p data. Always reads its reply.
 *
 * @param width width in dots.
 * @param height height in dots.
 * @param value3 an integer for the device.
 * @param data the picture's bits.
 * @return 0 on success, else a result code (as libLoadLogo()).
 */
VAREK_API int libPrintPictureInDocument(int width, int height, int value3,
                                        const unsigned char* data);

/**
 * @brief Prints a picture stored in the printer.
 *
 * Command 0x56. Fields, in order: @p value1, @p value2 (integers). An ordinary request, no block
 * transfer. Always reads its reply.
 *
 * @param value1 an integer for the device (the virtual printer: the picture's number).
 * @param value2 an integer for the device.
 * @return 0 on success, else one of the @ref exchange_errors "exchange errors".
 */
VAREK_API int libPrintPreloadedPicture(int value1, int value2);

/** @} */

/**
 * @defgroup raw Any command
 * @brief A request with any command code, for service work and commands the library has no call for.
 * @{
 */

/**
 * @brief Extension: sends any command with text fields and reads its reply.
 *
 * Command @p commandCode (its low 8 bits). Fields, in order: the @p fieldCount texts of
 * @p fields, each sent as it stands and closed by FS. Always reads its reply, also in batch
 * mode. What the command does and what its reply holds belong to the device.
 *
 * @param commandCode the command code, 0 to 255.
 * @param fieldCount the number of texts in @p fields.
 * @param fields the texts; null sends no fields.
 * @return the reply as for the other raw queries: its result is 0 or a result code;
 *         ::VAREK_ERR_FRAME_TOO_LONG (1012) when the fields do not fit the frame (nothing is sent).
 * @par Errors
 * The @ref exchange_errors "exchange errors" and ::VAREK_ERR_FRAME_TOO_LONG (1012).
 */
VAREK_API ReplyRecord libSendCommand(int commandCode, int fieldCount, const char* const* fields);

/** @} */

/**
 * @defgroup logo Logo export
 * @brief The printer's stored logo written to a bitmap file.
 * @{
 */

/**
 * @brief Writes the printer's logo to a 1-bit bitmap (BMP) file 576 dots wide.
 *
 * Reads the logo through libReadMemoryBlock() (always reads, so batch mode changes nothing): a
 * descriptor at memory kind 6, address 0, that names the logo's memory kind and address; the
 * logo's row count (0 to 255) there; then each row of 80 bytes, of which bytes 4 to 75 are the
 * 576 dots: 2 + 2 x rows exchanges in all. The file is a BMP with a 62-byte header, 576 dots wide,
 * rows bottom-up, palette entry 0 black; a set dot of the printer is black. The file is written
 * beside @p path under a temporary name and renamed over @p path only when complete: on any
 * failure an existing file at @p path stays as it was, and no file is left behind.
 *
 * @param path the file to create or replace.
 * @return 0 on success, else a result code.
 * @par Errors
 * The @ref exchange_errors "exchange errors" of any read (the first failing read ends the export,
 * no file is written); ::VAREK_ERR_FILE_OPEN (1100): the file cannot be created (missing directory,
 * no access); ::VAREK_ERR_FILE_WRITE (1102): it was not written in full; ::VAREK_ERR_NO_MEMORY
 * (1101): the picture buffer cannot be allocated.
 */
VAREK_API int saveLogoToFile(const char* path);

/**
 * @brief Progress callback of saveLogoToFileWithProgress().
 * @param rowsDone rows read so far.
 * @param rowsTotal rows in all.
 * @param context the caller's pointer, passed through.
 */
typedef void (*VarekProgressCallback)(int rowsDone, int rowsTotal, void* context);

/**
 * @brief Extension: saveLogoToFile() with a progress callback.
 *
 * The callback is called once with 0 rows done before the first row is read, then after each
 * row; it runs on the caller's thread and must not call into the library.
 *
 * @param path the file to create or replace.
 * @param progress the callback, or null for none.
 * @param context passed to the callback unchanged.
 * @return as saveLogoToFile().
 */
VAREK_API int saveLogoToFileWithProgress(const char* path, VarekProgressCallback progress,
                                         void* context);

/** @} */

/**
 * @defgroup replyfields Reading the fields of a raw reply
 * @brief Extensions: the payload fields of a ::ReplyRecord by number, as text, integer or amount.
 *
 * For the replies the library hands over raw (libCloseDocument(), libRawCommand() and the raw
 * queries): what a field means belongs to the device, these only read it. Fields are numbered
 * from 0, the first payload field (the close's document number on the virtual printer); each
 * field is ended by FS (0x1C), and bytes after the last FS form no field, as in the library's
 * own parsers. A record whose result is not 0 has no fields: its result is returned. Of a reply
 * longer than the 256 bytes the record holds (it holds them without ETX and checksum), every
 * field whose FS lies within them is read; the rest cannot be (::VAREK_ERR_FIELD_COUNT).
 * @{
 */

/**
 * @brief Extension: copies payload field @p index of @p reply as text.
 *
 * @param reply the record, as a raw query or libCloseDocument() returned it.
 * @param index the field's number, from 0.
 * @param text receives the field and a terminating zero, cut to @p size - 1 bytes. A buffer of
 *        ::VAREK_REPLY_RECORD_RAW_SIZE (256) bytes always holds a whole field.
 * @param size bytes available at @p text, at least 1.
 * @return 0; the record's result when it is not 0; ::VAREK_ERR_FIELD_COUNT (1010) when there is
 *         no such field (or @p text is null or @p size below 1). Nothing is written unless 0.
 * @par Example
 * @code
 * ReplyRecord closed = libCloseDocument(0);
 * char number[VAREK_REPLY_RECORD_RAW_SIZE];
 * if (getReplyFieldText(&closed, 0, number, sizeof number) == VAREK_OK)
 *   printf("receipt %s\n", number);
 * @endcode
 */
VAREK_API int getReplyFieldText(const ReplyRecord* reply, int index, char* text, int size);

/**
 * @brief Extension: payload field @p index of @p reply as an integer.
 *
 * The field is read as getCountersAndRegisters() reads integers: leading blanks, an optional
 * sign, the digits up to the first other character (none gives 0).
 *
 * @param reply the record.
 * @param index the field's number, from 0.
 * @param value receives the integer.
 * @return 0; the record's result when it is not 0; ::VAREK_ERR_FIELD_COUNT (1010) when there is
 *         no such field or its value does not fit 32 bits. Nothing is written unless 0.
 */
VAREK_API int getReplyFieldInt(const ReplyRecord* reply, int index, int* value);

/**
 * @brief Extension: payload field @p index of @p reply as an amount scaled by the amount
 * decimals in force (see @ref scaling): "2.61" gives 261 with 2 decimals. Digits beyond the
 * decimals are truncated toward zero, as in getCountersAndRegisters().
 *
 * @param reply the record.
 * @param index the field's number, from 0.
 * @param value receives the scaled amount.
 * @return 0; the record's result when it is not 0; ::VAREK_ERR_FIELD_COUNT (1010) when there is
 *         no such field or its value does not fit 32 bits. Nothing is written unless 0.
 * @par Example
 * @code
 * int total;
 * if (getReplyFieldAmount(&closed, 1, &total) == VAREK_OK)
 *   printf("total %d.%02d\n", total / 100, total % 100);
 * @endcode
 */
VAREK_API int getReplyFieldAmount(const ReplyRecord* reply, int index, int* value);

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* VAREKLIB_H */
