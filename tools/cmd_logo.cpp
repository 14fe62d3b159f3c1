// SPDX-License-Identifier: LGPL-2.1-or-later
// varek logo save FILE.bmp and varek logo delete: the logo stored in the
// printer. (Uploading a picture is cmd_logo_load.cpp.)
#include <string>

#include "tool.h"

namespace varek::tool {

namespace {

void showRows(int rowsDone, int rowsTotal, void* context) {
  static_cast<ProgressBar*>(context)->show(rowsDone, rowsTotal);
}

int saveLogo(Device& device, Output& out, const std::string& path) {
  int result = VAREK_OK;
  {
    // The export reads two blocks per row, a while on a slow line: a bar on a terminal.
    ProgressBar bar("rows");
    result = saveLogoToFileWithProgress(path.c_str(), showRows, &bar);
  }
  if (!device.succeeded("saveLogoToFile(" + quotedText(path) + ")", result)) return kExitDevice;
  out.value("file", path, "logo written to");
  return kExitOk;
}

}  // namespace

void addLogoCommands(CLI::App& app, Tool& tool) {
  auto* logo = app.add_subcommand("logo", "the logo stored in the printer");
  logo->require_subcommand(1);

  static std::string path;
  auto* save = logo->add_subcommand("save", "write the stored logo to a 1-bit bitmap file");
  save->add_option("FILE", path, "the bitmap file to write (.bmp)")->required();
  tool.onDevice(save, "logo save",
                [](Device& device, Output& out) { return saveLogo(device, out, path); });

  tool.onDevice(
      logo->add_subcommand("delete", "delete the stored logo"), "logo delete",
      [](Device& device, Output&) { return device.outcome("libDeleteLogo()", libDeleteLogo()); });

  addLogoLoadCommand(logo, tool);
}

}  // namespace varek::tool
