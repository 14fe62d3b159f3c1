// SPDX-License-Identifier: LGPL-2.1-or-later
// The document text of the Java native libOpenDocument as the DLL encodes it:
// the String's UTF-16 characters in the host's OEM code page (866 here: the
// host runs with a Russian locale), '?' for what the code page lacks. No
// Windows JVM can be had, so the native method is called by the DLL host with
// just the JNI functions that this text needs; the cases are those the Java
// suite runs against the Linux build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dll_client.h"
#include "support/printer_fixture.h"

using namespace varek::test;

namespace {

constexpr uint8_t kOpenDocument = 0x30;

class JavaText : public PrinterTest {
 protected:
  void SetUp() override {
    PrinterTest::SetUp();
    printer.setReply(kOpenDocument, varek::sim::Reply{});
  }

  // Runs the native method with the text and returns the text field the
  // device received.
  std::string sentText(const std::u16string& text) {
    printer.clearTranscript();
    std::string units = "x";
    char hex[5];
    for (char16_t unit : text) {
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(unit));
      units += hex;
    }
    EXPECT_EQ(runNative(units), VAREK_OK);
    if (!waitForRequests(1)) return "(no request)";
    const std::vector<std::string> fields = printer.requests().back().fields;
    return fields.size() == 4 ? fields[2] : "(fields: " + std::to_string(fields.size()) + ")";
  }

  // libOpenDocument(1, 0, text, 0) with the text as UTF-16 code units in hex.
  int runNative(const std::string& units) {
    varek::wine::Request request("java_libOpenDocument");
    request << 1 << 0;
    request.appendToken(units);
    request << 0;
    return varek::wine::runForInt(request);
  }
};

TEST_F(JavaText, AsciiPassesUnchanged) {
  const std::u16string ascii = u"Receipt 0123456789 abc XYZ !#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  EXPECT_EQ(sentText(ascii), std::string(ascii.begin(), ascii.end()));
}

TEST_F(JavaText, CyrillicAndUnmappableCharactersInCodePage866) {
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"Чек №5", "\x97\xA5\xAA\x20\xFC\x35"},
      {u"Ёлка ёж", "\xF0\xAB\xAA\xA0\x20\xF1\xA6"},
      {u"АЯапря", "\x80\x9F\xA0\xAF\xE0\xEF"},
      {u"€ü", "??"},
      {u"a\U0001F600b", "a?b"},
      {u"╔═╗°\u00A0", "\xC9\xCD\xBB\xF8\xFF"},
      {std::u16string(u"a\xD800"
                      u"b\xDC00"
                      u"c") +
           char16_t{0} + u"d",
       "a?b?c?d"},
  };
  for (const auto& c : cases) EXPECT_EQ(sentText(c.text), c.bytes);
}

}  // namespace
