// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek.tests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/** Java threads sharing a printer take turns: the driver's one session is never entered twice. */
class PrinterThreadsTest extends PrinterApiTestBase {
  @Test
  void threadsSharingAPrinterEachGetTheirOwnReplies() throws Exception {
    // A fixed reply: the device adds the state of its register (an open shift) to its flags.
    VirtualDevice.setPayload(0x00, new String[] {"1", "2", "3"});
    VirtualDevice.setPayload(0x02, new String[] {"0", "Varek-01"});
    ExecutorService pool = Executors.newFixedThreadPool(4);
    try {
      List<Future<?>> runs = new ArrayList<>();
      for (int thread = 0; thread < 4; ++thread) {
        final boolean flags = thread % 2 == 0;
        runs.add(pool.submit(() -> {
          for (int i = 0; i < 25; ++i) {
            if (flags) {
              assertArrayEquals(new int[] {1, 2, 3}, printer.getStatusFlags());
            } else {
              assertEquals("Varek-01", printer.getKKTInfo(0));
            }
          }
          return null;
        }));
      }
      for (Future<?> run : runs) run.get(60, TimeUnit.SECONDS);
    } finally {
      pool.shutdownNow();
    }
    assertEquals(100, VirtualDevice.requestCount());
  }
}
