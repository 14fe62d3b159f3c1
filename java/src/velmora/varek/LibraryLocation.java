// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

import java.io.File;

/**
 * Where libVarekLib is loaded from, by the same rule as {@link VarekNativeCallsClass} loads it:
 * the path in the system property {@code varek.library}, otherwise the file found in
 * {@code java.library.path}. JNA and the JVM then open the very same file, and the process has one
 * driver session whichever way it is entered.
 */
final class LibraryLocation {
  private static final String LIBRARY_NAME = "VarekLib";

  private LibraryLocation() {}

  /** An absolute path when one is found, otherwise the bare name for JNA's own search. */
  static String find() {
    String path = System.getProperty("varek.library");
    if (path != null && !path.isEmpty()) return path;
    String fileName = System.mapLibraryName(LIBRARY_NAME);
    String searchPath = System.getProperty("java.library.path", "");
    for (String directory : searchPath.split(File.pathSeparator)) {
      if (directory.isEmpty()) continue;
      File candidate = new File(directory, fileName);
      if (candidate.isFile()) return candidate.getAbsolutePath();
    }
    return LIBRARY_NAME;
  }
}
