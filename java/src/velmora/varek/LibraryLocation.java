// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

import java.io.File;

/**
 * Where libVarekLib is loaded from, the one rule for {@link VarekNativeCallsClass} and JNA: the
 * path in the system property {@code varek.library}, otherwise the file found in
 * {@code java.library.path}. JNA and the JVM then open the very same file, and the process has one
 * driver session whichever way it is entered.
 *
 * <p>In {@code java.library.path} the development name ({@code libVarekLib.so}) is looked for
 * first, then the run-time name ({@code libVarekLib.so.1}): an installed system such as Debian
 * has only the latter unless the development files are installed too.
 */
final class LibraryLocation {
  private static final String LIBRARY_NAME = "VarekLib";
  /** The SONAME's major version, which the run-time name adds to the development name. */
  private static final String SONAME_SUFFIX = ".1";

  private LibraryLocation() {}

  /** An absolute path when one is found, otherwise the bare name for the platform's own search. */
  static String find() {
    String path = System.getProperty("varek.library");
    if (path != null && !path.isEmpty()) return path;
    String fileName = System.mapLibraryName(LIBRARY_NAME);
    String[] fileNames = fileName.endsWith(".so")
        ? new String[] {fileName, fileName + SONAME_SUFFIX}
        : new String[] {fileName};
    String searchPath = System.getProperty("java.library.path", "");
    for (String name : fileNames) {
      for (String directory : searchPath.split(File.pathSeparator)) {
        if (directory.isEmpty()) continue;
        File candidate = new File(directory, name);
        if (candidate.isFile()) return candidate.getAbsolutePath();
      }
    }
    return LIBRARY_NAME;
  }

  /** Loads the library into the JVM, for the native methods. */
  static void loadNatives() {
    String path = find();
    if (path.equals(LIBRARY_NAME)) {
      System.loadLibrary(LIBRARY_NAME);  // not found: the JVM's error names what it looked for
    } else {
      System.load(path);
    }
  }
}
