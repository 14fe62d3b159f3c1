// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

/**
 * A driver operation ended with a result code other than 0. The code and its text are those of
 * the C function that ran ({@link ResultCode}); the message names the function too, for example
 * "libAddPayment: device error 58 (0x3A)" (a device's own codes in hexadecimal as well, as its
 * manual lists them) or "libSubTotal: no complete reply within 10 seconds (code 1009)".
 *
 * <p>The subclasses tell the three kinds apart that a caller handles differently:
 * {@link DeviceException} (the printer refused the command), {@link ProtocolException} (the reply
 * was missing or malformed, or the request could not be built) and {@link PortException} (no port,
 * or the port could not be opened or configured). The file and memory errors of the logo export
 * are thrown as this class itself.
 */
public class VarekException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /** The result code. */
  private final int code;
  /** The C function that returned it. */
  private final String operation;

  /**
   * @param operation the C function that returned the code
   * @param code the result code
   */
  protected VarekException(String operation, int code) {
    super(operation + ": " + ResultCode.text(code) + " (" + shownCode(code) + ")");
    this.operation = operation;
    this.code = code;
  }

  private static String shownCode(int code) {
    if (code >= ResultCode.DEVICE_ERROR_MIN && code <= ResultCode.DEVICE_ERROR_MAX) {
      return String.format("0x%02X", code);
    }
    return "code " + code;
  }

  /**
   * The exception for a result code: a {@link DeviceException} for 1 to 255, a
   * {@link ProtocolException} for 1001 to 1099, a {@link PortException} for 2000 and up, a
   * {@code VarekException} otherwise.
   *
   * @param operation the C function that returned the code
   * @param code a result code other than 0
   * @return the exception to throw
   */
  public static VarekException of(String operation, int code) {
    if (code >= ResultCode.DEVICE_ERROR_MIN && code <= ResultCode.DEVICE_ERROR_MAX) {
      return new DeviceException(operation, code);
    }
    if (code >= ResultCode.NO_STX && code < ResultCode.FILE_OPEN) {
      return new ProtocolException(operation, code);
    }
    if (code >= ResultCode.NO_PORT) return new PortException(operation, code);
    return new VarekException(operation, code);
  }

  /** @return the result code */
  public int code() {
    return code;
  }

  /** @return the constant English text of the code, as {@link ResultCode#text} gives it */
  public String text() {
    return ResultCode.text(code);
  }

  /** @return the name of the C function that returned the code, e.g. "libCloseDocument" */
  public String operation() {
    return operation;
  }
}
