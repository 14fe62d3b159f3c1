// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static velmora.varek.tests.Frames.assertReceived;
import static velmora.varek.tests.Frames.request;

import java.math.BigDecimal;
import java.util.List;
import org.junit.jupiter.api.Test;
import velmora.varek.Printer;
import velmora.varek.ProtocolException;
import velmora.varek.Reply;
import velmora.varek.ResultCode;

/** A whole sale through the Printer API, the close reply's fields, and a close whose reply is lost. */
class PrinterSaleTest extends PrinterApiTestBase {
  private static final int DOCUMENT_COUNTER = 2;

  private long lastDocument() {
    return printer.getCountersAndRegisters(DOCUMENT_COUNTER)[0].longValueExact();
  }

  private void sellMilk() {
    printer.openDocument(1, 1, "Anna", 0);
    printer.addPosition("Milk 3.2%", "4601234567890", new BigDecimal("2"),
        new BigDecimal("1.45"), 1, 0, 0);
    printer.addDiscount(Printer.PERCENTAGE, "Loyalty card", new BigDecimal("10"));
    printer.subtotal();
    printer.addPayment(0, new BigDecimal("5.00"), "Cash");
  }

  @Test
  void aWholeSaleEndsWithTheCloseReplysFields() {
    long before = lastDocument();
    VirtualDevice.clearTranscript();

    sellMilk();
    Reply closed = printer.closeDocument(0);

    // The virtual printer answers the document's number, the total and the change.
    long number = closed.longField(0);
    assertEquals(List.of(Long.toString(number), "2.61", "2.39"), closed.fields());
    assertEquals(new BigDecimal("2.61"), closed.decimalField(1));
    assertEquals(new BigDecimal("2.39"), closed.decimalField(2));
    assertEquals(0x02, closed.bytes()[0], "the raw frame starts with STX");
    assertReceived(request(0x30, "1", "1", "Anna", "0"),
        request(0x42, "Milk 3.2%", "4601234567890", "2.000", "1.45", "1", "0", "0"),
        request(0x45, "0", "Loyalty card", "10.000"), request(0x44),
        request(0x47, "0", "5.00", "Cash"), request(0x31, "0"));
    assertEquals(before + 1, lastDocument());
    String paper = VirtualDevice.paper();
    assertTrue(paper.contains("TOTAL                           2.61"), paper);
    assertTrue(paper.contains("CHANGE                          2.39"), paper);
    assertFalse(paper.contains("CANCELLED"), paper);
    assertTrue(paper.matches("(?s).*\nSALE +No\\. " + number + "\n.*"), paper);
  }

  @Test
  void aSaleInBatchModeClosesWithItsReply() {
    long before = lastDocument();
    printer.openDocument(1 | Printer.BATCH_MODE, 1, "Anna", 0);
    printer.addPosition("Bread", "", BigDecimal.ONE, new BigDecimal("0.89"), 1, 0, 0);
    printer.addPayment(0, new BigDecimal("1"), "Cash");
    assertTrue(printer.getStatusFlagsReply().isEmpty(), "a query in batch mode has no reply");
    ProtocolException parsed = assertThrows(ProtocolException.class, printer::getStatusFlags);
    assertEquals(ResultCode.BATCH_NO_REPLY, parsed.code());

    Reply closed = printer.closeDocument(0);
    assertEquals(List.of("0.89", "0.11"), closed.fields().subList(1, 3));
    assertEquals(before + 1, lastDocument());
    printer.getStatusFlags();  // batch mode ended with the close: the query has its reply again
  }

  /** The close goes through but its reply is lost: the document counter tells what happened. */
  @Test
  void aLostCloseReplyIsTimeoutAndTheCounterShowsTheReceiptRegistered() {
    long before = lastDocument();
    int receiptsBefore = receiptsOnPaper();
    sellMilk();
    VirtualDevice.pushSilence();

    ProtocolException lost = assertThrows(ProtocolException.class, () -> printer.closeDocument(0));

    assertTrue(lost.isTimeout());
    assertEquals(ResultCode.TIMEOUT, lost.code());
    assertEquals("libCloseDocument", lost.operation());
    assertEquals(before + 1, lastDocument(), "registered: it must not be closed again");
    assertEquals(receiptsBefore + 1, receiptsOnPaper(), "one receipt printed");
  }

  private static int receiptsOnPaper() {
    return VirtualDevice.paper().split("FISCAL RECEIPT", -1).length - 1;
  }
}
