// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek.tests;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import velmora.varek.Printer;
import velmora.varek.VarekException;

/**
 * Tests of the Printer API (JNA over the C functions). They run in a JVM of their own without
 * -Xcheck:jni, whose checks flag JNA's own dispatch library. Every test starts on a freshly
 * opened printer with no document open and the device giving its default answers.
 */
@Tag("jna")
abstract class PrinterApiTestBase {
  Printer printer;

  @BeforeEach
  void openPrinter() {
    printer = Printer.open(VirtualDevice.portPath(), 115200);
    VirtualDevice.resetDevice();
    try {
      printer.cancelDocument();
    } catch (VarekException refusedWithNoDocumentOpen) {
      // no matter
    }
    VirtualDevice.clearTranscript();
  }

  @AfterEach
  void closePrinter() {
    printer.close();
  }
}
