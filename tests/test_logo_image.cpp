// SPDX-License-Identifier: LGPL-2.1-or-later
// The tool's logo loader: pictures made by an independent image library (Pillow) in PNG, BMP and
// PGM come out as the printer's logo rows, go to the virtual printer with libLoadLogo and come
// back through saveLogoToFile dot for dot; fitting, dithering and the refusal of bad pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "VarekLib.h"
#include "logo_image.h"
#include "support/printer_fixture.h"

namespace {

using namespace varek::test;
using varek::tool::kLogoRowBytes;
using varek::tool::kLogoWidth;
using varek::tool::Logo;
using varek::tool::LogoDither;
using varek::tool::LogoFit;
using varek::tool::logoFromFile;
using varek::tool::LogoOptions;

// Runs a Python program with Pillow in the current directory; true when it succeeded.
bool python(const std::string& program) {
  std::ofstream("make.py") << "from PIL import Image, ImageDraw\n" << program;
  return std::system("/usr/bin/python3 make.py > make.log 2>&1") == 0;
}

// The test picture: 576 x 40, a black bar over the left third of rows 0-19, a black square at
// columns 500-539 of rows 20-39, white elsewhere.
constexpr const char* kPattern =
    "img = Image.new('RGB', (576, 40), 'white')\n"
    "d = ImageDraw.Draw(img)\n"
    "d.rectangle([0, 0, 191, 19], fill='black')\n"
    "d.rectangle([500, 20, 539, 39], fill='black')\n";

bool inPattern(int x, int row) {
  return (row < 20 && x < 192) || (row >= 20 && x >= 500 && x < 540);
}

void expectPattern(const Logo& logo) {
  ASSERT_EQ(logo.rows, 40);
  ASSERT_EQ(logo.bits.size(), 40u * kLogoRowBytes);
  int wrong = 0;
  for (int row = 0; row < logo.rows; ++row)
    for (int x = 0; x < kLogoWidth; ++x) wrong += logo.dot(x, row) != inPattern(x, row);
  EXPECT_EQ(wrong, 0);
}

int printedDots(const Logo& logo) {
  int printed = 0;
  for (int row = 0; row < logo.rows; ++row)
    for (int x = 0; x < kLogoWidth; ++x) printed += logo.dot(x, row);
  return printed;
}

class LogoRoundTrip : public PrinterTest {
 protected:
  TempDir dir;
};

TEST_F(LogoRoundTrip, PngAndBmpThroughThePrinterAndBack) {
  ASSERT_TRUE(python(std::string(kPattern) + "img.save('logo.png')\n"
                                             "img.save('logo.bmp')\n"
                                             "img.convert('L').save('logo.pgm')\n"));
  for (const char* file : {"logo.png", "logo.bmp", "logo.pgm"}) {
    SCOPED_TRACE(file);
    const auto loaded = logoFromFile(file);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.sourceWidth, 576);
    EXPECT_EQ(loaded.sourceHeight, 40);
    expectPattern(loaded.logo);

    ASSERT_EQ(libLoadLogo(static_cast<int>(loaded.logo.bits.size()), loaded.logo.bits.data()),
              VAREK_OK);
    ASSERT_EQ(saveLogoToFile("saved.bmp"), VAREK_OK);
    // The 1-bit bitmap the library writes reads back as the same logo.
    const auto saved = logoFromFile("saved.bmp");
    ASSERT_TRUE(saved.ok) << saved.error;
    expectPattern(saved.logo);
  }
}

TEST(LogoImage, FittingToTheLogo) {
  TempDir dir;
  ASSERT_TRUE(python(
      // Twice the logo's width: scaled to half, the bar still covers the left third.
      "img = Image.new('L', (1152, 100), 255)\n"
      "ImageDraw.Draw(img).rectangle([0, 0, 383, 99], fill=0)\n"
      "img.save('wide.png')\n"
      // Taller than the printer keeps: scaled to 255 rows and centred.
      "Image.new('L', (100, 1000), 0).save('tall.png')\n"
      // Wider than the logo, dot for dot: the centre 576 columns are kept.
      "img = Image.new('L', (700, 300), 255)\n"
      "ImageDraw.Draw(img).rectangle([62, 0, 62, 299], fill=0)\n"
      "img.save('crop.png')\n"
      // Transparent dots print nothing, whatever their colour.
      "Image.new('LA', (576, 10), (0, 0)).save('clear.png')\n"));

  LogoOptions threshold;
  threshold.dither = LogoDither::Threshold;
  const auto wide = logoFromFile("wide.png", threshold);
  ASSERT_TRUE(wide.ok) << wide.error;
  EXPECT_EQ(wide.logo.rows, 50);
  EXPECT_TRUE(wide.logo.dot(0, 25));
  EXPECT_TRUE(wide.logo.dot(190, 49));
  EXPECT_FALSE(wide.logo.dot(193, 0));

  const auto tall = logoFromFile("tall.png", threshold);
  ASSERT_TRUE(tall.ok) << tall.error;
  EXPECT_EQ(tall.logo.rows, 255);
  EXPECT_EQ(printedDots(tall.logo), 26 * 255);  // 100 x 1000 scaled by 0.255: 26 columns
  EXPECT_TRUE(tall.logo.dot(kLogoWidth / 2, 0));
  EXPECT_FALSE(tall.logo.dot(0, 0));

  LogoOptions crop = threshold;
  crop.fit = LogoFit::Crop;
  const auto cropped = logoFromFile("crop.png", crop);
  ASSERT_TRUE(cropped.ok) << cropped.error;
  EXPECT_EQ(cropped.logo.rows, 255);
  EXPECT_EQ(printedDots(cropped.logo), 255);  // the line at column 62 of 700 is column 0
  EXPECT_TRUE(cropped.logo.dot(0, 254));

  const auto clear = logoFromFile("clear.png");
  ASSERT_TRUE(clear.ok) << clear.error;
  EXPECT_EQ(printedDots(clear.logo), 0);

  LogoOptions inverted = threshold;
  inverted.invert = true;
  EXPECT_EQ(printedDots(logoFromFile("clear.png", inverted).logo), 576 * 10);
}

