// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static velmora.varek.tests.Frames.assertReceived;
import static velmora.varek.tests.Frames.request;

import java.math.BigDecimal;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import velmora.varek.Printer;
import velmora.varek.VarekLibrary;

/** Amounts, quantities and percentages as BigDecimal: exact or refused, never rounded. */
class PrinterDecimalsTest extends PrinterApiTestBase {
  @ParameterizedTest(name = "{1} with {0} places: {2}")
  @CsvSource({
    "2, 1.45, 1.45",
    "2, 1.5, 1.50",
    "2, 0.05, 0.05",
    "2, 1.450, 1.45",
    "2, -1.50, -1.50",
    "2, 21474836.47, 21474836.47",
    "0, 150, 150.0",
    "4, 1E+2, 100.0000",
    "9, 2.147483647, 2.147483647",
    "2, 1.005, REFUSED",
    "2, 21474836.48, REFUSED",
    "2, -21474836.49, REFUSED",
    "0, 1.5, REFUSED",
    "9, 2.147483648, REFUSED",
  })
  void anAmountIsSentExactlyOrRefused(int places, String amount, String sent) {
    VirtualDevice.setPayload(0x47, new String[0]);
    printer.setAmountDecimalPlaces(places);
    if (sent.equals("REFUSED")) {
      IllegalArgumentException refused = assertThrows(IllegalArgumentException.class,
          () -> printer.addPayment(1, new BigDecimal(amount), "Card"));
      assertEquals("the amount " + new BigDecimal(amount).toPlainString()
          + " cannot be sent exactly with " + places + " decimal places in 32 bits",
          refused.getMessage());
      assertEquals(0, VirtualDevice.requestCount(), "nothing is sent");
    } else {
      printer.addPayment(1, new BigDecimal(amount), "Card");
      assertReceived(request(0x47, "1", sent, "Card"));
    }
  }

  @Test
  void quantitiesAndPercentagesFollowTheirOwnPlaces() {
    VirtualDevice.setPayload(0x42, new String[0]);
    VirtualDevice.setPayload(0x45, new String[0]);
    VirtualDevice.setPayload(0x46, new String[0]);
    printer.addPosition("A", "", new BigDecimal("0.25"), new BigDecimal("9.9"), 1, 0, 0);
    printer.addDiscount(Printer.PERCENTAGE, "P", new BigDecimal("12.5"));
    printer.addMargin(Printer.AMOUNT, "M", new BigDecimal("12.5"));
    assertThrows(IllegalArgumentException.class, () -> printer.addPosition("A", "",
        new BigDecimal("0.0005"), BigDecimal.ONE, 1, 0, 0));
    assertThrows(IllegalArgumentException.class,
        () -> printer.addDiscount(Printer.PERCENTAGE, "P", new BigDecimal("0.0001")));
    assertReceived(request(0x42, "A", "", "0.250", "9.90", "1", "0", "0"),
        request(0x45, "0", "P", "12.500"), request(0x46, "1", "M", "12.50"));
  }

  @Test
  void countersComeBackAsIntegersAndAmountsOfTheSessionsScale() {
    List<String> amounts = new ArrayList<>(List.of("3"));
    for (int i = 1; i <= 16; ++i) amounts.add(i + ".5");
    VirtualDevice.setPayload(0x01, amounts.toArray(new String[0]));
    printer.setAmountDecimalPlaces(3);
    BigDecimal[] values = printer.getCountersAndRegisters(3);
    assertEquals(16, values.length);
    assertEquals(new BigDecimal("1.500"), values[0]);
    assertEquals(new BigDecimal("16.500"), values[15]);

    VirtualDevice.setPayload(0x01, new String[] {"12", "Registers", "1", "1.5", "2", "2.5", "3",
        "3.5", "4", "4.5", "5", "5.5", "6", "6.5"});
    printer.setAmountDecimalPlaces(2);
    BigDecimal[] table = printer.getCountersAndRegisters(12);
    assertArrayEquals(new BigDecimal[] {new BigDecimal("1"), new BigDecimal("1.50"),
        new BigDecimal("2"), new BigDecimal("2.50"), new BigDecimal("3"), new BigDecimal("3.50"),
        new BigDecimal("4"), new BigDecimal("4.50"), new BigDecimal("5"), new BigDecimal("5.50"),
        new BigDecimal("6"), new BigDecimal("6.50")}, table);
  }

  @Test
  void countersFollowTheLibrarysLayoutForEverySelector() {
    // Printer keeps no table of its own: for each selector it yields as many values as the
    // library's getCounterLayout names, amounts with the session's places, integers with none.
    VarekLibrary lib = VarekLibrary.load();
    printer.setAmountDecimalPlaces(2);
    for (int selector = 1; selector <= 14; ++selector) {
      int[] count = new int[1];
      int[] kinds = new int[16];
      assertEquals(0, lib.getCounterLayout(selector, count, kinds));
      List<String> payload = new ArrayList<>(List.of(Integer.toString(selector)));
      if (selector == 12) payload.add("Registers");
      List<BigDecimal> expected = new ArrayList<>();
      for (int i = 0; i < count[0]; ++i) {
        boolean amount = kinds[i] == VarekLibrary.VALUE_AMOUNT;
        payload.add(amount ? (i + 1) + ".25" : Integer.toString(i + 1));
        expected.add(amount ? new BigDecimal((i + 1) + ".25") : BigDecimal.valueOf(i + 1));
      }
      VirtualDevice.setPayload(0x01, payload.toArray(new String[0]));
      assertArrayEquals(expected.toArray(new BigDecimal[0]),
          printer.getCountersAndRegisters(selector), "selector " + selector);
    }
    assertThrows(IllegalArgumentException.class, () -> printer.getCountersAndRegisters(15));
  }
}
