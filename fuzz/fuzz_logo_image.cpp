// SPDX-License-Identifier: LGPL-2.1-or-later
// Feeds arbitrary bytes to the varek tool's logo loader as a picture file (BMP, PNG, PGM or
// anything else), with every fitting and dithering choice, and previews the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "logo_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  varek::tool::LogoOptions options;
  options.fit = (data[0] & 1) ? varek::tool::LogoFit::Crop : varek::tool::LogoFit::Scale;
  options.dither =
      (data[0] & 2) ? varek::tool::LogoDither::Threshold : varek::tool::LogoDither::FloydSteinberg;
  options.invert = data[0] & 4;
  options.threshold = data[1] + (data[0] >> 7);  // 0 to 256
  const auto result = varek::tool::logoFromMemory(data + 2, size - 2, options);
  if (!result.ok) return 0;
  const auto& logo = result.logo;
  if (logo.rows < 1 || logo.rows > varek::tool::kLogoMaxRows ||
      logo.bits.size() != static_cast<size_t>(logo.rows) * varek::tool::kLogoRowBytes)
    abort();
  (void)varek::tool::previewLogo(logo, 1 + data[0] % 80);
  return 0;
}
