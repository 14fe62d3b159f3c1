// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.math.BigDecimal;
import java.util.List;
import org.junit.jupiter.api.Test;
import velmora.varek.DeviceException;
import velmora.varek.PortException;
import velmora.varek.Printer;
import velmora.varek.ProtocolException;
import velmora.varek.ResultCode;
import velmora.varek.VarekException;
import velmora.varek.VarekNativeCallsClass;
import velmora.varek.VarekResult;

/** Failures arrive as exceptions that carry the result code, its text and the C function. */
class PrinterErrorsTest extends PrinterApiTestBase {
  @Test
  void aRefusalOfThePrinterIsADeviceExceptionWithItsCodeAndText() {
    // The virtual printer refuses a close with no document open with its code 0x31.
    DeviceException refused = assertThrows(DeviceException.class, () -> printer.closeDocument(0));
    assertEquals(0x31, refused.code());
    assertEquals("device error 49", refused.text());
    assertEquals("libCloseDocument", refused.operation());
    assertEquals("libCloseDocument: device error 49 (0x31)", refused.getMessage());
    // The printer's own words for it, from the extended error query.
    assertEquals(List.of("0", "49", "NO DOCUMENT OPEN"), printer.getExErrorInfo(0).fields());
  }

  @Test
  void aMalformedReplyIsAProtocolException() {
    VirtualDevice.setPayload(0x00, new String[] {"1", "2", "3", "4"});
    ProtocolException wrongFields = assertThrows(ProtocolException.class, printer::getStatusFlags);
    assertEquals(ResultCode.FIELD_COUNT, wrongFields.code());
    assertEquals(ResultCode.text(ResultCode.FIELD_COUNT), wrongFields.text());
    assertFalse(wrongFields.isTimeout());

    ProtocolException tooLong = assertThrows(ProtocolException.class,
        () -> printer.printString("x".repeat(5000), 0));
    assertEquals(ResultCode.FRAME_TOO_LONG, tooLong.code());
    assertEquals(1, VirtualDevice.requestCount(), "the over-long request was not sent");
  }

  @Test
  void everyCodeHasTheLibrarysText() {
    assertEquals("device error 7", ResultCode.text(7));
    assertEquals("no port is open", ResultCode.text(ResultCode.NO_PORT));
    assertTrue(VarekException.of("x", 2001) instanceof PortException);
    assertTrue(VarekException.of("x", 1013) instanceof ProtocolException);
    assertTrue(VarekException.of("x", 255) instanceof DeviceException);
    assertEquals(VarekException.class, VarekException.of("x", 1100).getClass());
  }

  @Test
  void aPortThatCannotBeOpenedIsAPortException() {
    PortException failed = assertThrows(PortException.class,
        () -> Printer.open("/dev/no-such-varek-printer", 115200));
    assertEquals(ResultCode.PORT_OPEN, failed.code());
    assertEquals("openPort", failed.operation());
  }

  @Test
  void closeReleasesThePortForOthersAndReconnectTakesItBack() {
    printer.close();
    printer.close();  // a second close does nothing
    assertThrows(IllegalStateException.class, printer::subtotal);
    // The session has no port now, whoever asks; another program could open the line.
    assertEquals(ResultCode.NO_PORT, VarekNativeCallsClass.getStatusFlags(new VarekResult()));
    try (Printer other = Printer.open(VirtualDevice.portPath(), 115200)) {
      assertEquals(3, other.getStatusFlags().length);
    }
    printer.reconnect();
    assertEquals(3, printer.getStatusFlags().length);
  }

  @Test
  void argumentsThePrinterCannotTakeAreRefusedBeforeAnythingIsSent() {
    assertThrows(IllegalArgumentException.class,
        () -> printer.addPayment(256, BigDecimal.ONE, "Cash"));
    assertThrows(IllegalArgumentException.class, () -> printer.getKKTInfo(-1));
    assertThrows(IllegalArgumentException.class, () -> printer.getCountersAndRegisters(15));
    assertThrows(IllegalArgumentException.class, () -> printer.setAmountDecimalPlaces(10));
    assertThrows(IllegalArgumentException.class,
        () -> printer.setDateTime(java.time.LocalDateTime.of(2100, 1, 1, 0, 0)));
    assertEquals(0, VirtualDevice.requestCount());
  }
}
