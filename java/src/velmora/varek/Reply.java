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
 * <p>The fields are split by the driver's own rule, as its {@code getReplyFieldText} reads them:
 * one field per FS, and bytes after the last FS form no field, so a payload without FS (the
 * hexadecimal text of a memory read) has none; {@link #payload()} gives such bytes.
 *
 * <p>A query answered in batch mode has no reply: then {@link #bytes()} is empty and there are no
 * fields. The driver keeps at most the first 256 bytes of a reply: a longer one comes cut, without
 * its ETX and checksum, and its fields are those whose FS lies within them.
 */
public final class Reply {
  private static final byte ETX = 0x03;
  private static final byte FS = 0x1C;
  private static final int PAYLOAD_START = 6;
  private static final int TRAILER = 3; // ETX and two checksum characters
  private static final int RECORD_SIZE = 256; // the bytes of a reply the driver keeps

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

  /**
   * @return a copy of the payload: the bytes between the error code and ETX (the end of a reply
   *     cut at 256 bytes)
   */
  public byte[] payload() {
    return payloadBytes();
  }

  /**
   * The payload's fields as text, decoded with the printer's character set: one per FS, without
   * it. Bytes after the last FS are not a field, so a payload without FS (a memory read, say) has
   * none: read it with {@link #payload()}.
   *
   * @return the fields, first field first; empty when the payload holds no FS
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
    if (bytes.length < PAYLOAD_START + TRAILER) return new byte[0];
    // A whole frame ends with ETX and two checksum characters; a frame cut at 256 bytes has none.
    int end = bytes.length - TRAILER;
    if (bytes.length == RECORD_SIZE && bytes[end] != ETX) end = bytes.length;
    return Arrays.copyOfRange(bytes, PAYLOAD_START, end);
  }

  /** Each run of bytes ended by FS; what follows the last FS is not a field. */
  private List<String> split(byte[] payload) {
    List<String> result = new ArrayList<>();
    int start = 0;
    for (int i = 0; i < payload.length; ++i) {
      if (payload[i] == FS) {
        result.add(new String(payload, start, i - start, charset));
        start = i + 1;
      }
    }
    return result;
  }
}
