// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

import java.lang.ref.Reference;
import java.math.BigDecimal;
import java.math.RoundingMode;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CodingErrorAction;
import java.nio.file.Path;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.util.Arrays;
import java.util.Objects;
import java.util.function.IntSupplier;
import java.util.function.Supplier;

/**
 * A Varek fiscal printer on a serial line: every operation of the driver, in Java terms.
 *
 * <pre>{@code
 * try (Printer printer = Printer.open("/dev/ttyUSB0", 115200)) {
 *   printer.openDocument(1, 1, "Anna", 0);
 *   printer.addPosition("Milk", "4601234567890", new BigDecimal("2"), new BigDecimal("1.45"), 1, 0, 0);
 *   printer.addPayment(0, new BigDecimal("5.00"), "Cash");
 *   Reply closed = printer.closeDocument(0);
 *   System.out.println(closed.fields());
 * }
 * }</pre>
 *
 * <p><b>Results.</b> An operation returns normally when the driver's result was 0 and throws a
 * {@link VarekException} otherwise: {@link DeviceException} when the printer refused the command
 * (codes 1 to 255), {@link ProtocolException} when the exchange failed (1001 to 1015, a reply
 * lost after 10 seconds among them), {@link PortException} when there is no usable port (2000 to
 * 2003); the file errors of the logo export (1100 to 1102) are plain {@link VarekException}s.
 * Arguments that the printer cannot be sent as given are refused with an
 * {@link IllegalArgumentException} before anything is sent.
 *
 * <p><b>Texts.</b> Every text that goes to the printer (names, requisites, payment texts, report
 * headers, settings values) and every text read from a reply is converted with the printer's
 * character set, {@link #DEFAULT_CHARSET} (IBM866, the printer's Cyrillic code page) unless
 * another is given to {@link #open(String, int, Charset)}. A text with a character that the
 * character set cannot represent, or with the character U+0000 (the driver ends texts at a zero
 * byte), is refused with an {@link IllegalArgumentException}: nothing is replaced, nothing is
 * sent. A {@code null} text is sent as an empty field. The port name and file paths are names of
 * the operating system, not printer texts; they are passed as the platform names them.
 *
 * <p><b>Amounts, quantities and percentages</b> are {@link BigDecimal}s. They cross to the driver
 * as integers scaled by the session's decimal places (after {@code open}: amounts 2, quantities 3,
 * percentages 3; see {@link #setAmountDecimalPlaces}). A value that the scale cannot carry exactly
 * (1.005 with 2 amount places) or that does not fit 32 bits once scaled is refused with an
 * {@link IllegalArgumentException}: the driver never rounds money.
 *
 * <p><b>Dates and times</b> are {@link LocalDateTime} and {@link LocalDate}, years 2000 to 2099
 * (the printer takes a two-digit year); seconds are sent whole, fractions dropped.
 *
 * <p><b>Byte parameters</b> ({@code int} parameters that travel as one byte) must lie in 0 to 255;
 * their meaning is the device's and the driver passes them on unchanged.
 *
 * <p><b>Batch mode.</b> Bit {@link #BATCH_MODE} of the document type makes the commands inside
 * the document return as soon as their request is written, without the printer's verdict; the
 * close, cancel and postponement end it. The queries that batch mode applies to then return an
 * empty {@link Reply} ({@link #getStatusFlagsReply}, {@link #getPrinterStatus},
 * {@link #getDateTime}, {@link #getCashDrawerStatusReply}, {@link #readSettingsTable},
 * {@link #getInfoFromECT}) or throw a {@link ProtocolException} with
 * {@link ResultCode#BATCH_NO_REPLY} ({@link #getStatusFlags}, {@link #getCashDrawerStatus});
 * every other query still waits for its reply.
 *
 * <p><b>One session.</b> The driver has one session per process: its port, decimal places and
 * batch mode are shared by every {@code Printer}, by the native methods of
 * {@link VarekNativeCallsClass} and by C callers. Calls made through {@code Printer} objects are
 * serialised by a lock of their own, so Java threads may share a printer; calls through the native
 * methods or from C take no part in that lock and must not overlap with them.
 */
public final class Printer implements AutoCloseable {
  /** The printer's own character set, IBM866 (the Cyrillic DOS code page). */
  public static final Charset DEFAULT_CHARSET = Charset.forName("IBM866");
  /** The bit of the document type that switches batch mode on. */
  public static final int BATCH_MODE = 0x10;
  /** The value kind of a discount or margin given as a percentage. */
  public static final int PERCENTAGE = 0;
  /** A value kind of a discount or margin given as an amount (every kind but 0 is one). */
  public static final int AMOUNT = 1;
  /** The size of the text that the device information query returns, with its zero byte. */
  private static final int KKT_INFO_TEXT_SIZE = 32;
  private static final int COUNTER_VALUES_SIZE = 16;
  private static final int MAX_DECIMAL_PLACES = 9;

  private final VarekLibrary lib;
  private final String portName;
  private final int baudRate;
  private final Charset charset;
  private boolean closed;

  private Printer(String portName, int baudRate, Charset charset) {
    this.lib = Session.library();
    this.portName = portName;
    this.baudRate = baudRate;
    this.charset = charset;
  }

  /**
   * Opens the port (8 data bits, no parity, one stop bit at {@code baudRate}) with the printer's
   * character set {@link #DEFAULT_CHARSET}.
   *
   * @param portName the serial device, e.g. "/dev/ttyUSB0"
   * @param baudRate the line speed in bits per second
   * @return the printer
   * @throws PortException when the port cannot be opened or configured
   */
  public static Printer open(String portName, int baudRate) {
    return open(portName, baudRate, DEFAULT_CHARSET);
  }

