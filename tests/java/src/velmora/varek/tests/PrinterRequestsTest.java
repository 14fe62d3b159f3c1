// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek.tests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static velmora.varek.tests.Frames.assertReceived;
import static velmora.varek.tests.Frames.request;

import java.math.BigDecimal;
import java.nio.charset.StandardCharsets;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.util.List;
import java.util.function.Consumer;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;
import velmora.varek.Printer;
import velmora.varek.Reply;

/**
 * Every operation of the Printer API reaches its C function with its arguments in order: the
 * request the printer receives is checked field by field. The device accepts every command here
 * whatever its state, since the test is about the bytes, not the rules of a sale.
 */
class PrinterRequestsTest extends PrinterApiTestBase {
  private static final LocalDateTime WHEN = LocalDateTime.of(2014, 3, 5, 9, 7, 2, 500_000_000);
  private static final LocalDate FROM = LocalDate.of(2014, 3, 5);
  private static final LocalDate TO = LocalDate.of(2014, 4, 6);

  private static final class Case {
    final String name;
    final Consumer<Printer> call;
    final byte[] expected;

    Case(String name, Consumer<Printer> call, byte[] expected) {
      this.name = name;
      this.call = call;
      this.expected = expected;
    }
  }

  private static Case of(String name, Consumer<Printer> call, int command, String... fields) {
    return new Case(name, call, request(command, fields));
  }

  private static Consumer<Printer> query(Function<Printer, Reply> query) {
    return p -> assertEquals(0x02, query.apply(p).bytes()[0]);
  }

