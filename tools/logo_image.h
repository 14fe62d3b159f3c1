// SPDX-License-Identifier: LGPL-2.1-or-later
// Turning a picture file into the printer's logo.
//
// The printer keeps its logo as rows of 576 dots, 72 bytes per row, the leftmost dot in the
// high bit of a row's first byte and a set bit a printed (black) dot; it holds at most 255 rows.
// These are the bytes libLoadLogo sends, and what saveLogoToFile reads back and turns into a
// bitmap. A picture (BMP, PNG or binary PGM/PPM) is decoded with stb_image, fitted to that
// width, and reduced to one bit per dot by a threshold or by Floyd-Steinberg dithering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varek::tool {

inline constexpr int kLogoWidth = 576;
inline constexpr int kLogoRowBytes = kLogoWidth / 8;
inline constexpr int kLogoMaxRows = 255;

// Pictures larger than this are refused before they are decoded, so that a hostile or broken
// file cannot make the tool allocate without bound.
inline constexpr int kMaxImageSide = 8192;
inline constexpr std::int64_t kMaxImagePixels = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxImageFileBytes = 64u << 20;

enum class LogoFit {
  Scale,  // scaled (either way) to fit 576 x 255 dots with its proportions kept, centred
  Crop,   // dot for dot: the centre 576 columns and the top 255 rows; a narrower picture centred
};

enum class LogoDither { Threshold, FloydSteinberg };

struct LogoOptions {
  LogoFit fit = LogoFit::Scale;
  LogoDither dither = LogoDither::FloydSteinberg;
  int threshold = 128;  // grey levels below this are printed (0 black, 255 white)
  bool invert = false;  // print the light parts instead of the dark ones
};

struct Logo {
  int rows = 0;
  std::vector<uint8_t> bits;  // rows * 72 bytes in the printer's layout

  bool dot(int x, int row) const {
    return (bits[static_cast<std::size_t>(row) * kLogoRowBytes + static_cast<std::size_t>(x / 8)] >>
            (7 - x % 8)) &
           1;
  }
};

struct LogoResult {
  bool ok = false;
  Logo logo;
  int sourceWidth = 0;  // the decoded picture's size, for the caller's report
  int sourceHeight = 0;
  std::string error;  // why the picture was refused, when not ok
};

LogoResult logoFromMemory(const uint8_t* data, std::size_t size, const LogoOptions& options = {});
LogoResult logoFromFile(const std::string& path, const LogoOptions& options = {});

// Grey levels (0 black to 255 white), `width` x `height`, one byte per dot, to the logo.
LogoResult logoFromGrey(const uint8_t* grey, int width, int height, const LogoOptions& options);

// Rewrites the picture file at `path` (any format the loader reads, such as the
// bitmap the logo export writes) as a PNG file of grey levels, in place. False
// with the reason in `error` when it cannot be read or written.
bool rewriteAsPng(const std::string& path, std::string& error);

// A small picture of the logo for a terminal: each character shows two blocks of dots stacked
// ("▀", "▄", "█" or a space), each block dark when at least half its dots are printed. The
// picture is at most `columns` characters wide (the blocks are square).
std::string previewLogo(const Logo& logo, int columns = 72);

}  // namespace varek::tool