  /**
   * Opens the port; texts to and from the printer are converted with {@code charset}. The
   * session's settings start afresh: decimal places 2, 3 and 3, logging and batch mode off.
   *
   * @param portName the serial device, e.g. "/dev/ttyUSB0"
   * @param baudRate the line speed in bits per second
   * @param charset the character set the printer prints texts in
   * @return the printer
   * @throws PortException when the port cannot be opened or configured
   */
  public static Printer open(String portName, int baudRate, Charset charset) {
    Objects.requireNonNull(portName, "portName");
    Objects.requireNonNull(charset, "charset");
    Printer printer = new Printer(portName, baudRate, charset);
    synchronized (Session.LOCK) {
      printer.connect();
    }
    return printer;
  }

  /**
   * Opens the port again, as {@code open} did: after a hang-up of the line, or to take the port
   * back after {@link #close}. The session's settings start afresh as they do in {@code open}.
   *
   * @throws PortException when the port cannot be opened or configured
   */
  public void reconnect() {
    synchronized (Session.LOCK) {
      closed = false;
      connect();
    }
  }

  /**
   * Releases the port, so that other software (the printer's service program, say) can open it.
   * Until the port is opened again, every exchange of the session fails with
   * {@link ResultCode#NO_PORT}; this printer refuses further calls with an
   * {@link IllegalStateException} until {@link #reconnect}. Closing twice does nothing.
   */
  @Override
  public void close() {
    synchronized (Session.LOCK) {
      if (closed) return;
      closed = true;
      lib.releasePort();
    }
  }

  /** @return the character set texts are converted with */
  public Charset charset() {
    return charset;
  }

  // ---- Session settings ----

  /**
   * Switches the exchange log "fr_varek.log" in the current directory on (any level but 0) or off.
   * {@code open} and {@code reconnect} switch it off.
   *
   * @param level 0 off, anything else on
   */
  public void setDebugLevel(int level) {
    withSession(() -> lib.setDebugLevel(level));
  }

  /**
   * @param places decimal places of amounts, 0 to 9
   * @throws IllegalArgumentException when outside 0 to 9
   */
  public void setAmountDecimalPlaces(int places) {
    checkPlaces(places);
    withSession(() -> lib.setAmountDecimalPlaces(places));
  }

  /**
   * @param places decimal places of quantities, 0 to 9
   * @throws IllegalArgumentException when outside 0 to 9
   */
  public void setQuantityDecimalPlaces(int places) {
    checkPlaces(places);
    withSession(() -> lib.setQuantityDecimalPlaces(places));
  }

  /**
   * @param places decimal places of percentages, 0 to 9
   * @throws IllegalArgumentException when outside 0 to 9
   */
  public void setPercentageDecimalPlaces(int places) {
    checkPlaces(places);
    withSession(() -> lib.setPercentageDecimalPlaces(places));
  }

  /** @return the session's decimal places of amounts */
  public int getAmountDecimalPlaces() {
    return withSession(lib::getAmountDecimalPlaces);
  }

  /** @return the session's decimal places of quantities */
  public int getQuantityDecimalPlaces() {
    return withSession(lib::getQuantityDecimalPlaces);
  }

  /** @return the session's decimal places of percentages */
  public int getPercentageDecimalPlaces() {
    return withSession(lib::getPercentageDecimalPlaces);
  }

  /** @return the driver's version number, 1001 */
  public static int driverVersion() {
    return Session.library().getDriverVersion();
  }

  // ---- Device information queries ----

  /**
   * Reads the printer's three status words (command 0x00). Their bits are the device's.
   *
   * @return the three words, first word first
   */
  public int[] getStatusFlags() {
    int[] flags1 = new int[1];
    int[] flags2 = new int[1];
    int[] flags3 = new int[1];
    run("getStatusFlags", () -> lib.getStatusFlags(flags1, flags2, flags3));
    return new int[] {flags1[0], flags2[0], flags3[0]};
  }

  /** @return the raw reply of the status query (command 0x00) */
  public Reply getStatusFlagsReply() {
    return reply("libGetStatusFlags", lib::libGetStatusFlags);
  }

  /**
   * Reads one item of device information (command 0x02): the second field of the reply.
   *
   * @param infoType the item, 0 to 255
   * @return its text, at most 31 bytes long
   */
  public String getKKTInfo(int infoType) {
    byte[] text = new byte[KKT_INFO_TEXT_SIZE];
    run("getKKTInfo", () -> lib.getKKTInfo(byteField("infoType", infoType), text));
    return decode(text);
  }

  /**
   * @param infoType the item, 0 to 255
   * @return the raw reply of the device information query (command 0x02)
   */
  public Reply getKKTInfoReply(int infoType) {
    return reply("libGetKKTInfo", () -> lib.libGetKKTInfo(byteField("infoType", infoType)));
  }

  /**
   * @param dataType the item, 0 to 255
   * @return the raw reply of the receipt data query (command 0x03)
   */
  public Reply getReceiptData(int dataType) {
    return reply("libGetReceiptData", () -> lib.libGetReceiptData(byteField("dataType", dataType)));
  }

  /** @return the raw reply of the printer status query (command 0x04) */
  public Reply getPrinterStatus() {
    return reply("libGetPrinterStatus", lib::libGetPrinterStatus);
  }

