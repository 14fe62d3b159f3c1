// SPDX-License-Identifier: LGPL-2.1-or-later
// What varek says to a new user, and what it sends: texts in the printer's code page (a
// character it lacks refused and named before anything goes out), a port that cannot be opened
// explained in words and kept out of the JSON document, a mistyped subcommand named with the
// nearest one, the printer's own text after a refusal, and the logo saved in the format its
// name asks for.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "VarekLib.h"
#include "support/printer_fixture.h"
#include "tool/tool_runner.h"
#include "varek_sim/virtual_printer.h"

namespace varek::test {
namespace {

// The locale's encoding decides how an argument is read; these tests give UTF-8.
const std::vector<std::string> kUtf8 = {"LC_ALL=C.UTF-8"};

// kUtf8 makes the argument arrive as UTF-8. rawPaper holds the bytes as they arrived and paper
// holds them as the printer decodes them, so the two checks together show the text encoded and
// read back.
TEST(ToolMessages, TextsGoOutInThePrintersCodePage) {
  sim::VirtualPrinter printer;
  printer.start();
  const ToolRun run = runTool({"print", "Смена открыта", "--port", printer.portPath()}, kUtf8);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // One CP866 byte a letter on the wire; the paper shows the letters again.
  const std::string cp866 = "\x91\xAC\xA5\xAD\xA0 \xAE\xE2\xAA\xE0\xEB\xE2\xA0";
  EXPECT_NE(printer.rawPaper().find(cp866), std::string::npos);
  EXPECT_NE(printer.paper().find("Смена открыта"), std::string::npos) << printer.paper();

  // Another code page on request: the CP866 paper then shows what a real printer would.
  printer.clearPaper();
  ASSERT_EQ(runTool({"print", "Смена", "--codepage", "CP1251", "--port", printer.portPath()}, kUtf8)
                .exitCode,
            0);
  EXPECT_NE(printer.rawPaper().find("\xD1\xEC\xE5\xED\xE0"), std::string::npos);
  // This absence check shows that the tool really switched encodings instead of sending the
  // default one.
  EXPECT_EQ(printer.paper().find("Смена"), std::string::npos) << printer.paper();
}

// All four argument lists must fail with exit 2. Three carry a character CP866 lacks (in a print
// line, an operator name, a fiscalize field), and the last names an unknown code page; args.back()
// picks which message is expected.
TEST(ToolMessages, ACharacterTheCodePageLacksIsRefusedBeforeAnythingIsSent) {
  sim::VirtualPrinter printer;
  printer.start();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"print", "Смена открыта €"},
        {"report", "x", "Касса №1 ✓"},
        {"fiscalize", "A", "B", "C", "€", "--yes"},
        {"print", "ok", "--codepage", "no-such-code-page"}}) {
    std::vector<std::string> line = args;
    line.insert(line.end(), {"--port", printer.portPath()});
    const ToolRun run = runTool(line, kUtf8);
    EXPECT_EQ(run.exitCode, 2) << args[0] << run.out;
    const bool unknown = args.back() == "no-such-code-page";
    EXPECT_NE(run.err.find(unknown ? "unknown code page no-such-code-page"
                                   : "is not in the printer's code page CP866"),
              std::string::npos)
        << run.err;
  }
  // A lone character must be named in the message together with its code point.
  EXPECT_NE(runTool({"print", "€", "--port", printer.portPath()}, kUtf8).err.find("'€' (U+20AC)"),
            std::string::npos);
  // One printer is shared, so this single check covers all five runs above.
  EXPECT_TRUE(printer.received().empty()) << "nothing was sent";
}

// With `--json` standard output must begin with '{' (rfind at position 0). The library's
// CreateFile wording stays in `detail`, while errno 2 and its text appear under `systemError` and
// in `error`.
TEST(ToolMessages, APortThatCannotBeOpenedIsExplainedAndTheJsonStaysJson) {
  const ToolRun json = runTool({"--json", "--port", "/dev/ttyUSB9", "status"});
  EXPECT_EQ(json.exitCode, 1);
  ASSERT_EQ(json.out.rfind("{", 0), 0u) << "nothing before the document: " << json.out;
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["detail"], "CreateFile failed with error 2.");
  EXPECT_EQ(document["systemError"]["number"], 2);
  EXPECT_EQ(document["systemError"]["text"], "No such file or directory");
  EXPECT_NE(document["error"].get<std::string>().find("No such file or directory"),
            std::string::npos);

  // /dev/null opens, so the failure comes later, with errno 25. In text mode the explanation goes
  // only to standard error.
  const ToolRun text = runTool({"status", "--port", "/dev/null"});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.out.find("GetCommState failed"), std::string::npos) << text.out;
  EXPECT_NE(text.err.find("Inappropriate ioctl for device"), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("GetCommState failed with error 25."), std::string::npos) << text.err;
}

