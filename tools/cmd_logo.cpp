// SPDX-License-Identifier: LGPL-2.1-or-later
// varek logo save FILE.bmp and varek logo delete: the logo stored in the
// printer. (Uploading a picture is cmd_logo_load.cpp.)
#include <cctype>
#include <cstdio>
#include <string>

#include "logo_image.h"
#include "tool.h"

namespace varek::tool {

namespace {

void showRows(int rowsDone, int rowsTotal, void* context) {
  static_cast<ProgressBar*>(context)->show(rowsDone, rowsTotal);
}

// The format the file's name asks for: the printer's logo export writes a
// bitmap, which is rewritten as PNG for a .png name. Any other name is refused
// before anything is sent, rather than given a bitmap it does not announce.
enum class Format { Bitmap, Png };

Format formatOf(const std::string& path) {
  const auto dot = path.find_last_of('.');
  std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "bmp") return Format::Bitmap;
  if (extension == "png") return Format::Png;
  throw UsageError("cannot tell the format of " + path +
                   ": name it .bmp or .png; nothing was sent");
}

int saveLogo(Device& device, Output& out, const std::string& path) {
  const Format format = formatOf(path);
  int result = VAREK_OK;
  {
    // The export reads two blocks per row, a while on a slow line: a bar on a terminal.
    ProgressBar bar("rows");
    result = saveLogoToFileWithProgress(path.c_str(), showRows, &bar);
  }
  if (!device.succeeded("saveLogoToFile(" + quotedText(path) + ")", result)) return kExitDevice;
  std::string error;
  if (format == Format::Png && !rewriteAsPng(path, error)) {
    std::remove(path.c_str());  // no bitmap left behind under a PNG name
    out.error(error);
    return kExitDevice;
  }
  out.value("file", path, "logo written to");
  out.value("format", format == Format::Png ? "png" : "bmp", "format");
  return kExitOk;
}

}  // namespace

void addLogoCommands(CLI::App& app, Tool& tool) {
  auto* logo = app.add_subcommand("logo", "the logo stored in the printer");
  logo->require_subcommand(1);

  static std::string path;
  auto* save = logo->add_subcommand("save", "write the stored logo to a picture file");
  save->add_option("FILE", path, "the file to write: FILE.bmp (1-bit bitmap) or FILE.png")
      ->required();
  tool.onDevice(save, "logo save",
                [](Device& device, Output& out) { return saveLogo(device, out, path); });

  tool.onDevice(
      logo->add_subcommand("delete", "delete the stored logo"), "logo delete",
      [](Device& device, Output&) { return device.outcome("libDeleteLogo()", libDeleteLogo()); });

  addLogoLoadCommand(logo, tool);
}

}  // namespace varek::tool
