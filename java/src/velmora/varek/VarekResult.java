// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

/**
 * The values of {@link VarekNativeCallsClass#getStatusFlags} and
 * {@link VarekNativeCallsClass#libGetCountersAndRegisters}: field "intParam01" receives the
 * first value, "intParam02" the second, and so on.
 */
public class VarekResult {
  /** Creates a result object with all sixteen fields 0. */
  public VarekResult() {}

  /** Value 1. */
  public int intParam01;
  /** Value 2. */
  public int intParam02;
  /** Value 3. */
  public int intParam03;
  /** Value 4. */
  public int intParam04;
  /** Value 5. */
  public int intParam05;
  /** Value 6. */
  public int intParam06;
  /** Value 7. */
  public int intParam07;
  /** Value 8. */
  public int intParam08;
  /** Value 9. */
  public int intParam09;
  /** Value 10. */
  public int intParam10;
  /** Value 11. */
  public int intParam11;
  /** Value 12. */
  public int intParam12;
  /** Value 13. */
  public int intParam13;
  /** Value 14. */
  public int intParam14;
  /** Value 15. */
  public int intParam15;
  /** Value 16. */
  public int intParam16;

  /**
   * The sixteen fields in order, intParam01 first.
   *
   * @return a new array of the sixteen values
   */
  public int[] values() {
    return new int[] {
      intParam01, intParam02, intParam03, intParam04, intParam05, intParam06, intParam07, intParam08,
      intParam09, intParam10, intParam11, intParam12, intParam13, intParam14, intParam15, intParam16
    };
  }
}