TEST(LogoImage, DitheringKeepsTheGreyLevel) {
  // A grey ramp: the share of printed dots follows the darkness, where a threshold prints all
  // or nothing.
  std::vector<uint8_t> grey(576 * 64);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % 576 * 255 / 575);
  const auto dithered = varek::tool::logoFromGrey(grey.data(), 576, 64, {});
  ASSERT_TRUE(dithered.ok);
  const double share = printedDots(dithered.logo) / (576.0 * 64);
  EXPECT_NEAR(share, 0.5, 0.03);
  for (int x : {10, 150, 430, 560}) {
    int column = 0;
    for (int row = 0; row < 64; ++row) column += dithered.logo.dot(x, row);
    EXPECT_NEAR(column / 64.0, 1.0 - x / 575.0, 0.2) << x;
  }

  std::vector<uint8_t> flat(576 * 8, 100);
  LogoOptions threshold;
  threshold.dither = LogoDither::Threshold;
  EXPECT_EQ(printedDots(varek::tool::logoFromGrey(flat.data(), 576, 8, threshold).logo), 576 * 8);
  threshold.threshold = 100;
  EXPECT_EQ(printedDots(varek::tool::logoFromGrey(flat.data(), 576, 8, threshold).logo), 0);
}

TEST(LogoImage, RefusesWhatItCannotUse) {
  TempDir dir;
  ASSERT_TRUE(
      python("Image.new('L', (16, 16), 0).save('ok.png')\n"
             "data = bytearray(open('ok.png', 'rb').read())\n"
             // The header claims 10000 x 10000 dots: refused before anything is decoded.
             "data[16:24] = (10000).to_bytes(4, 'big') * 2\n"
             "open('huge.png', 'wb').write(data)\n"
             "open('cut.png', 'wb').write(open('ok.png', 'rb').read()[:40])\n"
             "open('text.png', 'wb').write(b'not a picture at all')\n"
             "open('empty.png', 'wb').write(b'')\n"));
  struct Case {
    const char* file;
    const char* reason;
  };
  for (const Case& c : {Case{"huge.png", "too large (10000 x 10000)"},
                        Case{"cut.png", "cannot be decoded"}, Case{"text.png", "not a picture"},
                        Case{"empty.png", "not a picture"}, Case{"missing.png", "cannot open"}}) {
    const auto result = logoFromFile(c.file);
    EXPECT_FALSE(result.ok) << c.file;
    EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.file << ": " << result.error;
  }
  EXPECT_TRUE(logoFromFile("ok.png").ok);
}

TEST(LogoImage, TerminalPreview) {
  Logo logo;
  logo.rows = 32;
  logo.bits.assign(32 * kLogoRowBytes, 0);
  for (int row = 0; row < 16; ++row)
    for (int byte = 0; byte < kLogoRowBytes / 2; ++byte)
      logo.bits[row * kLogoRowBytes + byte] = 0xFF;
  // 72 columns: blocks of 8 x 8 dots, two blocks a character: 2 lines for 32 rows, the first
  // dark on its left half.
  const std::string full = "\u2588", upper = "\u2580";
  std::string expected;
  for (int i = 0; i < 36; ++i) expected += full;
  expected += std::string(36, ' ') + "\n" + std::string(72, ' ') + "\n";
  EXPECT_EQ(varek::tool::previewLogo(logo), expected);

  logo.rows = 8;  // one block high: the upper half only
  std::string half;
  for (int i = 0; i < 9; ++i) half += upper;
  EXPECT_EQ(varek::tool::previewLogo(logo, 18), half + std::string(9, ' ') + "\n");
  EXPECT_EQ(varek::tool::previewLogo(Logo{}), "");
}

}  // namespace
