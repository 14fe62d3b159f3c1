// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

/**
 * The exchange with the printer failed: no complete reply in time ({@link ResultCode#TIMEOUT}),
 * a malformed reply, a request too long for the frame, a reply with other fields than expected.
 *
 * <p>After a {@link ResultCode#TIMEOUT} the printer may well have carried the command out: the
 * reply was lost, not necessarily the command. Never send a fiscal command again blindly; see
 * {@link Printer#closeDocument} for how to find out whether a receipt was registered.
 */
public class ProtocolException extends VarekException {
  private static final long serialVersionUID = 1L;

  ProtocolException(String operation, int code) {
    super(operation, code);
  }

  /** @return true when no complete reply arrived within the reply limit (code 1009) */
  public boolean isTimeout() {
    return code() == ResultCode.TIMEOUT;
  }
}
