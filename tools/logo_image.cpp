// SPDX-License-Identifier: LGPL-2.1-or-later
#include "logo_image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

namespace varek::tool {

namespace {

// The grey level of unprinted paper: it fills the canvas margins, stands behind transparent dots,
// and is the level an unprinted dot counts as when dithering works out its error.
constexpr uint8_t kWhite = 255;

// Deleter for the unique_ptrs below, so stb's pixel buffer is freed with stbi_image_free on every
// return path, including the refusals after decoding.
struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// A result with ok still false and only the reason set: no logo rows and a source size of zero.
LogoResult refused(std::string error) {
  LogoResult result;
  result.error = std::move(error);
  return result;
}

// A grey picture, one byte per dot, row by row.
struct Grey {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> dots;

  // Unchecked index: callers keep x in [0, width) and y in [0, height).
  uint8_t at(int x, int y) const {
    return dots[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)];
  }
};

// Grey and alpha to grey on white paper: a transparent dot prints nothing.
std::vector<uint8_t> onWhite(const stbi_uc* greyAlpha, std::size_t count) {
  std::vector<uint8_t> grey(count);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned value = greyAlpha[2 * i];
    const unsigned alpha = greyAlpha[2 * i + 1];
    // Blends the grey over white paper by alpha and rounds to nearest with +127. Example: black at
    // alpha 128 gives (0 + 255*127 + 127) / 255 = 127. Alpha 255 returns the grey unchanged and
    // alpha 0 gives 255.
    grey[i] = static_cast<uint8_t>((value * alpha + kWhite * (255u - alpha) + 127u) / 255u);
  }
  return grey;
}

// The size of the picture scaled to fit the logo's width and row limit, proportions kept.
void fittedSize(int width, int height, int& fittedWidth, int& fittedHeight) {
  // The smaller ratio makes both sides fit. Example: 1152 x 100 gives min(0.5, 2.55) = 0.5, so 576
  // x 50. A small 100 x 50 picture is enlarged by min(5.76, 5.1) to 510 x 255.
  const double factor =
      std::min(static_cast<double>(kLogoWidth) / width, static_cast<double>(kLogoMaxRows) / height);
  // The clamp keeps a very thin picture at least one dot. Example: 8192 x 1 scales by 0.0703, its
  // height rounds to 0, and the clamp makes it 1.
  fittedWidth = std::clamp(static_cast<int>(std::lround(width * factor)), 1, kLogoWidth);
  fittedHeight = std::clamp(static_cast<int>(std::lround(height * factor)), 1, kLogoMaxRows);
}

// Puts `part` on a white canvas of the logo's width, centred across it.
Grey centred(const Grey& part) {
  Grey canvas{
      kLogoWidth, part.height,
      std::vector<uint8_t>(
          static_cast<std::size_t>(kLogoWidth) * static_cast<std::size_t>(part.height), kWhite)};
  // Needs part.width no greater than kLogoWidth, which cropped and scaled both keep. An odd
  // leftover goes to the right: 575 wide gives left 0 and a white last column.
  const int left = (kLogoWidth - part.width) / 2;
  for (int y = 0; y < part.height; ++y) {
    for (int x = 0; x < part.width; ++x)
      canvas.dots[static_cast<std::size_t>(y) * kLogoWidth + static_cast<std::size_t>(left + x)] =
          part.at(x, y);
  }
  return canvas;
}

// The output size comes from fittedSize, and stb fills every dot of out. A stride of 0 means
// tightly packed rows, and there is one channel. Returns false only when stb reports failure.
bool scaled(const Grey& source, Grey& out) {
  fittedSize(source.width, source.height, out.width, out.height);
  out.dots.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  return stbir_resize_uint8(source.dots.data(), source.width, source.height, 0, out.dots.data(),
                            out.width, out.height, 0, 1) != 0;
}

// Keeps the centre columns and the top rows. Example: 1000 wide gives left = 212, so columns 212
// to 787. A narrower picture keeps its full width, and centred widens it later.
Grey cropped(const Grey& source) {
  Grey out;
  out.width = std::min(source.width, kLogoWidth);
  out.height = std::min(source.height, kLogoMaxRows);
  const int left = (source.width - out.width) / 2;
  out.dots.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x)
      out.dots[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) +
               static_cast<std::size_t>(x)] = source.at(left + x, y);
  }
  return out;
}

