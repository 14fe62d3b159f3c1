// SPDX-License-Identifier: LGPL-2.1-or-later
// varek with files: pictures uploaded as the logo and exported again (pixels
// compared through Pillow, an independent decoder), and the exchange log that
// the library really wrote, decoded by log show.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/pillow.h"
#include "support/printer_fixture.h"
#include "tool/log_show_check.h"
#include "tool/tool_runner.h"
#include "varek_sim/virtual_printer.h"

namespace varek::test {
namespace {

TEST(ToolFiles, LogoLoadThenSaveKeepsEveryDot) {
  TempDir dir;
  // A 576 x 40 picture: diagonal stripes and a frame, written as PNG, BMP and PGM.
  const std::string made = runPython(
      "from PIL import Image\n"
      "im = Image.new('L', (576, 40), 255)\n"
      "px = im.load()\n"
      "for y in range(40):\n"
      "    for x in range(576):\n"
      "        if (x + y) % 7 < 3 or x in (0, 575) or y in (0, 39):\n"
      "            px[x, y] = 0\n"
      "im.save('pic.png'); im.save('pic.bmp'); im.save('pic.pgm')\n",
      "");
  ASSERT_EQ(made, "");
  const std::string expected = pictureDots("pic.png");
  ASSERT_EQ(expected.substr(0, 7), "576 40\n");
  for (const char* picture : {"pic.png", "pic.bmp", "pic.pgm"}) {
    sim::VirtualPrinter printer;
    printer.start();
    const std::string port = printer.portPath();
    const ToolRun load =
        runTool({"logo", "load", picture, "--crop", "--threshold", "128", "--port", port});
    ASSERT_EQ(load.exitCode, 0) << picture << load.out << load.err;
    EXPECT_NE(load.out.find("40"), std::string::npos) << load.out;  // rows, and the preview
    const auto requests = printer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, 0x15);
    EXPECT_EQ(requests[0].blockData.size(), 40u * 72u);

    ASSERT_EQ(runTool({"logo", "save", "saved.bmp", "--port", port}).exitCode, 0);
    EXPECT_EQ(pictureDots("saved.bmp"), expected) << picture;
  }
}

TEST(ToolFiles, LogoLoadRefusesWhatIsNotAPicture) {
  TempDir dir;
  sim::VirtualPrinter printer;
  printer.start();
  std::ofstream("not-a-picture.png") << "hello";
  const ToolRun run = runTool({"logo", "load", "not-a-picture.png", "--port", printer.portPath()});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("not-a-picture.png"), std::string::npos) << run.err;
  EXPECT_TRUE(printer.received().empty());
}

TEST(ToolFiles, LogShowDecodesTheLogTheLibraryWrote) {
  TempDir dir;
  sim::VirtualPrinter printer;
  printer.start();
  expectLogShowDecodesTheLibrarysLog(
      printer, printer.portPath(),
      [](const std::vector<std::string>& args) { return runTool(args); });
}

}  // namespace
}  // namespace varek::test
