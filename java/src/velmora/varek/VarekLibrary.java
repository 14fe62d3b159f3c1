// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

import com.sun.jna.Callback;
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Pointer;
import com.sun.jna.Structure;

/**
 * The C functions of libVarekLib, one to one as the header {@code VarekLib.h} declares them,
 * reached through JNA. This is the low-level layer under {@link Printer}: it converts nothing and
 * checks nothing, and every function returns the driver's result code (or a {@link ReplyRecord})
 * exactly as a C caller receives it.
 *
 * <p>Types follow the header: {@code int} is {@code int}, {@code unsigned char} is {@code byte}
 * (its 8 bits as they are), a text the printer receives ({@code const char*}) is a {@code byte[]}
 * that must end with a zero byte, the port name and file paths are {@code String}s (converted by
 * JNA with its default encoding), {@code int*} out-parameters are {@code int[]} arrays, picture
 * data are {@code byte[]} arrays that must hold the announced number of bytes.
 *
 * <p>Get the instance with {@link #load()}. It shares the driver's single session with the native
 * methods of {@link VarekNativeCallsClass} and with C callers of the same process.
 */
public interface VarekLibrary extends Library {
  /** The raw reply of a query: result, the reply frame from its STX (at most 256 bytes), length. */
  @Structure.FieldOrder({"result", "raw", "length"})
  class ReplyRecord extends Structure {
    /** The result code of the query. */
    public int result;
    /** The reply frame from its STX; the first {@link #length} bytes are valid. */
    public byte[] raw = new byte[256];
    /** The number of valid bytes in {@link #raw}. */
    public int length;

    /** Creates an empty record. */
    public ReplyRecord() {}

    /** The record as C functions return it: by value. */
    public static class ByValue extends ReplyRecord implements Structure.ByValue {
      /** Creates an empty record. */
      public ByValue() {}
    }
  }

  /** The progress callback of {@link #saveLogoToFileWithProgress}. */
  interface ProgressCallback extends Callback {
    /**
     * Called after each logo row read, and once with 0 rows done before the first.
     *
     * @param rowsDone rows read so far
     * @param rowsTotal rows of the logo
     * @param context the context pointer given to the export
     */
    void invoke(int rowsDone, int rowsTotal, Pointer context);
  }

  /**
   * Loads libVarekLib: from the path in the system property {@code varek.library} when it is set,
   * otherwise the first {@code libVarekLib.so} found in {@code java.library.path}, otherwise by
   * name through JNA's own search ({@code jna.library.path}, then the system's). This is the rule
   * by which {@link VarekNativeCallsClass} loads it, so that both reach the same library.
   *
   * @return the library's C functions
   */
  static VarekLibrary load() {
    return Native.load(LibraryLocation.find(), VarekLibrary.class);
  }

  // ---- Session and settings ----

  /**
   * @param portName device name
   * @param baudRate line speed
   * @return result code
   */
  int openPort(String portName, int baudRate);

  /** @return 0; the port stays held by the session */
  int closePort();

  /**
   * @return 0; the port is closed, exchanges give 2000 until the next {@link #openPort}
   */
  int releasePort();

  /**
   * @param code any result code
   * @return a constant English text for it
   */
  String getResultText(int code);

  /**
   * @param level 0 off, anything else logs to fr_varek.log
   * @return the value stored
   */
  int setDebugLevel(int level);

  /** @return the driver version, 1001 */
  int getDriverVersion();

  /**
   * @param places decimal places of amounts
   * @return the value stored
   */
  int setAmountDecimalPlaces(int places);

  /**
   * @param places decimal places of quantities
   * @return the value stored
   */
  int setQuantityDecimalPlaces(int places);

  /**
   * @param places decimal places of percentages
   * @return the value stored
   */
  int setPercentageDecimalPlaces(int places);

  /** @return decimal places of amounts */
  int getAmountDecimalPlaces();

  /** @return decimal places of quantities */
  int getQuantityDecimalPlaces();

  /** @return decimal places of percentages */
  int getPercentageDecimalPlaces();

  // ---- Device information queries ----

  /** @return the raw reply of command 0x00 */
  ReplyRecord.ByValue libGetStatusFlags();

  /**
   * @param flags1 one int receives the first flag word
   * @param flags2 one int receives the second
   * @param flags3 one int receives the third
   * @return result code
   */
  int getStatusFlags(int[] flags1, int[] flags2, int[] flags3);

  /**
   * @param infoType selector
   * @return the raw reply of command 0x02
   */
  ReplyRecord.ByValue libGetKKTInfo(int infoType);

