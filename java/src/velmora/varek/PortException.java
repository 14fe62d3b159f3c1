// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

/**
 * No port is open (2000), or opening or configuring it failed (2001 to 2003). Nothing reached
 * the printer.
 */
public class PortException extends VarekException {
  private static final long serialVersionUID = 1L;

  PortException(String operation, int code) {
    super(operation, code);
  }
}
