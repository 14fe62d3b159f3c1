// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static velmora.varek.tests.Frames.assertReceived;
import static velmora.varek.tests.Frames.request;

import java.math.BigDecimal;
import org.junit.jupiter.api.Test;
import velmora.varek.Printer;
import velmora.varek.ResultCode;
import velmora.varek.VarekNativeCallsClass;
import velmora.varek.VarekResult;

/** The Printer API, the ten native methods and C callers drive the one session of the driver. */
class PrinterSharedSessionTest extends PrinterApiTestBase {
  @Test
  void settingsMadeOneWayHoldForTheOthers() {
    VirtualDevice.setPayload(0x47, new String[0]);
    printer.setAmountDecimalPlaces(3);
    assertEquals(3, VirtualDevice.cGetAmountDecimalPlaces());
    assertEquals(0, VarekNativeCallsClass.libAddPayment(1, 1234, "Native"));

    VirtualDevice.cSetAmountDecimalPlaces(1);
    printer.addPayment(1, new BigDecimal("1.5"), "Printer");
    // The native openPort resets the session's decimal places for every caller.
    assertEquals(0, VarekNativeCallsClass.openPort(VirtualDevice.portPath(), 115200));
    assertEquals(2, printer.getAmountDecimalPlaces());
    assertReceived(request(0x47, "1", "1.234", "Native"), request(0x47, "1", "1.5", "Printer"));
  }

  @Test
  void aSaleBegunByTheNativesIsClosedByThePrinter() {
    VirtualDevice.setStatusFlags(4, 5, 6);
    VarekResult flags = new VarekResult();
    assertEquals(0, VarekNativeCallsClass.getStatusFlags(flags));
    assertArrayEquals(new int[] {flags.intParam01, flags.intParam02, flags.intParam03},
        printer.getStatusFlags());

    assertEquals(0, VarekNativeCallsClass.libOpenDocument(1, 1, "Anna", 0));
    assertEquals(0, VarekNativeCallsClass.libAddPosition("Tea", "", 1000, 250, 1, 0, 0));
    assertEquals(0, VarekNativeCallsClass.libAddPayment(0, 250, "Cash"));
    assertEquals("2.50", printer.closeDocument(0).field(1));
  }

  @Test
  void closingThePrinterReleasesThePortForTheNativesToo() {
    printer.close();
    assertEquals(ResultCode.NO_PORT, VarekNativeCallsClass.libSubTotal());
    assertEquals(0, VarekNativeCallsClass.openPort(VirtualDevice.portPath(), 115200));
    VarekResult flags = new VarekResult();
    assertEquals(0, VarekNativeCallsClass.getStatusFlags(flags));
  }
}