  /**
   * @param infoType selector
   * @param infoText at least 32 bytes; receives a zero-terminated text
   * @return result code
   */
  int getKKTInfo(int infoType, byte[] infoText);

  /**
   * @param dataType selector
   * @return the raw reply of command 0x03
   */
  ReplyRecord.ByValue libGetReceiptData(int dataType);

  /** @return the raw reply of command 0x04 */
  ReplyRecord.ByValue libGetPrinterStatus();

  /**
   * @param infoType selector
   * @return the raw reply of command 0x05
   */
  ReplyRecord.ByValue libGetServiceInfo(int infoType);

  /**
   * @param infoType selector
   * @return the raw reply of command 0x06
   */
  ReplyRecord.ByValue libGetExErrorInfo(int infoType);

  /** @return the raw reply of command 0x13 */
  ReplyRecord.ByValue libGetVarekDateTime();

  /** @return the raw reply of command 0x81 */
  ReplyRecord.ByValue libGetCashDrawerStatus();

  /**
   * @param drawerStatus one int receives the status
   * @return result code
   */
  int getCashDrawerStatus(int[] drawerStatus);

  // ---- Counters and registers ----

  /**
   * @param counterType selector
   * @return the raw reply of command 0x01
   */
  ReplyRecord.ByValue libGetCountersAndRegisters(int counterType);

  /**
   * @param counterType 1 to 14
   * @param values at least 16 ints
   * @return result code
   */
  int getCountersAndRegisters(int counterType, int[] values);

  /** {@link #getCounterLayout}: the value is a whole number (a count or a number). */
  int VALUE_INTEGER = 0;
  /** {@link #getCounterLayout}: the value is an amount, scaled by the amount decimals. */
  int VALUE_AMOUNT = 1;

  /**
   * Extension: how many values {@link #getCountersAndRegisters} gives for a selector and the kind
   * of each, from the library's own table; nothing is sent.
   *
   * @param counterType 1 to 14
   * @param valueCount one int receives the number of values
   * @param kinds at least 16 ints receive {@link #VALUE_INTEGER} or {@link #VALUE_AMOUNT}
   * @return result code
   */
  int getCounterLayout(int counterType, int[] valueCount, int[] kinds);

  // ---- Fiscal document lifecycle ----

  /**
   * @param documentType type; bit 0x10 switches batch mode on
   * @param byteParam byte field
   * @param text zero-terminated text
   * @param value integer field
   * @return result code
   */
  int libOpenDocument(byte documentType, byte byteParam, byte[] text, int value);

  /**
   * @param byteParam byte field
   * @return the raw reply of command 0x31
   */
  ReplyRecord.ByValue libCloseDocument(byte byteParam);

  /** @return result code */
  int libCancelDocument();

  /**
   * @param text zero-terminated text
   * @return result code
   */
  int libPostponeDocument(byte[] text);

  /** @return result code */
  int libCutDocument();

  // ---- Positions, discounts and payments ----

  /**
   * @param text1 zero-terminated text
   * @param text2 zero-terminated text
   * @param quantity scaled by the quantity decimals
   * @param amount scaled by the amount decimals
   * @param byteParam1 byte field
   * @param byteParam2 byte field
   * @param byteParam3 byte field
   * @return result code
   */
  int libAddPosition(byte[] text1, byte[] text2, int quantity, int amount, byte byteParam1,
      byte byteParam2, byte byteParam3);

  /**
   * @param text1 zero-terminated text
   * @param text2 zero-terminated text
   * @param quantity scaled by the quantity decimals
   * @param amount scaled by the amount decimals
   * @param byteParam1 byte field
   * @param byteParam2 byte field
   * @param byteParam3 byte field
   * @return result code
   */
  int libDelPosition(byte[] text1, byte[] text2, int quantity, int amount, byte byteParam1,
      byte byteParam2, byte byteParam3);

  /** @return result code */
  int libSubTotal();

  /**
   * @param valueKind 0: percentage, else amount
   * @param text zero-terminated text
   * @param amountOrPercent scaled by the percentage or amount decimals
   * @return result code
   */
  int libAddDiscount(byte valueKind, byte[] text, int amountOrPercent);

  /**
   * @param valueKind 0: percentage, else amount
   * @param text zero-terminated text
   * @param amountOrPercent scaled by the percentage or amount decimals
   * @return result code
   */
  int libAddMargin(byte valueKind, byte[] text, int amountOrPercent);

  /**
   * @param byteParam byte field
   * @param amount scaled by the amount decimals
   * @param text zero-terminated text
   * @return result code
   */
  int libAddPayment(byte byteParam, int amount, byte[] text);