  /**
   * @param infoType the item, 0 to 255
   * @return the raw reply of the service information query (command 0x05)
   */
  public Reply getServiceInfo(int infoType) {
    return reply("libGetServiceInfo", () -> lib.libGetServiceInfo(byteField("infoType", infoType)));
  }

  /**
   * @param infoType the item, 0 to 255
   * @return the raw reply of the extended error information query (command 0x06)
   */
  public Reply getExErrorInfo(int infoType) {
    return reply("libGetExErrorInfo", () -> lib.libGetExErrorInfo(byteField("infoType", infoType)));
  }

  /** @return the raw reply of the device clock query (command 0x13) */
  public Reply getDateTime() {
    return reply("libGetVarekDateTime", lib::libGetVarekDateTime);
  }

  /** @return the cash drawer's status as the device reports it (command 0x81) */
  public int getCashDrawerStatus() {
    int[] status = new int[1];
    run("getCashDrawerStatus", () -> lib.getCashDrawerStatus(status));
    return status[0];
  }

  /** @return the raw reply of the cash drawer query (command 0x81) */
  public Reply getCashDrawerStatusReply() {
    return reply("libGetCashDrawerStatus", lib::libGetCashDrawerStatus);
  }

  // ---- Counters and registers ----

  /**
   * Reads counters or registers (command 0x01). The number and kind of the values depend on the
   * selector: integers come back with scale 0, amounts with the session's amount decimal places.
   *
   * <table>
   * <caption>Values by selector</caption>
   * <tr><th>counterType</th><th>values</th></tr>
   * <tr><td>1, 2</td><td>1 integer</td></tr>
   * <tr><td>3, 5, 13, 14</td><td>16 amounts</td></tr>
   * <tr><td>4, 6</td><td>16 integers</td></tr>
   * <tr><td>7</td><td>6 integers</td></tr>
   * <tr><td>8, 9</td><td>4 amounts</td></tr>
   * <tr><td>10, 11</td><td>6 amounts</td></tr>
   * <tr><td>12</td><td>12 values: integer and amount alternating, integer first</td></tr>
   * </table>
   *
   * @param counterType the selector, 1 to 14
   * @return the values in the order of the reply
   * @throws IllegalArgumentException when counterType is outside 1 to 14
   */
  public BigDecimal[] getCountersAndRegisters(int counterType) {
    CounterShape shape = CounterShape.of(lib, counterType);
    int[] values = new int[COUNTER_VALUES_SIZE];
    int[] places = new int[1];
    run("getCountersAndRegisters", () -> {
      places[0] = lib.getAmountDecimalPlaces();
      return lib.getCountersAndRegisters(counterType, values);
    });
    BigDecimal[] result = new BigDecimal[shape.count];
    for (int i = 0; i < shape.count; ++i) {
      result[i] = BigDecimal.valueOf(values[i], shape.isAmount(i) ? places[0] : 0);
    }
    return result;
  }

  /**
   * @param counterType the selector, 0 to 255, sent unchecked
   * @return the raw reply of the counters query (command 0x01)
   */
  public Reply getCountersAndRegistersReply(int counterType) {
    return reply("libGetCountersAndRegisters",
        () -> lib.libGetCountersAndRegisters(byteField("counterType", counterType)));
  }

  // ---- Fiscal document lifecycle ----

  /**
   * Opens a document (command 0x30). Bit {@link #BATCH_MODE} of the type switches batch mode on.
   * The open itself always waits for the printer's answer.
   *
   * @param documentType the document type, 0 to 255
   * @param byteParam a byte field (0 to 255), e.g. the operator's number
   * @param text a text field, e.g. the operator's name
   * @param value an integer field
   */
  public void openDocument(int documentType, int byteParam, String text, int value) {
    run("libOpenDocument", () -> lib.libOpenDocument(
        toByte("documentType", documentType), toByte("byteParam", byteParam), text(text), value));
  }

  /**
   * Closes the open document (command 0x31) and ends batch mode; the printer registers and prints
   * it. The reply's fields are the printer's to define.
   *
   * <p>When this throws a {@link ProtocolException} with {@link ResultCode#TIMEOUT}, the close
   * was written but its reply was lost: the receipt may or may not have been registered. Do not
   * close again blindly, that prints a second receipt. Reconnect if the line went away
   * ({@link #reconnect}), then compare the printer's document counter
   * ({@code getCountersAndRegisters(2)}, read before the document was opened) with what it
   * reports now: advanced by one and no document open means the receipt was registered; not
   * advanced and the document still open means it was not, and it may be closed again or
   * cancelled.
   *
   * @param byteParam a byte field, 0 to 255
   * @return the close reply
   */
  public Reply closeDocument(int byteParam) {
    return reply("libCloseDocument", () -> lib.libCloseDocument(toByte("byteParam", byteParam)));
  }

  /** Cancels the open document (command 0x32) and ends batch mode. */
  public void cancelDocument() {
    run("libCancelDocument", lib::libCancelDocument);
  }

  /**
   * Postpones the open document (command 0x33) and ends batch mode, whatever the printer answers.
   *
   * @param text a text field
   */
  public void postponeDocument(String text) {
    run("libPostponeDocument", () -> lib.libPostponeDocument(text(text)));
  }

  /** Cuts the paper (command 0x34); in batch mode without waiting for the answer. */
  public void cutDocument() {
    run("libCutDocument", lib::libCutDocument);
  }

  // ---- Positions, discounts and payments ----

