// SPDX-License-Identifier: LGPL-2.1-or-later
// Files as the DLL handles them on Windows, where a file that another program
// has open cannot be replaced or shared: the logo export then fails and the old
// file stays; the log waits a bounded time for its turn and otherwise loses
// that one entry, never the exchange. The other program is the DLL host
// itself, holding the file open without sharing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dll_client.h"
#include "support/printer_fixture.h"

using namespace varek::test;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Opens the file in the Wine process without sharing, until release().
void hold(const std::string& path) {
  varek::wine::Request request("hold");
  request << varek::wine::windowsPathOf(path.c_str());
  ASSERT_EQ(varek::wine::runForInt(request), 0) << "cannot hold " << path;
}

void release() {
  varek::wine::Request request("release");
  varek::wine::runForInt(request);
}

class WindowsFiles : public PrinterTest {
 protected:
  void TearDown() override { release(); }
  TempDir dir;
};

TEST_F(WindowsFiles, LogoExportOverAFileInUseKeepsTheOldFile) {
  std::ofstream("logo.bmp") << "old picture";
  hold(dir.path() + "/logo.bmp");
  EXPECT_EQ(saveLogoToFile("logo.bmp"), VAREK_ERR_FILE_OPEN);
  release();
  EXPECT_EQ(readFile("logo.bmp"), "old picture");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1)
      << "the temporary file is removed";
  EXPECT_EQ(saveLogoToFile("logo.bmp"), VAREK_OK);
  EXPECT_EQ(readFile("logo.bmp").substr(0, 2), "BM");
}

TEST_F(WindowsFiles, LogHeldByAnotherProgramLosesOnlyThatEntry) {
  std::ofstream("fr_varek.log") << "EARLIER";
  setDebugLevel(1);
  printer.setPayload(0x00, {"1", "2", "3"});
  hold(dir.path() + "/fr_varek.log");
  EXPECT_EQ(libGetStatusFlags().result, VAREK_OK) << "the exchange goes on";
  release();
  EXPECT_EQ(readFile("fr_varek.log"), "EARLIER");
  EXPECT_EQ(libGetStatusFlags().result, VAREK_OK);
  EXPECT_NE(readFile("fr_varek.log").find("\nSend:"), std::string::npos) << "logging resumes";
}

}  // namespace
