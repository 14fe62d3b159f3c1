// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

/**
 * The driver's result codes, as {@code VarekLib.h} names them: 0 success, 1 to 255 the device's
 * own error codes passed on unchanged, 1001 and up the driver's own codes. The texts come from the
 * library ({@code getResultText}).
 */
public final class ResultCode {
  /** Success. */
  public static final int OK = 0;
  /** The lowest device error code. */
  public static final int DEVICE_ERROR_MIN = 1;
  /** The highest device error code. */
  public static final int DEVICE_ERROR_MAX = 255;
  /** The reply does not begin with STX. */
  public static final int NO_STX = 1001;
  /** The reply's packet id differs from the request's. */
  public static final int PACKET_ID = 1002;
  /** The reply's first command character differs from the request's. */
  public static final int COMMAND_CHAR1 = 1003;
  /** The reply's second command character differs from the request's. */
  public static final int COMMAND_CHAR2 = 1004;
  /** The third-last byte of the reply is not ETX. */
  public static final int NO_ETX = 1005;
  /** The reply's checksum is wrong or not hexadecimal. */
  public static final int CHECKSUM = 1006;
  /** The port did not take the whole request within the limit. */
  public static final int WRITE = 1007;
  /** The reply is shorter than 9 bytes. */
  public static final int SHORT_REPLY = 1008;
  /** No complete reply within 10 seconds, or the line hung up. */
  public static final int TIMEOUT = 1009;
  /** The reply's payload does not hold the expected fields. */
  public static final int FIELD_COUNT = 1010;
  /** Counter or register type outside 1 to 14. */
  public static final int COUNTER_TYPE = 1011;
  /** The request does not fit the 4096-byte frame; nothing was sent. */
  public static final int FRAME_TOO_LONG = 1012;
  /** The reply does not end within 4096 bytes. */
  public static final int REPLY_TOO_LONG = 1013;
  /** The device's error code is not two hexadecimal digits. */
  public static final int ERROR_CODE = 1014;
  /** A parsed query in batch mode: the request was sent, no reply was read. */
  public static final int BATCH_NO_REPLY = 1015;
  /** A file could not be created or opened. */
  public static final int FILE_OPEN = 1100;
  /** The logo export could not allocate its picture buffer. */
  public static final int NO_MEMORY = 1101;
  /** The bitmap file was not written in full. */
  public static final int FILE_WRITE = 1102;
  /** No port is open. */
  public static final int NO_PORT = 2000;
  /** Opening the port failed. */
  public static final int PORT_OPEN = 2001;
  /** Reading the port configuration failed. */
  public static final int PORT_GET_CONFIG = 2002;
  /** Applying the port configuration failed. */
  public static final int PORT_SET_CONFIG = 2003;

  private ResultCode() {}

  /**
   * The library's constant English text for a code: "device error N" for 1 to 255, "unknown
   * result code" for a code the library never returns.
   *
   * @param code any result code
   * @return its text
   */
  public static String text(int code) {
    return Session.library().getResultText(code);
  }
}