  /**
   * Adds a position to the open document (command 0x42).
   *
   * @param text1 the first text field, e.g. the goods' name
   * @param text2 the second text field, e.g. the goods' code
   * @param quantity the quantity, in the session's quantity decimal places
   * @param amount the price, in the session's amount decimal places
   * @param byteParam1 a byte field, 0 to 255
   * @param byteParam2 a byte field, 0 to 255
   * @param byteParam3 a byte field, 0 to 255
   */
  public void addPosition(String text1, String text2, BigDecimal quantity, BigDecimal amount,
      int byteParam1, int byteParam2, int byteParam3) {
    position("libAddPosition", lib::libAddPosition, text1, text2, quantity, amount, byteParam1,
        byteParam2, byteParam3);
  }

  /**
   * Takes a position back (command 0x43); the fields are those of {@link #addPosition}.
   *
   * @param text1 the first text field
   * @param text2 the second text field
   * @param quantity the quantity, in the session's quantity decimal places
   * @param amount the price, in the session's amount decimal places
   * @param byteParam1 a byte field, 0 to 255
   * @param byteParam2 a byte field, 0 to 255
   * @param byteParam3 a byte field, 0 to 255
   */
  public void deletePosition(String text1, String text2, BigDecimal quantity, BigDecimal amount,
      int byteParam1, int byteParam2, int byteParam3) {
    position("libDelPosition", lib::libDelPosition, text1, text2, quantity, amount, byteParam1,
        byteParam2, byteParam3);
  }

  /** Forms the subtotal of the open document (command 0x44). */
  public void subtotal() {
    run("libSubTotal", lib::libSubTotal);
  }

  /**
   * Adds a discount (command 0x45).
   *
   * @param valueKind {@link #PERCENTAGE} (0) for a percentage, any other kind (1 to 255, e.g.
   *     {@link #AMOUNT}) for an amount; sent as the first field
   * @param text a text field
   * @param value the percentage in the session's percentage decimal places, or the amount in its
   *     amount decimal places
   */
  public void addDiscount(int valueKind, String text, BigDecimal value) {
    adjustment("libAddDiscount", lib::libAddDiscount, valueKind, text, value);
  }

  /**
   * Adds a margin (command 0x46); the fields are those of {@link #addDiscount}.
   *
   * @param valueKind {@link #PERCENTAGE} (0) for a percentage, any other kind for an amount
   * @param text a text field
   * @param value the percentage or the amount
   */
  public void addMargin(int valueKind, String text, BigDecimal value) {
    adjustment("libAddMargin", lib::libAddMargin, valueKind, text, value);
  }

  /**
   * Adds a payment (command 0x47).
   *
   * @param byteParam a byte field (0 to 255), e.g. the payment type
   * @param amount the amount paid
   * @param text a text field
   */
  public void addPayment(int byteParam, BigDecimal amount, String text) {
    run("libAddPayment",
        () -> lib.libAddPayment(toByte("byteParam", byteParam), amount(amount), text(text)));
  }

  /**
   * Asks the printer to compare a sum with the document's (command 0x52).
   *
   * @param amount the sum
   */
  public void compareSum(BigDecimal amount) {
    run("libCompareSum", () -> lib.libCompareSum(amount(amount)));
  }

  // ---- Other in-document commands ----

  /**
   * Prints a line of text (command 0x40).
   *
   * @param text the text
   * @param byteParam a byte field, 0 to 255
   */
  public void printString(String text, int byteParam) {
    run("libPrintString", () -> lib.libPrintString(text(text), toByte("byteParam", byteParam)));
  }

  /**
   * Prints a bar code (command 0x41).
   *
   * @param byteParam1 a byte field, 0 to 255
   * @param byteParam2 a byte field, 0 to 255
   * @param byteParam3 a byte field, 0 to 255
   * @param byteParam4 a byte field, 0 to 255
   * @param barcodeText the bar code's content
   */
  public void printBarCode(int byteParam1, int byteParam2, int byteParam3, int byteParam4,
      String barcodeText) {
    run("libPrintBarCode", () -> lib.libPrintBarCode(toByte("byteParam1", byteParam1),
        toByte("byteParam2", byteParam2), toByte("byteParam3", byteParam3),
        toByte("byteParam4", byteParam4), text(barcodeText)));
  }

  /**
   * Registers cash in or out (command 0x48).
   *
   * @param text a text field
   * @param amount the amount
   */
  public void cashInOut(String text, BigDecimal amount) {
    run("libCashInOut", () -> lib.libCashInOut(text(text), amount(amount)));
  }

  /**
   * Prints requisites (command 0x49, the driver's {@code libPrintRequsit}).
   *
   * @param byteParam1 a byte field, 0 to 255
   * @param byteParam2 a byte field, 0 to 255
   * @param text1 the first text
   * @param text2 the second text
   * @param text3 the third text
   * @param text4 the fourth text
   */
  public void printRequisites(int byteParam1, int byteParam2, String text1, String text2,
      String text3, String text4) {
    run("libPrintRequsit", () -> lib.libPrintRequsit(toByte("byteParam1", byteParam1),
        toByte("byteParam2", byteParam2), text(text1), text(text2), text(text3), text(text4)));
  }

  /**
   * Registers a sum to a department (command 0x50); always waits for the answer.
   *
   * @param byteParam1 a byte field, 0 to 255
   * @param byteParam2 a byte field, 0 to 255
   * @param amount the sum
   */
  public void registerSumToDepartment(int byteParam1, int byteParam2, BigDecimal amount) {
    run("libRegisterSumToDepart", () -> lib.libRegisterSumToDepart(
        toByte("byteParam1", byteParam1), toByte("byteParam2", byteParam2), amount(amount)));
  }