  /**
   * @param amount scaled by the amount decimals
   * @return result code
   */
  int libCompareSum(int amount);

  // ---- Other in-document commands ----

  /**
   * @param text zero-terminated text
   * @param byteParam byte field
   * @return result code
   */
  int libPrintString(byte[] text, byte byteParam);

  /**
   * @param byteParam1 byte field
   * @param byteParam2 byte field
   * @param byteParam3 byte field
   * @param byteParam4 byte field
   * @param barcodeText zero-terminated text
   * @return result code
   */
  int libPrintBarCode(byte byteParam1, byte byteParam2, byte byteParam3, byte byteParam4,
      byte[] barcodeText);

  /**
   * @param text zero-terminated text
   * @param amount scaled amount
   * @return result code
   */
  int libCashInOut(byte[] text, int amount);

  /**
   * @param byteParam1 byte field
   * @param byteParam2 byte field
   * @param text1 zero-terminated text
   * @param text2 zero-terminated text
   * @param text3 zero-terminated text
   * @param text4 zero-terminated text
   * @return result code
   */
  int libPrintRequsit(byte byteParam1, byte byteParam2, byte[] text1, byte[] text2, byte[] text3,
      byte[] text4);

  /**
   * @param byteParam1 byte field
   * @param byteParam2 byte field
   * @param amount scaled amount
   * @return result code
   */
  int libRegisterSumToDepart(byte byteParam1, byte byteParam2, int amount);

  /**
   * @param byteParam byte field
   * @param amount scaled amount
   * @return result code
   */
  int libRegisterTaxSum(byte byteParam, int amount);

  /**
   * @param byteParam1 byte field
   * @param byteParam2 byte field
   * @param text zero-terminated text
   * @param value1 integer field
   * @param value2 integer field
   * @param year year (sent modulo 1000)
   * @param dayMonth day in bits 8-15, month in bits 0-7
   * @param packedTime hour in bits 0-7, minute 8-15, second 16-23
   * @return result code
   */
  int libOpenCopyReceipt(byte byteParam1, byte byteParam2, byte[] text, int value1, int value2,
      int year, int dayMonth, int packedTime);

  /** @return result code */
  int libSetToZeroCashInCashDrawer();

  // ---- Shift reports, fiscal memory and fiscalization ----

  /**
   * @param text zero-terminated text
   * @return result code
   */
  int libPrintXReport(byte[] text);

  /**
   * @param text zero-terminated text
   * @param option 11 adds the field 11
   * @return result code
   */
  int libPrintZReport(byte[] text, int option);

  /** @return result code */
  int libEmergencyCloseShift();

  /** @return result code */
  int libPrintCopyLastZReport();

  /** @return result code */
  int libPrintCopyReportFiscalization();

  /**
   * @param text1 zero-terminated text
   * @param text2 zero-terminated text
   * @param text3 zero-terminated text
   * @param text4 zero-terminated text
   * @return result code
   */
  int libFiscalization(byte[] text1, byte[] text2, byte[] text3, byte[] text4);

  /**
   * @param reportKind byte field
   * @param firstShift integer field
   * @param lastShift integer field
   * @param text zero-terminated text
   * @return result code
   */
  int libPrintFiscalReportByShifts(int reportKind, int firstShift, int lastShift, byte[] text);

  /**
   * @param reportKind byte field
   * @param startYear year
   * @param startDayMonth day in bits 8-15, month in bits 0-7
   * @param endYear year
   * @param endDayMonth day in bits 8-15, month in bits 0-7
   * @param text zero-terminated text
   * @return result code
   */
  int libPrintFiscalReportByDate(int reportKind, int startYear, int startDayMonth, int endYear,
      int endDayMonth, byte[] text);

  // ---- Electronic control tape ----

  /** @return result code */
  int libActivizationECT();

  /** @return result code */
  int libCloseArchiveECT();

  /**
   * @param number integer field
   * @return result code
   */
  int libPrintControlTapeFromECT(int number);

  /**
   * @param documentNumber integer field
   * @return result code
   */
  int libPrintDocumentFromECT(int documentNumber);

  /**
   * @param reportKind byte field
   * @param firstShift integer field
   * @param lastShift integer field
   * @return result code
   */
  int libPrintReportFromECTByShifts(int reportKind, int firstShift, int lastShift);