  private static final List<Case> CASES = List.of(
      of("getStatusFlagsReply", query(Printer::getStatusFlagsReply), 0x00),
      of("getCountersAndRegistersReply", query(p -> p.getCountersAndRegistersReply(200)), 0x01, "200"),
      of("getKKTInfoReply", query(p -> p.getKKTInfoReply(1)), 0x02, "1"),
      of("getReceiptData", query(p -> p.getReceiptData(2)), 0x03, "2"),
      of("getPrinterStatus", query(Printer::getPrinterStatus), 0x04),
      of("getServiceInfo", query(p -> p.getServiceInfo(3)), 0x05, "3"),
      of("getExErrorInfo", query(p -> p.getExErrorInfo(4)), 0x06, "4"),
      of("commandStart", p -> p.commandStart(WHEN), 0x10, "050314", "090702"),
      of("readSettingsTable", query(p -> p.readSettingsTable(3, 4)), 0x11, "3", "4"),
      of("writeSettingsTable", p -> p.writeSettingsTable(3, 4, "v"), 0x12, "3", "4", "v"),
      of("getDateTime", query(Printer::getDateTime), 0x13),
      of("setDateTime", p -> p.setDateTime(WHEN), 0x14, "050314", "090702"),
      of("deleteLogo", Printer::deleteLogo, 0x16),
      of("printXReport", p -> p.printXReport("X"), 0x20, "X"),
      of("printZReport", p -> p.printZReport("Z", 11), 0x21, "Z", "11"),
      of("printZReport without option", p -> p.printZReport("Z", 0), 0x21, "Z"),
      of("openDocument", p -> p.openDocument(1, 2, "Op", 7), 0x30, "1", "2", "Op", "7"),
      of("closeDocument", query(p -> p.closeDocument(5)), 0x31, "5"),
      of("cancelDocument", Printer::cancelDocument, 0x32),
      of("postponeDocument", p -> p.postponeDocument("Later"), 0x33, "Later"),
      of("cutDocument", Printer::cutDocument, 0x34),
      of("printString", p -> p.printString("Hi", 1), 0x40, "Hi", "1"),
      of("printBarCode", p -> p.printBarCode(1, 2, 3, 4, "123"), 0x41, "1", "2", "3", "4", "123"),
      of("addPosition", p -> p.addPosition("A", "B", new BigDecimal("1.5"),
          new BigDecimal("2.25"), 1, 2, 3), 0x42, "A", "B", "1.500", "2.25", "1", "2", "3"),
      of("deletePosition", p -> p.deletePosition("A", "B", BigDecimal.ONE, BigDecimal.ONE, 4, 5,
          6), 0x43, "A", "B", "1.000", "1.00", "4", "5", "6"),
      of("subtotal", Printer::subtotal, 0x44),
      of("addDiscount", p -> p.addDiscount(Printer.PERCENTAGE, "D", new BigDecimal("5")), 0x45,
          "0", "D", "5.000"),
      of("addMargin", p -> p.addMargin(Printer.AMOUNT, "M", new BigDecimal("0.5")), 0x46, "1",
          "M", "0.50"),
      of("addPayment", p -> p.addPayment(2, new BigDecimal("3"), "Card"), 0x47, "2", "3.00",
          "Card"),
      of("cashInOut", p -> p.cashInOut("In", BigDecimal.TEN), 0x48, "In", "10.00"),
      of("printRequisites", p -> p.printRequisites(1, 2, "a", "b", "c", "d"), 0x49, "1", "2",
          "a", "b", "c", "d"),
      of("registerSumToDepartment", p -> p.registerSumToDepartment(3, 4, new BigDecimal("1.23")),
          0x50, "3", "4", "1.23"),
      of("registerTaxSum", p -> p.registerTaxSum(5, new BigDecimal("0.2")), 0x51, "5", "0.20"),
      of("compareSum", p -> p.compareSum(new BigDecimal("9.99")), 0x52, "9.99"),
      of("openCopyReceipt", p -> p.openCopyReceipt(1, 2, "Copy", 10, 20,
          LocalDateTime.of(2024, 3, 10, 9, 13, 30)), 0x53, "1", "2", "Copy", "10", "20", "100324",
          "091330"),
      of("setCashInDrawerToZero", Printer::setCashInDrawerToZero, 0x54),
      of("printPreloadedPicture", p -> p.printPreloadedPicture(1, 2), 0x56, "1", "2"),
      of("fiscalization", p -> p.fiscalization("1", "2", "3", "4"), 0x60, "1", "2", "3", "4"),
      of("printFiscalReportByShifts", p -> p.printFiscalReportByShifts(1, 2, 3, "T"), 0x61, "1",
          "2", "3", "T"),
      of("printFiscalReportByDate", p -> p.printFiscalReportByDate(1, FROM, TO, "T"), 0x62, "1",
          "050314", "060414", "T"),
      of("activateECT", Printer::activateECT, 0x70),
      of("closeArchiveECT", Printer::closeArchiveECT, 0x71),
      of("printControlTapeFromECT", p -> p.printControlTapeFromECT(4), 0x72, "4"),
      of("printDocumentFromECT", p -> p.printDocumentFromECT(5), 0x73, "5"),
      of("printReportFromECTByShifts", p -> p.printReportFromECTByShifts(1, 2, 3), 0x74, "1", "2",
          "3"),
      of("printReportFromECTByDate", p -> p.printReportFromECTByDate(1, FROM, TO), 0x75, "1",
          "050314", "060414"),
      of("printReportActivationECT", Printer::printReportActivationECT, 0x76),
      of("printReportFromECTByShift", p -> p.printReportFromECTByShift(6), 0x77, "6"),
      of("getInfoFromECT", query(p -> p.getInfoFromECT(13, 1, 2)), 0x78, "13", "1", "2"),
      of("openCashDrawer", p -> p.openCashDrawer(1), 0x80, "1"),
      of("getCashDrawerStatusReply", query(Printer::getCashDrawerStatusReply), 0x81),
      of("beep", p -> p.beep(2), 0x82, "2"),
      of("authorization", p -> p.authorization(WHEN, "pw"), 0x90, "050314", "090702", "pw"),
      of("readMemoryBlock", query(p -> p.readMemoryBlock(6, 0, 64)), 0x91, "6", "0", "64"),
      of("setSpeed", p -> p.setSpeed(5), 0x93, "5"),
      of("printServiceData", Printer::printServiceData, 0x94),
      of("command0x9A", Printer::command0x9A, 0x9A),
      of("command0x9B", Printer::command0x9B, 0x9B),
      of("emergencyCloseShift", Printer::emergencyCloseShift, 0xA0),
      of("printCopyLastZReport", Printer::printCopyLastZReport, 0xA1),
      of("enableServiceChannelToECT", Printer::enableServiceChannelToECT, 0xA2),
      of("printCopyReportFiscalization", Printer::printCopyReportFiscalization, 0xA3));

  @TestFactory
  Stream<DynamicTest> eachOperationSendsItsRequest() {
    return CASES.stream().map(c -> DynamicTest.dynamicTest(c.name, () -> {
      VirtualDevice.clearTranscript();
      VirtualDevice.setPayload(command(c), new String[0]);
      c.call.accept(printer);
      assertReceived(c.expected);
    }));
  }

  private static int command(Case c) {
    return Integer.parseInt(new String(c.expected, 6, 2, StandardCharsets.US_ASCII), 16);
  }
}
