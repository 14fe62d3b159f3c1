// SPDX-License-Identifier: LGPL-2.1-or-later
package velmora.varek;

import java.math.BigDecimal;
import java.nio.charset.Charset;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * A reply frame as the printer sent it, with its payload split into fields. The frame is STX, the
 * packet id, the two command characters, the two-digit error code, the payload fields each ended
 * by the separator FS (0x1C), ETX and two checksum characters. What the fields mean is the
 * device's; this class only cuts them out and reads them as text, integers or amounts.
 *
 * <p>A query answered in batch mode has no reply: then {@link #bytes()} is empty and there are no
 * fields. The driver keeps at most the first 256 bytes of a reply.
 */
public final class Reply {
  private static final byte ETX = 0x03;
  private static final byte FS = 0x1C;
  private static final int PAYLOAD_START = 6;

  private final byte[] bytes;
  private final Charset charset;
  private final List<String> fields;

  Reply(byte[] bytes, Charset charset) {
    this.bytes = bytes.clone();
    this.charset = charset;
    this.fields = Collections.unmodifiableList(split(payloadBytes()));
  }

  /** @return a copy of the reply frame, from its STX through the checksum characters */
  public byte[] bytes() {
    return bytes.clone();
  }

  /** @return true when no reply was read (a query sent in batch mode) */
  public boolean isEmpty() {
    return bytes.length == 0;
  }

  /** @return a copy of the payload: the bytes between the error code and ETX */
  public byte[] payload() {
    return payloadBytes();
  }

  /**
   * The payload's fields as text, decoded with the printer's character set. A payload without a
   * separator (a memory read, say) is one field.
   *
   * @return the fields, first field first; empty when the payload is empty
   */
  public List<String> fields() {
    return fields;
  }

  /**
   * @param index counted from 0
   * @return the text of that field
   * @throws IndexOutOfBoundsException when the reply has no such field
   */
  public String field(int index) {
    return fields.get(index);
  }

  /**
   * @param index counted from 0
   * @return the field read as a decimal integer
   * @throws NumberFormatException when the field is not one
   */
  public long longField(int index) {
    return Long.parseLong(field(index).trim());
  }

  /**
   * @param index counted from 0
   * @return the field read as a decimal number with its own decimal places, e.g. "2.61"
   * @throws NumberFormatException when the field is not one
   */
  public BigDecimal decimalField(int index) {
    return new BigDecimal(field(index).trim());
  }

  @Override
  public String toString() {
    return "Reply" + fields;
  }

  private byte[] payloadBytes() {
    if (bytes.length <= PAYLOAD_START) return new byte[0];
    int end = bytes.length;
    // A whole frame ends with ETX and two checksum characters; a frame cut at 256 bytes has none.
    if (end >= PAYLOAD_START + 3 && bytes[end - 3] == ETX) end -= 3;
    return Arrays.copyOfRange(bytes, PAYLOAD_START, end);
  }

  private List<String> split(byte[] payload) {
    List<String> result = new ArrayList<>();
    int start = 0;
    for (int i = 0; i < payload.length; ++i) {
      if (payload[i] == FS) {
        result.add(new String(payload, start, i - start, charset));
        start = i + 1;
      }
    }
    if (start < payload.length) result.add(new String(payload, start, payload.length - start, charset));
    return result;
  }
}
