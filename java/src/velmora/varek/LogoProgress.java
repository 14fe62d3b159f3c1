// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

/** Progress of {@link Printer#saveLogo(java.nio.file.Path, LogoProgress)}. */
@FunctionalInterface
public interface LogoProgress {
  /**
   * Called once with 0 rows done before the first row is read, then after each row, on the thread
   * that exports the logo. An exception thrown here does not stop the export; the first one is
   * thrown by {@code saveLogo} once the export has ended.
   *
   * @param rowsDone rows read so far
   * @param rowsTotal rows of the logo
   */
  void rowsRead(int rowsDone, int rowsTotal);
}
