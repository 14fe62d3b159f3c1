// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Pictures and the logo go up to the printer, and the logo comes back as a bitmap. */
class PrinterGraphicsTest extends PrinterApiTestBase {
  private static final int ROW_BYTES = 72;
  private static final int HEADER_BYTES = 62;

  @TempDir Path directory;

  private static byte[] logoRows(int rows) {
    byte[] data = new byte[rows * ROW_BYTES];
    for (int i = 0; i < data.length; ++i) data[i] = (byte) (i * 7 + i / ROW_BYTES);
    return data;
  }

  @Test
  void anUploadedLogoComesBackAsABottomUpInvertedBitmap() throws IOException {
    byte[] logo = logoRows(3);
    printer.loadLogo(logo);
    Path file = directory.resolve("logo.bmp");
    List<String> progress = new ArrayList<>();

    printer.saveLogo(file, (done, total) -> progress.add(done + "/" + total));

    assertEquals(List.of("0/3", "1/3", "2/3", "3/3"), progress);
    byte[] bitmap = Files.readAllBytes(file);
    ByteBuffer header = ByteBuffer.wrap(bitmap).order(ByteOrder.LITTLE_ENDIAN);
    assertEquals(HEADER_BYTES + logo.length, bitmap.length);
    assertEquals(bitmap.length, header.getInt(2), "file size");
    assertEquals(576, header.getInt(18), "width");
    assertEquals(3, header.getInt(22), "height");
    for (int row = 0; row < 3; ++row) {
      byte[] expected = Arrays.copyOfRange(logo, (2 - row) * ROW_BYTES, (3 - row) * ROW_BYTES);
      for (int i = 0; i < expected.length; ++i) expected[i] = (byte) ~expected[i];
      int start = HEADER_BYTES + row * ROW_BYTES;
      assertArrayEquals(expected, Arrays.copyOfRange(bitmap, start, start + ROW_BYTES),
          "bitmap row " + row);
    }

    printer.deleteLogo();
    printer.saveLogo(file);
    assertEquals(HEADER_BYTES, Files.size(file), "no rows: the header alone");
  }

  @Test
  void aFailingProgressDoesNotStopTheExportAndIsThrownAfterIt() {
    printer.loadLogo(logoRows(2));
    Path file = directory.resolve("logo.bmp");
    IllegalStateException stop = new IllegalStateException("progress bar gone");
    List<Integer> calls = new ArrayList<>();
    IllegalStateException thrown = assertThrows(IllegalStateException.class,
        () -> printer.saveLogo(file, (done, total) -> {
          calls.add(done);
          throw stop;
        }));
    assertSame(stop, thrown);
    assertEquals(List.of(0), calls, "not called again after it threw");
    assertTrue(Files.exists(file), "the export itself completed");
  }

  @Test
  void picturesAreStoredAndPrinted() {
    byte[] bits = new byte[16 * 2 / 8];
    printer.loadPicture(16, 2, 5, "Pic", 0, bits);
    printer.openDocument(5, 1, "Anna", 0);
    printer.printPictureInDocument(8, 1, 0, new byte[1]);
    printer.printPreloadedPicture(5, 0);
    printer.cancelDocument();
    String paper = VirtualDevice.paper();
    assertTrue(paper.contains("[PICTURE 8x1]"), paper);
    assertTrue(paper.contains("[PICTURE 16x2 Pic]"), paper);
  }

  @Test
  void pictureDataOfTheWrongSizeIsRefusedBeforeAnythingIsSent() {
    assertThrows(IllegalArgumentException.class,
        () -> printer.loadPicture(16, 2, 5, "Pic", 0, new byte[3]));
    assertThrows(IllegalArgumentException.class,
        () -> printer.printPictureInDocument(-8, 8, 0, new byte[0]));
    assertThrows(IllegalArgumentException.class,
        () -> printer.printPictureInDocument(65536, 65536, 0, new byte[0]));
    assertEquals(0, VirtualDevice.requestCount());
  }
}