// Suggestions work at the top level and inside `report` and `ect`, even when options come before
// the subcommand. A word with nothing close gets no suggestion, which the check after the loop
// confirms.
TEST(ToolMessages, AMistypedSubcommandIsNamedWithTheNearestOne) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"stauts"}, "'stauts' is not a subcommand; did you mean 'status'?"},
      {{"--port", "/dev/x", "coutners", "3"},
       "'coutners' is not a subcommand; did you mean 'counters'?"},
      {{"report", "zz"}, "'zz' is not a subcommand of 'report'; did you mean 'z'?"},
      {{"ect", "actviate", "--yes"},
       "'actviate' is not a subcommand of 'ect'; did you mean 'activate'?"},
      {{"frobnicate"}, "'frobnicate' is not a subcommand"},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.said;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  EXPECT_EQ(runTool({"frobnicate"}).err.find("did you mean"), std::string::npos);

  // With `--json` a usage error is still a document, carrying `ok` false and `exitStatus` 2.
  const ToolRun json = runTool({"--json", "stauts"});
  EXPECT_EQ(json.exitCode, 2);
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["ok"], false);
  EXPECT_EQ(document["exitStatus"], 2);
  EXPECT_EQ(document["error"], "'stauts' is not a subcommand; did you mean 'status'?");
}

// A new virtual printer has no open shift, so the Z report is refused with 0x40. JSON and standard
// error must both carry the printer's own text for that code.
TEST(ToolMessages, ARefusalComesWithThePrintersOwnText) {
  sim::VirtualPrinter printer;
  printer.start();
  const ToolRun run = runTool({"report", "z", "--yes", "--json", "--port", printer.portPath()});
  EXPECT_EQ(run.exitCode, 1);
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ(document["deviceError"]["code"], 0x40);
  EXPECT_EQ(document["deviceError"]["text"], "SHIFT CLOSED");
  EXPECT_NE(run.err.find("64 device error 64 (0x40): SHIFT CLOSED"), std::string::npos) << run.err;
}

// 8 rows of 72 bytes, each 0xF0, are loaded through the library first. The upper-case `.PNG` must
// still give a PNG file, so the extension is matched regardless of case.
TEST(ToolMessages, TheLogoIsSavedInTheFormatItsNameAsks) {
  TempDir dir;
  sim::VirtualPrinter printer;
  printer.start();
  ASSERT_EQ(openPort(printer.portPath().c_str(), 115200), VAREK_OK);
  std::vector<unsigned char> rows(8 * 72, 0xF0);
  ASSERT_EQ(libLoadLogo(static_cast<int>(rows.size()), rows.data()), VAREK_OK);
  releasePort();
  const ToolRun png = runTool({"logo", "save", "logo.PNG", "--port", printer.portPath()});
  ASSERT_EQ(png.exitCode, 0) << png.err;
  std::ifstream file("logo.PNG", std::ios::binary);
  std::string head(8, '\0');
  file.read(head.data(), 8);
  EXPECT_EQ(head, "\x89PNG\r\n\x1A\n");

  // Clearing the transcript lets the check below show that the refused `.jpg` save sent nothing at
  // all.
  printer.clearTranscript();
  const ToolRun other = runTool({"logo", "save", "logo.jpg", "--port", printer.portPath()});
  EXPECT_EQ(other.exitCode, 2);
  EXPECT_NE(other.err.find("name it .bmp or .png"), std::string::npos) << other.err;
  EXPECT_TRUE(printer.received().empty());

  // The help must list `--no-preview` but must not print a "{false}" default next to it.
  const ToolRun help = runTool({"logo", "load", "--help"});
  EXPECT_NE(help.out.find("--no-preview"), std::string::npos);
  EXPECT_EQ(help.out.find("{false}"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace varek::test