// Sets the same bit Logo::dot reads. Example: x = 9 is byte 1 of the row with mask 0x80 >> 1 =
// 0x40.
void setDot(Logo& logo, int x, int row) {
  logo.bits[static_cast<std::size_t>(row) * kLogoRowBytes + static_cast<std::size_t>(x / 8)] |=
      static_cast<uint8_t>(0x80u >> (x % 8));
}

// The canvas must be kLogoWidth wide, which centred guarantees. Each dot strictly darker than the
// threshold is printed.
Logo thresholded(const Grey& canvas, int threshold) {
  Logo logo{canvas.height,
            std::vector<uint8_t>(static_cast<std::size_t>(canvas.height) * kLogoRowBytes, 0)};
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < kLogoWidth; ++x) {
      if (canvas.at(x, y) < threshold) setDot(logo, x, y);
    }
  }
  return logo;
}

// Floyd-Steinberg: each dot's rounding error goes on to its unvisited neighbours (7/16 right,
// 3/16 below left, 5/16 below, 1/16 below right), so grey areas keep their average darkness.
Logo dithered(const Grey& canvas, int threshold) {
  Logo logo{canvas.height,
            std::vector<uint8_t>(static_cast<std::size_t>(canvas.height) * kLogoRowBytes, 0)};
  // The levels are ints so that accumulated errors can go below 0 or above 255 without wrapping.
  std::vector<int> level(canvas.dots.begin(), canvas.dots.end());
  // Error pushed past the left, right or bottom edge is dropped. Integer division truncates toward
  // zero, so a small error such as 10 * 1 / 16 is lost.
  auto spread = [&](int x, int y, int error, int sixteenths) {
    if (x < 0 || x >= kLogoWidth || y >= canvas.height) return;
    level[static_cast<std::size_t>(y) * kLogoWidth + static_cast<std::size_t>(x)] +=
        error * sixteenths / 16;
  };
  for (int y = 0; y < canvas.height; ++y) {
    for (int x = 0; x < kLogoWidth; ++x) {
      const int value =
          level[static_cast<std::size_t>(y) * kLogoWidth + static_cast<std::size_t>(x)];
      const bool printed = value < threshold;
      if (printed) setDot(logo, x, y);
      // Example with threshold 128: level 100 prints, and its right neighbour gains 100*7/16 = 43.
      // Level 200 stays white with error -55, so the right neighbour loses 24.
      const int error = value - (printed ? 0 : kWhite);
      spread(x + 1, y, error, 7);
      spread(x - 1, y + 1, error, 3);
      spread(x, y + 1, error, 5);
      spread(x + 1, y + 1, error, 1);
    }
  }
  return logo;
}

// Why a picture of this size is refused; empty when it is not.
std::string sizeProblem(int width, int height) {
  if (width <= 0 || height <= 0) return "the picture is empty";
  // The product is taken in 64 bits. Example: 8192 x 4096 passes the side test but has 33,554,432
  // dots, over the 16,777,216 limit.
  if (width > kMaxImageSide || height > kMaxImageSide ||
      static_cast<int64_t>(width) * height > kMaxImagePixels)
    return "the picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
           "); at most " + std::to_string(kMaxImageSide) + " dots a side and " +
           std::to_string(kMaxImagePixels) + " dots in all";
  return {};
}

}  // namespace

