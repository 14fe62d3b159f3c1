// SPDX-License-Identifier: LGPL-2.1-or-later
// varek logo load IMAGE: a BMP, PNG or PGM picture fitted to the printer's 576
// dots (scaled or cropped), reduced to one bit per dot (dithered or at a
// threshold), uploaded as the logo, and shown as a preview.
#include <string>

#include "logo_image.h"
#include "tool.h"

namespace varek::tool {

namespace {

struct LoadOptions {
  std::string image;
  bool crop = false;
  int threshold = -1;  // -1: dither
  bool invert = false;
  bool noPreview = false;
};

int loadLogo(Device& device, Output& out, const LoadOptions& load) {
  LogoOptions options;
  options.fit = load.crop ? LogoFit::Crop : LogoFit::Scale;
  options.dither = load.threshold < 0 ? LogoDither::FloydSteinberg : LogoDither::Threshold;
  if (load.threshold >= 0) options.threshold = load.threshold;
  options.invert = load.invert;
  const LogoResult picture = logoFromFile(load.image, options);
  if (!picture.ok) throw UsageError(load.image + ": " + picture.error);
  out.data()["source"] = {{"width", picture.sourceWidth}, {"height", picture.sourceHeight}};
  out.value("rows", picture.logo.rows,
            std::to_string(picture.sourceWidth) + "x" + std::to_string(picture.sourceHeight) +
                " picture as logo rows of 576 dots");
  if (!load.noPreview) out.text(previewLogo(picture.logo));

  // One block transfer: the bar shows the picture ready, then the upload done.
  ProgressBar bar("steps");
  bar.show(1, 2);
  const int size = static_cast<int>(picture.logo.bits.size());
  const int result = libLoadLogo(size, picture.logo.bits.data());
  bar.show(2, 2);
  return device.outcome("libLoadLogo(" + std::to_string(size) + ", ...)", result);
}

}  // namespace

void addLogoLoadCommand(CLI::App* logo, Tool& tool) {
  static LoadOptions load;
  auto* sub = logo->add_subcommand("load", "upload a BMP, PNG or PGM picture as the logo");
  sub->add_option("IMAGE", load.image, "the picture file")->required();
  sub->add_flag("--crop", load.crop, "dot for dot, cropped to 576 dots (default: scaled to fit)");
  sub->add_option("--threshold", load.threshold,
                  "grey level below which a dot prints, 0-255 "
                  "(default: dithered)")
      ->check(CLI::Range(0, 255));
  sub->add_flag("--invert", load.invert, "print the light parts instead of the dark ones");
  // A plain flag: CLI11 shows a negated one as "--no-preview{false}" in the help.
  sub->add_flag("--no-preview", load.noPreview, "do not show the preview");
  tool.onDevice(sub, "logo load",
                [](Device& device, Output& out) { return loadLogo(device, out, load); });
}

}  // namespace varek::tool
