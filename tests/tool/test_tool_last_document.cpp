// What a technician sees with `varek last-document` after a sale whose close
// had no answer: the document number against the one before the sale, and
// whether a document is still open, give the verdict without closing twice.
// The printer is varek-sim as a process of its own, so that the reply can be
// lost after the close took effect, or the power cut before the close.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "VarekLib.h"
#include "support/printer_fixture.h"
#include "support/sim_process.h"
#include "tool/tool_runner.h"

namespace varek::test {
namespace {

using namespace std::chrono_literals;

struct LastDocument {
  int number = -1;
  bool open = false;
  std::string text;
};

LastDocument lastDocument(const std::string& port) {
  LastDocument found;
  const ToolRun run = runTool({"last-document", "--port", port, "--json"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  if (run.exitCode != 0) return found;
  const auto reply = nlohmann::json::parse(run.out);
  found.number = reply["lastDocumentNumber"].get<int>();
  found.open = reply["documentOpen"].get<bool>();
  found.text = runTool({"last-document", "--port", port}).out;
  return found;
}

// A sale through the library, up to the close, which is left to the case.
void openSale(const std::string& port) {
  ASSERT_EQ(openPort(port.c_str(), 115200), VAREK_OK);
  ASSERT_EQ(libOpenDocument(1, 1, "Anna", 0), VAREK_OK);
  ASSERT_EQ(libAddPosition("Milk", "", 1000, 145, 1, 0, 0), VAREK_OK);
  ASSERT_EQ(libAddPayment(0, 200, "Cash"), VAREK_OK);
}

TEST(ToolLastDocument, LostCloseReplyReadsAsRegistered) {
  TempDir dir;
  SimProcess sim(dir.path());
  ASSERT_TRUE(sim.start());
  const LastDocument before = lastDocument(sim.linkPath());
  ASSERT_FALSE(before.open);
  EXPECT_EQ(before.number, 0);
  EXPECT_NE(before.text.find("no document registered yet"), std::string::npos) << before.text;

  ASSERT_TRUE(sim.control("lose-reply 31"));
  openSale(sim.linkPath());
  EXPECT_EQ(libCloseDocument(0).result, VAREK_ERR_TIMEOUT);
  releasePort();

  const LastDocument after = lastDocument(sim.linkPath());
  EXPECT_EQ(after.number, before.number + 1) << "the receipt was registered";
  EXPECT_FALSE(after.open);
  EXPECT_NE(after.text.find("No document is open: document 1 was the last one the printer "
                            "registered"),
            std::string::npos)
      << after.text;
}

TEST(ToolLastDocument, PowerCutBeforeTheCloseReadsAsStillOpen) {
  TempDir dir;
  SimProcess sim(dir.path());
  ASSERT_TRUE(sim.start());
  const LastDocument before = lastDocument(sim.linkPath());

  openSale(sim.linkPath());
  ASSERT_TRUE(sim.send("power-cut"));
  ASSERT_TRUE(sim.waitForExit(10s));
  releasePort();
  ASSERT_TRUE(sim.start()) << "the register is switched on again";

  const LastDocument after = lastDocument(sim.linkPath());
  EXPECT_EQ(after.number, before.number) << "nothing was registered";
  EXPECT_TRUE(after.open);
  EXPECT_NE(after.text.find("A document is still open"), std::string::npos) << after.text;
}

}  // namespace
}  // namespace varek::test