  /**
   * Registers a tax sum (command 0x51); always waits for the answer.
   *
   * @param byteParam a byte field, 0 to 255
   * @param amount the sum
   */
  public void registerTaxSum(int byteParam, BigDecimal amount) {
    run("libRegisterTaxSum",
        () -> lib.libRegisterTaxSum(toByte("byteParam", byteParam), amount(amount)));
  }

  /**
   * Opens a copy of an earlier receipt (command 0x53); always waits for the answer and never
   * touches batch mode.
   *
   * @param byteParam1 a byte field, 0 to 255
   * @param byteParam2 a byte field, 0 to 255
   * @param text a text field
   * @param value1 an integer field
   * @param value2 an integer field
   * @param dateTime the date and time fields
   */
  public void openCopyReceipt(int byteParam1, int byteParam2, String text, int value1, int value2,
      LocalDateTime dateTime) {
    run("libOpenCopyReceipt", () -> lib.libOpenCopyReceipt(toByte("byteParam1", byteParam1),
        toByte("byteParam2", byteParam2), text(text), value1, value2, year(dateTime.toLocalDate()),
        dayMonth(dateTime.toLocalDate()), packedTime(dateTime.toLocalTime())));
  }

  /** Sets the cash in the drawer to zero (command 0x54). */
  public void setCashInDrawerToZero() {
    run("libSetToZeroCashInCashDrawer", lib::libSetToZeroCashInCashDrawer);
  }

  // ---- Shift reports, fiscal memory and fiscalization ----

  /**
   * Prints an X report (command 0x20).
   *
   * @param text a text field
   */
  public void printXReport(String text) {
    run("libPrintXReport", () -> lib.libPrintXReport(text(text)));
  }

  /**
   * Prints the Z report and closes the shift (command 0x21).
   *
   * @param text a text field
   * @param option 11 adds the field 11 to the request; any other value adds nothing
   */
  public void printZReport(String text, int option) {
    run("libPrintZReport", () -> lib.libPrintZReport(text(text), option));
  }

  /** Closes the shift without a report (command 0xA0). */
  public void emergencyCloseShift() {
    run("libEmergencyCloseShift", lib::libEmergencyCloseShift);
  }

  /** Prints a copy of the last Z report (command 0xA1). */
  public void printCopyLastZReport() {
    run("libPrintCopyLastZReport", lib::libPrintCopyLastZReport);
  }

  /** Prints a copy of the fiscalization report (command 0xA3). */
  public void printCopyReportFiscalization() {
    run("libPrintCopyReportFiscalization", lib::libPrintCopyReportFiscalization);
  }

  /**
   * Fiscalizes the printer (command 0x60).
   *
   * @param text1 the first text
   * @param text2 the second text
   * @param text3 the third text
   * @param text4 the fourth text
   */
  public void fiscalization(String text1, String text2, String text3, String text4) {
    run("libFiscalization",
        () -> lib.libFiscalization(text(text1), text(text2), text(text3), text(text4)));
  }

  /**
   * Prints the fiscal memory report over a range of shifts (command 0x61).
   *
   * @param reportKind a byte field, 0 to 255
   * @param firstShift the first shift
   * @param lastShift the last shift
   * @param text a text field
   */
  public void printFiscalReportByShifts(int reportKind, int firstShift, int lastShift,
      String text) {
    run("libPrintFiscalReportByShifts", () -> lib.libPrintFiscalReportByShifts(
        byteField("reportKind", reportKind), firstShift, lastShift, text(text)));
  }

  /**
   * Prints the fiscal memory report over a range of dates (command 0x62).
   *
   * @param reportKind a byte field, 0 to 255
   * @param start the first day
   * @param end the last day
   * @param text a text field
   */
  public void printFiscalReportByDate(int reportKind, LocalDate start, LocalDate end,
      String text) {
    run("libPrintFiscalReportByDate", () -> lib.libPrintFiscalReportByDate(
        byteField("reportKind", reportKind), year(start), dayMonth(start), year(end),
        dayMonth(end), text(text)));
  }

  // ---- Electronic control tape ----

  /** Activates the electronic control tape (command 0x70). */
  public void activateECT() {
    run("libActivizationECT", lib::libActivizationECT);
  }

  /** Closes the control tape's archive (command 0x71). */
  public void closeArchiveECT() {
    run("libCloseArchiveECT", lib::libCloseArchiveECT);
  }

  /**
   * Prints the control tape (command 0x72).
   *
   * @param number an integer field, e.g. a shift number
   */
  public void printControlTapeFromECT(int number) {
    run("libPrintControlTapeFromECT", () -> lib.libPrintControlTapeFromECT(number));
  }

  /**
   * Prints a document from the control tape (command 0x73).
   *
   * @param documentNumber the document's number
   */
  public void printDocumentFromECT(int documentNumber) {
    run("libPrintDocumentFromECT", () -> lib.libPrintDocumentFromECT(documentNumber));
  }

  /**
   * Prints a control tape report over a range of shifts (command 0x74).
   *
   * @param reportKind a byte field, 0 to 255
   * @param firstShift the first shift
   * @param lastShift the last shift
   */
  public void printReportFromECTByShifts(int reportKind, int firstShift, int lastShift) {
    run("libPrintReportFromECTByShifts", () -> lib.libPrintReportFromECTByShifts(
        byteField("reportKind", reportKind), firstShift, lastShift));
  }

