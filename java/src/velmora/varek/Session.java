// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

/**
 * The driver's one process-wide session as the Java layer reaches it: the library's C functions,
 * loaded on first use, and the lock that keeps Java threads from overlapping in it.
 */
final class Session {
  /** Held by every call of {@link Printer}: the driver itself has no lock. */
  static final Object LOCK = new Object();

  private Session() {}

  private static final class Holder {
    static final VarekLibrary LIBRARY = VarekLibrary.load();
  }

  static VarekLibrary library() {
    return Holder.LIBRARY;
  }
}
