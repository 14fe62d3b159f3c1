// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

/**
 * The Varek fiscal printer driver for Java: ten native methods of libVarekLib, enough to drive a
 * sale. Every method returns the driver's result code: 0 on success, 1 to 255 the device's own
 * error code, 1001 and up the driver's codes (see VarekLib.h).
 *
 * <p>Java and C callers of one process share the driver's single session (its port, decimal
 * places and batch mode). The driver has no locks: call it from one thread at a time.
 *
 * <p>A {@code long} amount, quantity or speed is passed on as its low 32 bits; an {@code int}
 * byte parameter as its low 8 bits. Amounts and quantities are fixed-point integers scaled by the
 * session's decimal places (after {@link #openPort}: amounts 2, quantities 3).
 *
 * <p>The library is loaded from the path in the system property {@code varek.library} when it is
 * set, otherwise from {@code java.library.path}: {@code libVarekLib.so}, or else the run-time
 * name {@code libVarekLib.so.1} of an installed system.
 */
public final class VarekNativeCallsClass {
  static {
    LibraryLocation.loadNatives();
  }

  private VarekNativeCallsClass() {}

  /**
   * Opens and configures the serial port (8N1) and resets the session's settings.
   *
   * @param portName the serial device
   * @param baudRate the line speed; its low 32 bits are used
   * @return the result code
   */
  public static native int openPort(String portName, long baudRate);

  /**
   * Returns 0; the port stays held by the session.
   *
   * @return 0
   */
  public static native int closePort();

  /**
   * Sends the start command with the host's date and time.
   *
   * @return the result code
   */
  public static native int commandStart();

  /**
   * Opens a fiscal document. Bit 0x10 of {@code documentType} switches batch mode on. The text is
   * sent in the printer's code page (CP866): characters it lacks are printed as '?'.
   *
   * @param documentType the document type; its low 8 bits are sent
   * @param byteParam a byte field; its low 8 bits are sent
   * @param text a text field
   * @param value an integer field; its low 32 bits are sent
   * @return the result code
   */
  public static native int libOpenDocument(int documentType, int byteParam, String text, long value);

  /**
   * Switches batch mode off and cancels the open document.
   *
   * @return the result code
   */
  public static native int libCancelDocument();

  /**
   * Adds a sale position; the texts are sent as the JVM's modified UTF-8, unconverted.
   *
   * @param text1 the first text field
   * @param text2 the second text field
   * @param quantity the quantity scaled by the quantity decimal places; low 32 bits
   * @param amount the amount scaled by the amount decimal places; low 32 bits
   * @param byteParam1 a byte field; its low 8 bits are sent
   * @param byteParam2 a byte field; its low 8 bits are sent
   * @param byteParam3 a byte field; its low 8 bits are sent
   * @return the result code
   */
  public static native int libAddPosition(String text1, String text2, long quantity, long amount,
      int byteParam1, int byteParam2, int byteParam3);

  /**
   * Forms the subtotal of the open document.
   *
   * @return the result code
   */
  public static native int libSubTotal();

  /**
   * Adds a payment; the text is sent unconverted.
   *
   * @param byteParam a byte field; its low 8 bits are sent
   * @param amount the amount scaled by the amount decimal places; low 32 bits
   * @param text a text field
   * @return the result code
   */
  public static native int libAddPayment(int byteParam, long amount, String text);

  /**
   * Reads the three status flags into the int fields "intParam01" to "intParam03" of
   * {@code resultObject} (any object whose class declares them, e.g. {@link VarekResult}). The
   * fields are written only when the result is 0. A class lacking one of the fields raises
   * NoSuchFieldError before anything is sent.
   *
   * @param resultObject receives the values
   * @return the result code
   */
  public static native int getStatusFlags(Object resultObject);

  /**
   * Reads the counters or registers chosen by {@code counterType} (1 to 14; any other value
   * returns 1011 and sends nothing) into the first N of the sixteen int fields "intParam01" to
   * "intParam16" of {@code resultObject}; the other fields keep their values. The fields are
   * written only when the result is 0. A class lacking one of the sixteen fields raises
   * NoSuchFieldError before anything is sent.
   *
   * @param counterType the selector, 1 to 14
   * @param resultObject receives the values
   * @return the result code
   */
  public static native int libGetCountersAndRegisters(int counterType, Object resultObject);
}