  /**
   * Prints a control tape report over a range of dates (command 0x75).
   *
   * @param reportKind a byte field, 0 to 255
   * @param start the first day
   * @param end the last day
   */
  public void printReportFromECTByDate(int reportKind, LocalDate start, LocalDate end) {
    run("libPrintReportFromECTByDate", () -> lib.libPrintReportFromECTByDate(
        byteField("reportKind", reportKind), year(start), dayMonth(start), year(end),
        dayMonth(end)));
  }

  /** Prints the control tape's activation report (command 0x76). */
  public void printReportActivationECT() {
    run("libPrintReportActivizationECT", lib::libPrintReportActivizationECT);
  }

  /**
   * Prints the control tape's report of one shift (command 0x77).
   *
   * @param shiftNumber the shift
   */
  public void printReportFromECTByShift(int shiftNumber) {
    run("libPrintReportFromECTByShift", () -> lib.libPrintReportFromECTByShift(shiftNumber));
  }

  /**
   * Reads information from the control tape (command 0x78).
   *
   * @param requestKind the request, 0 to 255
   * @param value1 sent for the request kinds 10 to 13
   * @param value2 sent for the request kind 13
   * @return the raw reply
   */
  public Reply getInfoFromECT(int requestKind, int value1, int value2) {
    return reply("libGetInfoFromECT",
        () -> lib.libGetInfoFromECT(byteField("requestKind", requestKind), value1, value2));
  }

  /** Enables the printer's service channel to the control tape (command 0xA2). */
  public void enableServiceChannelToECT() {
    run("libEnableServiceChannelToECT", lib::libEnableServiceChannelToECT);
  }

  // ---- Service and configuration ----

  /** Sends the start command (command 0x10) with the host's local date and time. */
  public void commandStart() {
    run("commandStart", lib::commandStart);
  }

  /**
   * Sends the start command (command 0x10) with the given date and time.
   *
   * @param dateTime the date and time
   */
  public void commandStart(LocalDateTime dateTime) {
    run("libCommandStart", () -> lib.libCommandStart(year(dateTime.toLocalDate()),
        dayMonth(dateTime.toLocalDate()), packedTime(dateTime.toLocalTime())));
  }

  /**
   * Reads an entry of the printer's settings tables (command 0x11).
   *
   * @param tableNumber the table, 0 to 255
   * @param index the entry
   * @return the raw reply
   */
  public Reply readSettingsTable(int tableNumber, int index) {
    return reply("libReadSettingsTable",
        () -> lib.libReadSettingsTable(byteField("tableNumber", tableNumber), index));
  }

  /**
   * Writes an entry of the printer's settings tables (command 0x12).
   *
   * @param tableNumber the table, 0 to 255
   * @param index the entry
   * @param valueText the value
   */
  public void writeSettingsTable(int tableNumber, int index, String valueText) {
    run("libWriteSettingsTable", () -> lib.libWriteSettingsTable(
        byteField("tableNumber", tableNumber), index, text(valueText)));
  }

  /**
   * Sets the printer's clock (command 0x14).
   *
   * @param dateTime the date and time
   */
  public void setDateTime(LocalDateTime dateTime) {
    run("libSetVarekDateTime", () -> lib.libSetVarekDateTime(year(dateTime.toLocalDate()),
        dayMonth(dateTime.toLocalDate()), packedTime(dateTime.toLocalTime())));
  }

  /**
   * Opens the cash drawer (command 0x80).
   *
   * @param value an integer field
   */
  public void openCashDrawer(int value) {
    run("libOpenCashDrawer", () -> lib.libOpenCashDrawer(value));
  }

  /**
   * Sounds the beeper (command 0x82).
   *
   * @param value an integer field
   */
  public void beep(int value) {
    run("libBeep", () -> lib.libBeep(value));
  }

  /**
   * Sends an authorization (command 0x90).
   *
   * @param dateTime the date and time fields
   * @param text a text field
   */
  public void authorization(LocalDateTime dateTime, String text) {
    run("libAuthorization", () -> lib.libAuthorization(year(dateTime.toLocalDate()),
        dayMonth(dateTime.toLocalDate()), packedTime(dateTime.toLocalTime()), text(text)));
  }

  /**
   * Reads a block of the printer's memory (command 0x91); always waits for the answer.
   *
   * @param memoryKind the memory, 0 to 255
   * @param address the address
   * @param length the number of bytes
   * @return the raw reply
   */
  public Reply readMemoryBlock(int memoryKind, int address, int length) {
    return reply("libReadMemoryBlock",
        () -> lib.libReadMemoryBlock(byteField("memoryKind", memoryKind), address, length));
  }

  /**
   * Sends a speed setting to the printer (command 0x93). The driver's own port keeps the speed it
   * was opened with.
   *
   * @param speed a byte field, 0 to 255
   */
  public void setSpeed(int speed) {
    run("libSetSpeed", () -> lib.libSetSpeed(byteField("speed", speed)));
  }

  /** Prints the service data (command 0x94). */
  public void printServiceData() {
    run("libPrintServiceData", lib::libPrintServiceData);
  }

  /** Sends the bare command 0x9A. */
  public void command0x9A() {
    run("command0x9A", lib::command0x9A);
  }

  /** Sends the bare command 0x9B. */
  public void command0x9B() {
    run("command0x9B", lib::command0x9B);
  }

  /** Feeds the paper by one line: writes the single byte LF, reads nothing. */
  public void scrollPaper() {
    run("scrollPaper", lib::scrollPaper);
  }

  // ---- Graphics upload ----