  /**
   * @param reportKind byte field
   * @param startYear year
   * @param startDayMonth day in bits 8-15, month in bits 0-7
   * @param endYear year
   * @param endDayMonth day in bits 8-15, month in bits 0-7
   * @return result code
   */
  int libPrintReportFromECTByDate(int reportKind, int startYear, int startDayMonth, int endYear,
      int endDayMonth);

  /** @return result code */
  int libPrintReportActivizationECT();

  /**
   * @param shiftNumber integer field
   * @return result code
   */
  int libPrintReportFromECTByShift(int shiftNumber);

  /**
   * @param requestKind byte field
   * @param value1 sent for request kinds 10 to 13
   * @param value2 sent for request kind 13
   * @return the raw reply of command 0x78
   */
  ReplyRecord.ByValue libGetInfoFromECT(int requestKind, int value1, int value2);

  /** @return result code */
  int libEnableServiceChannelToECT();

  // ---- Service and configuration ----

  /**
   * @param year year
   * @param dayMonth day in bits 8-15, month in bits 0-7
   * @param packedTime hour in bits 0-7, minute 8-15, second 16-23
   * @return result code
   */
  int libCommandStart(int year, int dayMonth, int packedTime);

  /**
   * @param tableNumber byte field
   * @param index integer field
   * @return raw reply of 0x11
   */
  ReplyRecord.ByValue libReadSettingsTable(int tableNumber, int index);

  /**
   * @param tableNumber byte field
   * @param index integer field
   * @param valueText zero-terminated text
   * @return result code
   */
  int libWriteSettingsTable(int tableNumber, int index, byte[] valueText);

  /**
   * @param year year
   * @param dayMonth day in bits 8-15, month in bits 0-7
   * @param packedTime hour in bits 0-7, minute 8-15, second 16-23
   * @return result code
   */
  int libSetVarekDateTime(int year, int dayMonth, int packedTime);

  /**
   * @param value integer field
   * @return result code
   */
  int libOpenCashDrawer(int value);

  /**
   * @param value integer field
   * @return result code
   */
  int libBeep(int value);

  /**
   * @param year year
   * @param dayMonth day in bits 8-15, month in bits 0-7
   * @param packedTime hour in bits 0-7, minute 8-15, second 16-23
   * @param text zero-terminated text
   * @return result code
   */
  int libAuthorization(int year, int dayMonth, int packedTime, byte[] text);

  /**
   * @param memoryKind byte field
   * @param address integer field
   * @param length integer field
   * @return the raw reply of command 0x91
   */
  ReplyRecord.ByValue libReadMemoryBlock(int memoryKind, int address, int length);

  /**
   * @param speed byte field
   * @return result code
   */
  int libSetSpeed(int speed);

  /** @return result code */
  int libPrintServiceData();

  /** @return result code */
  int command0x9A();

  /** @return result code */
  int command0x9B();

  /** @return result code; writes the bare byte LF */
  int scrollPaper();

  /** @return result code of the start command with the host's date and time */
  int commandStart();

  /**
   * @param date two ints receive year - 2000 and day &lt;&lt; 8 | month (low 16 bits)
   * @param packedTime one int receives the packed time (low 24 bits)
   * @return 0
   */
  int getCurMPTime(int[] date, int[] packedTime);

  // ---- Graphics upload ----

  /**
   * @param size byte count
   * @param data at least size bytes
   * @return result code
   */
  int libLoadLogo(int size, byte[] data);

  /** @return result code */
  int libDeleteLogo();

  /**
   * @param size byte count
   * @param data at least size bytes
   * @return result code
   */
  int libLoadReceiptDesign(int size, byte[] data);

  /**
   * @param width integer field
   * @param height integer field
   * @param value3 integer field
   * @param text zero-terminated text
   * @param value5 integer field
   * @param data at least width * height / 8 bytes
   * @return result code
   */
  int libLoadPicture(int width, int height, int value3, byte[] text, int value5, byte[] data);

  /**
   * @param width integer field
   * @param height integer field
   * @param value3 integer field
   * @param data at least width * height / 8 bytes
   * @return result code
   */
  int libPrintPictureInDocument(int width, int height, int value3, byte[] data);

  /**
   * @param value1 integer field
   * @param value2 integer field
   * @return result code
   */
  int libPrintPreloadedPicture(int value1, int value2);

  // ---- Logo export ----

  /**
   * @param path bitmap file to write
   * @return result code
   */
  int saveLogoToFile(String path);

  /**
   * @param path bitmap file to write
   * @param progress called after each row, may be null
   * @param context handed to progress
   * @return result code
   */
  int saveLogoToFileWithProgress(String path, ProgressCallback progress, Pointer context);
}