// grey must hold width*height bytes, and the size is checked before they are copied. The steps are
// copy, optional invert, fit, centre, then one bit per dot.
LogoResult logoFromGrey(const uint8_t* grey, int width, int height, const LogoOptions& options) {
  if (std::string problem = sizeProblem(width, height); !problem.empty()) return refused(problem);
  Grey source{width, height,
              std::vector<uint8_t>(
                  grey, grey + static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
  if (options.invert) {
    for (auto& dot : source.dots) dot = static_cast<uint8_t>(kWhite - dot);
  }
  Grey fitted;
  if (options.fit == LogoFit::Crop) {
    fitted = cropped(source);
  } else if (!scaled(source, fitted)) {
    return refused("the picture could not be scaled");
  }
  // The canvas is always kLogoWidth wide and 1 to 255 rows high, as both fitting paths bound it.
  const Grey canvas = centred(fitted);
  LogoResult result;
  result.ok = true;
  result.sourceWidth = width;
  result.sourceHeight = height;
  result.logo = options.dither == LogoDither::FloydSteinberg
                    ? dithered(canvas, options.threshold)
                    : thresholded(canvas, options.threshold);
  return result;
}

LogoResult logoFromMemory(const uint8_t* data, std::size_t size, const LogoOptions& options) {
  if (size > kMaxImageFileBytes)
    return refused("the file is larger than " + std::to_string(kMaxImageFileBytes) + " bytes");
  // The limit above keeps size within int, the length type stb takes.
  const int length = static_cast<int>(size);
  int width = 0, height = 0, channels = 0;
  // The size is checked from the header before any dot is decoded.
  if (stbi_info_from_memory(data, length, &width, &height, &channels) == 0)
    return refused(std::string("not a picture this tool reads (BMP, PNG, PGM): ") +
                   stbi_failure_reason());
  if (std::string problem = sizeProblem(width, height); !problem.empty()) return refused(problem);
  // Asks stb for two channels, grey and alpha, whatever the file holds, so that onWhite can blend
  // out transparency.
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(data, length, &width, &height, &channels, 2));
  if (!pixels)
    return refused(std::string("the picture cannot be decoded: ") + stbi_failure_reason());
  // Checked again with the size the full decode reported.
  if (std::string problem = sizeProblem(width, height); !problem.empty()) return refused(problem);
  const std::vector<uint8_t> grey =
      onWhite(pixels.get(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  return logoFromGrey(grey.data(), width, height, options);
}

LogoResult logoFromFile(const std::string& path, const LogoOptions& options) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return refused("cannot open " + path);
  // One byte past the limit tells a file at the limit from a larger one.
  std::vector<uint8_t> bytes(kMaxImageFileBytes + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Only bad() is an error: a file shorter than the buffer sets eof and fail, which is expected.
  if (in.bad()) return refused("cannot read " + path);
  // A file over the limit leaves limit+1 bytes here, which logoFromMemory then refuses.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return logoFromMemory(bytes.data(), bytes.size(), options);
}

bool rewriteAsPng(const std::string& path, std::string& error) {
  int width = 0, height = 0, channels = 0;
  // Loaded as one grey channel, so any colour picture is reduced to grey levels.
  std::unique_ptr<stbi_uc, StbFree> grey(stbi_load(path.c_str(), &width, &height, &channels, 1));
  if (!grey) {
    error = std::string("cannot read back ") + path + ": " + stbi_failure_reason();
    return false;
  }
  std::string png;
  // The PNG is built in memory, so the file is truncated only after encoding has succeeded. A
  // failed encode leaves the original untouched.
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<std::size_t>(size));
  };
  if (!stbi_write_png_to_func(append, &png, width, height, 1, grey.get(), width)) {
    error = "cannot encode " + path + " as PNG";
    return false;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(png.data(), static_cast<std::streamsize>(png.size()));
  // Closing flushes the stream, so a failed write shows in the state tested next.
  file.close();
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

std::string previewLogo(const Logo& logo, int columns) {
  columns = std::clamp(columns, 1, kLogoWidth);
  // The block side is ceil(576 / columns). Example: 72 columns give 8-dot blocks, and 100 give
  // 6-dot blocks, 96 characters wide.
  const int block = (kLogoWidth + columns - 1) / columns;
  auto dark = [&](int blockX, int blockY) {
    int printed = 0, all = 0;
    // Edge blocks are cut to the logo, and only existing dots are counted. A block below the last
    // row has none and counts as light.
    for (int y = blockY * block; y < std::min((blockY + 1) * block, logo.rows); ++y) {
      for (int x = blockX * block; x < std::min((blockX + 1) * block, kLogoWidth); ++x) {
        ++all;
        printed += logo.dot(x, y) ? 1 : 0;
      }
    }
    return all > 0 && 2 * printed >= all;
  };
  const int blocksWide = (kLogoWidth + block - 1) / block;
  const int blocksHigh = (logo.rows + block - 1) / block;
  std::string text;
  // Each text line holds two block rows, upper and lower, drawn with half-block characters written
  // as UTF-8.
  for (int y = 0; y < blocksHigh; y += 2) {
    for (int x = 0; x < blocksWide; ++x) {
      const bool upper = dark(x, y);
      const bool lower = dark(x, y + 1);
      text += upper ? (lower ? "\u2588" : "\u2580") : (lower ? "\u2584" : " ");
    }
    text += '\n';
  }
  return text;
}

}  // namespace varek::tool