  /**
   * Loads the logo (command 0x15, a block transfer of all of {@code data}).
   *
   * @param data the logo's bytes as the device takes them
   */
  public void loadLogo(byte[] data) {
    byte[] copy = data.clone();
    run("libLoadLogo", () -> lib.libLoadLogo(copy.length, copy));
  }

  /** Deletes the logo (command 0x16). */
  public void deleteLogo() {
    run("libDeleteLogo", lib::libDeleteLogo);
  }

  /**
   * Loads the receipt design (command 0x17, a block transfer of all of {@code data}).
   *
   * @param data the design's bytes as the device takes them
   */
  public void loadReceiptDesign(byte[] data) {
    byte[] copy = data.clone();
    run("libLoadReceiptDesign", () -> lib.libLoadReceiptDesign(copy.length, copy));
  }

  /**
   * Stores a picture in the printer (command 0x18, a block transfer of the picture's bits).
   *
   * @param width the width in dots
   * @param height the height in dots
   * @param value3 an integer field, e.g. the picture's number
   * @param text a text field, e.g. its name
   * @param value5 an integer field
   * @param data exactly width &times; height / 8 bytes (the division truncates)
   * @throws IllegalArgumentException when data does not hold that many bytes
   */
  public void loadPicture(int width, int height, int value3, String text, int value5,
      byte[] data) {
    byte[] copy = pictureData(width, height, data);
    run("libLoadPicture",
        () -> lib.libLoadPicture(width, height, value3, text(text), value5, copy));
  }

  /**
   * Prints a picture in the open document (command 0x55, a block transfer of its bits).
   *
   * @param width the width in dots
   * @param height the height in dots
   * @param value3 an integer field
   * @param data exactly width &times; height / 8 bytes (the division truncates)
   * @throws IllegalArgumentException when data does not hold that many bytes
   */
  public void printPictureInDocument(int width, int height, int value3, byte[] data) {
    byte[] copy = pictureData(width, height, data);
    run("libPrintPictureInDocument",
        () -> lib.libPrintPictureInDocument(width, height, value3, copy));
  }

  /**
   * Prints a picture the printer holds (command 0x56).
   *
   * @param value1 an integer field, e.g. the picture's number
   * @param value2 an integer field
   */
  public void printPreloadedPicture(int value1, int value2) {
    run("libPrintPreloadedPicture", () -> lib.libPrintPreloadedPicture(value1, value2));
  }

  // ---- Logo export ----

  /**
   * Reads the printer's logo and writes it to {@code file} as a 1-bit bitmap 576 dots wide. The
   * file is replaced only when complete; on any failure an existing file stays as it was.
   *
   * @param file the bitmap file
   */
  public void saveLogo(Path file) {
    String path = file.toString();
    run("saveLogoToFile", () -> lib.saveLogoToFile(path));
  }

  /**
   * {@link #saveLogo(Path)} that reports its progress after each row read.
   *
   * @param file the bitmap file
   * @param progress told the rows read so far
   */
  public void saveLogo(Path file, LogoProgress progress) {
    Objects.requireNonNull(progress, "progress");
    String path = file.toString();
    ProgressRelay relay = new ProgressRelay(progress);
    try {
      run("saveLogoToFileWithProgress",
          () -> lib.saveLogoToFileWithProgress(path, relay, null));
    } finally {
      // The library holds the callback only weakly; it must live until the export has ended.
      Reference.reachabilityFence(relay);
    }
    relay.rethrow();
  }

  // ---- Helpers ----

  /** libAddPosition and libDelPosition: one request shape, two command codes. */
  private interface PositionFunction {
    int call(byte[] text1, byte[] text2, int quantity, int amount, byte byteParam1,
        byte byteParam2, byte byteParam3);
  }

  /** libAddDiscount and libAddMargin: one request shape, two command codes. */
  private interface AdjustmentFunction {
    int call(byte valueKind, byte[] text, int amountOrPercent);
  }

  private void position(String operation, PositionFunction function, String text1, String text2,
      BigDecimal quantity, BigDecimal amount, int byteParam1, int byteParam2, int byteParam3) {
    run(operation, () -> function.call(text(text1), text(text2), quantity(quantity),
        amount(amount), toByte("byteParam1", byteParam1), toByte("byteParam2", byteParam2),
        toByte("byteParam3", byteParam3)));
  }

  /** The value kind chooses the scale: 0 a percentage, any other kind an amount. */
  private void adjustment(String operation, AdjustmentFunction function, int valueKind,
      String text, BigDecimal value) {
    run(operation, () -> function.call(toByte("valueKind", valueKind), text(text),
        valueKind == PERCENTAGE
            ? scaled("percentage", value, lib.getPercentageDecimalPlaces())
            : amount(value)));
  }

  /** Passes the rows to the caller's progress and keeps the first exception it throws. */
  private static final class ProgressRelay implements VarekLibrary.ProgressCallback {
    private final LogoProgress progress;
    private RuntimeException failure;
    private Error error;

    ProgressRelay(LogoProgress progress) {
      this.progress = progress;
    }

    @Override
    public void invoke(int rowsDone, int rowsTotal, com.sun.jna.Pointer context) {
      if (failure != null || error != null) return;
      try {
        progress.rowsRead(rowsDone, rowsTotal);
      } catch (RuntimeException e) {
        failure = e;
      } catch (Error e) {
        error = e;
      }
    }

    void rethrow() {
      if (error != null) throw error;
      if (failure != null) throw failure;
    }
  }

