package velmora.varek.example;

import java.math.BigDecimal;
import java.util.List;
import velmora.varek.Printer;
import velmora.varek.Reply;
import velmora.varek.VarekException;

/**
 * Runs one sale on a Varek printer: start, a receipt with two positions paid in cash, the close,
 * and the fields of the close reply. A failure while the receipt is being filled cancels it; a
 * failure of the close itself does not, since the receipt may have been registered all the same
 * (see {@link Printer#closeDocument}).
 *
 * <p>Usage: java -Djava.library.path=DIR -cp varek.jar:varek-example.jar
 * velmora.varek.example.SaleExample PORT [SPEED]
 *
 * <p>Exits with 0 when the receipt was closed, 1 otherwise.
 */
public final class SaleExample {
  private static final int SALE_RECEIPT = 1;
  private static final int OPERATOR = 1;
  private static final int DEPARTMENT = 1;
  private static final int CASH = 0;
  private static final int DOCUMENT_COUNTER = 2;

  private SaleExample() {}

  public static void main(String[] args) {
    if (args.length < 1) {
      System.err.println("usage: SaleExample PORT [SPEED]");
      System.exit(2);
    }
    int speed = args.length > 1 ? Integer.parseInt(args[1]) : 115200;
    try {
      sell(args[0], speed);
    } catch (VarekException e) {
      System.err.println("sale failed: " + e.getMessage());
      System.exit(1);
    }
  }

  static void sell(String port, int speed) {
    try (Printer printer = Printer.open(port, speed)) {
      printer.commandStart();
      // The number of the last registered document (0 on a new register). After a close whose
      // reply was lost, one more means the receipt went in; unchanged means it did not.
      BigDecimal lastDocument = printer.getCountersAndRegisters(DOCUMENT_COUNTER)[0];
      System.out.println(lastDocument.signum() == 0 ? "no document registered yet"
          : "last document before the sale: " + lastDocument);

      // Texts go to the printer in its own code page, Cyrillic included.
      printer.openDocument(SALE_RECEIPT, OPERATOR, "Кассир Иванова", 0);
      try {
        printer.addPosition("Хлеб", "4600001", new BigDecimal("1"), new BigDecimal("89.90"),
            DEPARTMENT, 0, 0);
        printer.addPosition("Milk 1L", "4600002", new BigDecimal("2"), new BigDecimal("75.50"),
            DEPARTMENT, 0, 0);
        printer.subtotal();
        printer.addPayment(CASH, new BigDecimal("300.00"), "Cash");
      } catch (VarekException | IllegalArgumentException e) {
        cancel(printer, e);  // leave no half-filled receipt open on the device
        throw e;
      }

      Reply closed = printer.closeDocument(0);
      // The fields are the printer's; the virtual printer answers the document number, the
      // total and the change.
      List<String> fields = closed.fields();
      System.out.println("receipt closed, reply fields: " + fields);
      for (int i = 0; i < fields.size(); ++i) {
        System.out.printf("  field %d: %s%n", i + 1, fields.get(i));
      }
    }
  }

  private static void cancel(Printer printer, Exception cause) {
    try {
      printer.cancelDocument();
    } catch (VarekException e) {
      cause.addSuppressed(e);
    }
  }
}
