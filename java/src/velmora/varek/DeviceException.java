// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

/**
 * The printer refused the command with its own error code, 1 to 255 ({@link #code()}). What a
 * code means is the device's; the command was received and not carried out. The driver never
 * asks the printer anything by itself: {@link Printer#getExErrorInfo(int)} asks it for its own
 * account of the refusal.
 */
public class DeviceException extends VarekException {
  private static final long serialVersionUID = 1L;

  DeviceException(String operation, int code) {
    super(operation, code);
  }
}
