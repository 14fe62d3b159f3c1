// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static velmora.varek.tests.Frames.assertReceived;
import static velmora.varek.tests.Frames.request;
import static velmora.varek.tests.Frames.requestBytes;
import static velmora.varek.tests.Frames.text;

import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import velmora.varek.Printer;

/** Every text goes out in the printer's character set, and one it cannot carry is refused. */
class PrinterTextTest extends PrinterApiTestBase {
  private static final Charset CP866 = Charset.forName("IBM866");

  @Test
  void textsAreSentInThePrintersCodePageByDefault() {
    VirtualDevice.setPayload(0x42, new String[0]);
    VirtualDevice.setPayload(0x40, new String[0]);
    printer.addPosition("Хлеб", "№5", java.math.BigDecimal.ONE, java.math.BigDecimal.TEN, 1, 0, 0);
    printer.printString("Ёлка ok", 0);
    assertReceived(
        requestBytes(0x42, "Хлеб".getBytes(CP866), "№5".getBytes(CP866), text("1.000"),
            text("10.00"), text("1"), text("0"), text("0")),
        requestBytes(0x40, "Ёлка ok".getBytes(CP866), text("0")));
    assertEquals((byte) 0xF0, "Ё".getBytes(CP866)[0], "one byte per character, CP866's");
  }

  @ParameterizedTest(name = "\"{0}\" is refused")
  @ValueSource(strings = {"Price €5", "Smile \uD83D\uDE00", "Cut\u0000here", "lone \uD800"})
  void aTextTheCodePageCannotCarryIsRefusedAndNothingIsSent(String refused) {
    VirtualDevice.setPayload(0x40, new String[0]);
    IllegalArgumentException error = assertThrows(IllegalArgumentException.class,
        () -> printer.printString(refused, 0));
    assertEquals(0, VirtualDevice.requestCount(), error.getMessage());
  }

  @Test
  void aNullTextIsAnEmptyField() {
    VirtualDevice.setPayload(0x33, new String[0]);
    printer.postponeDocument(null);
    assertReceived(request(0x33, ""));
  }

  @Test
  void anotherCharsetGivenToThePrinterServesBothWays() {
    try (Printer latin = Printer.open(VirtualDevice.portPath(), 115200, StandardCharsets.ISO_8859_1)) {
      VirtualDevice.setPayload(0x40, new String[0]);
      latin.printString("Café", 0);
      assertReceived(requestBytes(0x40, new byte[] {'C', 'a', 'f', (byte) 0xE9}, text("0")));
      assertThrows(IllegalArgumentException.class, () -> latin.printString("Хлеб", 0));
    }
    try (Printer utf8 = Printer.open(VirtualDevice.portPath(), 115200, StandardCharsets.UTF_8)) {
      // The test device sends its payload texts as UTF-8.
      VirtualDevice.setPayload(0x02, new String[] {"0", "Варек-01"});
      assertEquals("Варек-01", utf8.getKKTInfo(0));
      assertEquals("Варек-01", utf8.getKKTInfoReply(0).field(1));
    }
  }

  @Test
  void aTextStoredOnThePrinterReadsBackInTheSameCodePage() {
    printer.writeSettingsTable(7, 3, "Магазин №1");
    assertEquals("Магазин №1", printer.readSettingsTable(7, 3).field(2));
  }
}