  /** How many values a counters selector yields and which are amounts: the library's table. */
  private static final class CounterShape {
    final int count;
    private final int[] kinds;

    private CounterShape(int count, int[] kinds) {
      this.count = count;
      this.kinds = kinds;
    }

    static CounterShape of(VarekLibrary lib, int counterType) {
      int[] count = new int[1];
      int[] kinds = new int[COUNTER_VALUES_SIZE];
      if (lib.getCounterLayout(counterType, count, kinds) != ResultCode.OK) {
        throw new IllegalArgumentException("counterType must be 1 to 14, not " + counterType);
      }
      return new CounterShape(count[0], kinds);
    }

    boolean isAmount(int index) {
      return kinds[index] == VarekLibrary.VALUE_AMOUNT;
    }
  }

  private void connect() {
    int result = lib.openPort(portName, baudRate);
    if (result != ResultCode.OK) throw VarekException.of("openPort", result);
  }

  private <T> T withSession(Supplier<T> call) {
    synchronized (Session.LOCK) {
      if (closed) throw new IllegalStateException("the printer was closed");
      return call.get();
    }
  }

  private void run(String operation, IntSupplier call) {
    int result = withSession(call::getAsInt);
    if (result != ResultCode.OK) throw VarekException.of(operation, result);
  }

  private Reply reply(String operation, Supplier<VarekLibrary.ReplyRecord> call) {
    VarekLibrary.ReplyRecord record = withSession(call);
    if (record.result != ResultCode.OK) throw VarekException.of(operation, record.result);
    int length = Math.max(0, Math.min(record.length, record.raw.length));
    return new Reply(Arrays.copyOf(record.raw, length), charset);
  }

  /** A printer text: its bytes in the printer's character set, ended by a zero byte. */
  private byte[] text(String text) {
    if (text == null) return new byte[1];
    CharsetEncoder encoder = charset.newEncoder()
        .onMalformedInput(CodingErrorAction.REPORT)
        .onUnmappableCharacter(CodingErrorAction.REPORT);
    ByteBuffer encoded;
    try {
      encoded = encoder.encode(CharBuffer.wrap(text));
    } catch (CharacterCodingException e) {
      throw new IllegalArgumentException(
          "the text \"" + text + "\" has a character that " + charset.name() + " lacks", e);
    }
    byte[] bytes = new byte[encoded.remaining() + 1];
    encoded.get(bytes, 0, bytes.length - 1);
    for (int i = 0; i < bytes.length - 1; ++i) {
      if (bytes[i] == 0) {
        throw new IllegalArgumentException(
            "the text \"" + text + "\" holds a zero byte in " + charset.name());
      }
    }
    return bytes;
  }

  /** A zero-terminated text from a reply, decoded with the printer's character set. */
  private String decode(byte[] bytes) {
    int length = 0;
    while (length < bytes.length && bytes[length] != 0) ++length;
    return new String(bytes, 0, length, charset);
  }

  private static byte toByte(String name, int value) {
    return (byte) byteField(name, value);
  }

  private static int byteField(String name, int value) {
    if (value < 0 || value > 255) {
      throw new IllegalArgumentException(name + " must be 0 to 255, not " + value);
    }
    return value;
  }

  private static void checkPlaces(int places) {
    if (places < 0 || places > MAX_DECIMAL_PLACES) {
      throw new IllegalArgumentException("decimal places must be 0 to 9, not " + places);
    }
  }

  private int amount(BigDecimal value) {
    return scaled("amount", value, lib.getAmountDecimalPlaces());
  }

  private int quantity(BigDecimal value) {
    return scaled("quantity", value, lib.getQuantityDecimalPlaces());
  }

  /** The value as the driver takes it: an integer counting units of 10 to the minus places. */
  private static int scaled(String what, BigDecimal value, int places) {
    Objects.requireNonNull(value, what);
    if (places < 0 || places > MAX_DECIMAL_PLACES) {
      throw new IllegalStateException(
          "the session's " + what + " decimal places are " + places + ", not 0 to 9");
    }
    try {
      return value.movePointRight(places).setScale(0, RoundingMode.UNNECESSARY).intValueExact();
    } catch (ArithmeticException e) {
      throw new IllegalArgumentException("the " + what + " " + value.toPlainString()
          + " cannot be sent exactly with " + places + " decimal places in 32 bits", e);
    }
  }

  /** The year as the date fields take it: two digits, so 2000 to 2099 only. */
  private static int year(LocalDate date) {
    int year = date.getYear();
    if (year < 2000 || year > 2099) {
      throw new IllegalArgumentException("the printer takes the years 2000 to 2099, not " + year);
    }
    return year - 2000;
  }

  /** The day in bits 8 to 15, the month in bits 0 to 7. */
  private static int dayMonth(LocalDate date) {
    return date.getDayOfMonth() << 8 | date.getMonthValue();
  }

  /** The hour in bits 0 to 7, the minute in bits 8 to 15, the second in bits 16 to 23. */
  private static int packedTime(LocalTime time) {
    return time.getHour() | time.getMinute() << 8 | time.getSecond() << 16;
  }

  private static byte[] pictureData(int width, int height, byte[] data) {
    long bytes = (long) width * height / 8;
    if (width < 0 || height < 0 || bytes > Integer.MAX_VALUE) {
      throw new IllegalArgumentException("no picture is " + width + " by " + height + " dots");
    }
    if (data.length != bytes) {
      throw new IllegalArgumentException("a picture of " + width + " by " + height
          + " dots takes " + bytes + " bytes, not " + data.length);
    }
    return data.clone();
  }
}
