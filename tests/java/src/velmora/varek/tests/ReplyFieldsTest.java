// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import com.sun.jna.Library;
import com.sun.jna.Native;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import velmora.varek.Reply;
import velmora.varek.VarekLibrary;

/**
 * Reply splits a payload into fields by the driver's own rule: one field per FS, nothing after the
 * last FS, none in a payload without FS. Each payload comes from the virtual printer as the reply
 * to a raw query, read once through Printer and once field by field through the driver's
 * getReplyFieldText.
 */
class ReplyFieldsTest extends PrinterApiTestBase {
  private static final int RECEIPT_DATA = 0x03;
  private static final String FS = "\u001c";

  /** The one export these tests need beyond VarekLibrary's. */
  interface ReplyFieldReader extends Library {
    int getReplyFieldText(VarekLibrary.ReplyRecord reply, int index, byte[] text, int size);
  }

  private static final ReplyFieldReader READER =
      Native.load(System.getProperty("varek.library"), ReplyFieldReader.class);

  private static List<String> driverFields() {
    VarekLibrary.ReplyRecord record = VarekLibrary.load().libGetReceiptData(0);
    assertEquals(0, record.result);
    List<String> fields = new ArrayList<>();
    byte[] text = new byte[256];
    while (READER.getReplyFieldText(record, fields.size(), text, text.length) == 0) {
      int length = 0;
      while (text[length] != 0) ++length;
      fields.add(new String(text, 0, length, StandardCharsets.US_ASCII));
    }
    return fields;
  }

  /** A payload the printer answers, and the fields it holds. */
  private static final class Case {
    final String payload;
    final List<String> fields;

    Case(String payload, String... fields) {
      this.payload = payload;
      this.fields = List.of(fields);
    }
  }

  @Test
  void fieldsFollowTheDriversRule() {
    Case[] cases = {
      new Case(""),
      new Case("3F00A1"), // no FS: a memory read's hexadecimal text
      new Case("1" + FS + "2.61" + FS, "1", "2.61"),
      new Case("1" + FS + "2.61" + FS + "0.39", "1", "2.61"), // bytes after the last FS
      new Case("a" + FS + FS + "b" + FS, "a", "", "b"), // consecutive FS: an empty field
      new Case(FS, ""),
      new Case(FS + FS + FS, "", "", ""), // only FS
      // Longer than the 256 bytes the driver keeps: the first field's FS is among the last three
      // of them, where a whole frame has its ETX and checksum.
      new Case("A".repeat(247) + FS + "cut by the record", "A".repeat(247)),
    };
    for (Case c : cases) {
      byte[] payload = c.payload.getBytes(StandardCharsets.US_ASCII);
      VirtualDevice.setRawPayload(RECEIPT_DATA, payload);
      Reply reply = printer.getReceiptData(0);
      String what = c.payload.replace(FS, "<FS>");
      assertEquals(c.fields, reply.fields(), what);
      assertEquals(c.fields, driverFields(), what);
      if (payload.length < 247) assertArrayEquals(payload, reply.payload(), what);
    }
  }
}
