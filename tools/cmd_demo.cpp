// SPDX-License-Identifier: LGPL-2.1-or-later
// varek demo: a complete sale and a batch-mode sale, call by call, with the
// receipts the printer printed. Without a port it starts the virtual printer
// itself; on a real printer it registers real sales and so asks first.
// varek sim: the virtual printer in the foreground. varek cancel: cancel the
// document the printer holds open.
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"
#include "tool.h"

namespace varek::tool {

namespace {

// Library codes: document type 1 is a sale, payment types 0 and 1, discount kind 0 is a
// percentage. The call texts in the sales spell these out as numbers.
constexpr unsigned char kSaleDocument = 1;
constexpr unsigned char kCash = 0;
constexpr unsigned char kCard = 1;
constexpr unsigned char kPercent = 0;

// Runs the calls of one sale, stopping at the first failure.
class Sale {
 public:
  // Holds a reference, so a Sale must not outlive its Device.
  explicit Sale(Device& device) : device_(device) {}
  // failed_ keeps the first failing result; once it is set, step and close do nothing more.
  bool ok() const { return failed_ == 0; }

  // The open always reads its reply; with the batch-mode bit the commands after it do not.
  void open(const std::string& call, unsigned char documentType) {
    const int result = libOpenDocument(documentType, 1, "Anna", 0);
    step(call, result);
    // Batch mode counts only if the open succeeded and the type carries the batch-mode bit; a
    // failed open leaves it off.
    batch_ = result == VAREK_OK && (documentType & VAREK_DOCUMENT_BATCH_MODE) != 0;
  }

  void step(const std::string& call, int result, std::string note = {}) {
    if (failed_ != 0) return;
    // In batch mode a success only means the command went out, so the note says so instead of
    // implying a reply.
    if (batch_ && result == VAREK_OK) note = "(sent; batch mode reads no reply)";
    if (!device_.succeeded(call, result, note)) failed_ = result;
  }

  void close() {
    if (failed_ != 0) return;
    const ReplyRecord reply = libCloseDocument(0);
    // Cleared before step, so the close is logged with its reply fields and not with the
    // batch-mode note.
    batch_ = false;  // the close switched batch mode off
    step("libCloseDocument(0)", reply.result, "reply fields: " + joinFields(replyFields(reply)));
  }

  // After a failure the printer may still hold the document: cancel it.
  void cancelIfFailed() {
    // Goes through check, not step, so the cancel's own result leaves failed_ and ok() untouched.
    if (failed_ != 0) device_.check("libCancelDocument()", libCancelDocument());
  }

 private:
  Device& device_;
  bool batch_ = false;
  int failed_ = 0;
};

// Quantities, prices and the discount are fixed-point integers: 2000 is 2.000, 145 is 1.45 and
// 10000 is 10.000%, as the call texts show.
bool plainSale(Device& device, Output& out) {
  out.text("\nSale 1: every command waits for the printer's answer");
  Sale sale(device);
  sale.open("libOpenDocument(1, 1, \"Anna\", 0)", kSaleDocument);
  sale.step("libAddPosition(\"Milk 3.2%\", \"4601234567890\", 2.000, 1.45, 1, 1, 0)",
            libAddPosition("Milk 3.2%", "4601234567890", 2000, 145, 1, 1, 0));
  sale.step("libAddPosition(\"Rye bread\", \"4600987654321\", 1.000, 2.10, 1, 2, 0)",
            libAddPosition("Rye bread", "4600987654321", 1000, 210, 1, 2, 0));
  sale.step("libAddDiscount(0, \"Loyalty card\", 10.000%)",
            libAddDiscount(kPercent, "Loyalty card", 10000));
  sale.step("libSubTotal()", libSubTotal());
  sale.step("libAddPayment(1, 2.00, \"Card\")", libAddPayment(kCard, 200, "Card"));
  sale.step("libAddPayment(0, 5.00, \"Cash\")", libAddPayment(kCash, 500, "Cash"));
  sale.close();
  sale.step("libCutDocument()", libCutDocument());
  sale.cancelIfFailed();
  return sale.ok();
}

// Runs the same Sale steps as plainSale; the difference lies in the batch-mode bit at the open and
// the close that reports the outcome.
bool batchSale(Device& device, Output& out) {
  out.text(
      "\nSale 2: batch mode (document type 0x11): the in-document commands are only sent,\n"
      "the printer answers the open and the close, and the close reports the outcome");
  Sale sale(device);
  sale.open("libOpenDocument(0x11, 1, \"Anna\", 0)", kSaleDocument | VAREK_DOCUMENT_BATCH_MODE);
  sale.step("libAddPosition(\"Apples\", \"2000000000017\", 1.250, 1.60, 2, 1, 0)",
            libAddPosition("Apples", "2000000000017", 1250, 160, 2, 1, 0));
  sale.step("libAddPosition(\"Coffee beans\", \"4607001234567\", 1.000, 7.99, 1, 1, 0)",
            libAddPosition("Coffee beans", "4607001234567", 1000, 799, 1, 1, 0));
  sale.step("libPrintString(\"Thank you for shopping with us\", 0)",
            libPrintString("Thank you for shopping with us", 0));
  sale.step("libSubTotal()", libSubTotal());
  sale.step("libAddPayment(0, 10.00, \"Cash\")", libAddPayment(kCash, 1000, "Cash"));
  sale.close();
  sale.step("libCutDocument()", libCutDocument());
  sale.cancelIfFailed();
  return sale.ok();
}

// Only the virtual printer has paper to show. takeNewPaper gives what was printed since the last
// take, and each line gets a "    | " prefix: "a\nb\n" prints two lines, because start reaches the
// size after the final newline.
void showPaper(Device& device, Output& out, json& receipts) {
  if (!device.isVirtual()) return;
  const std::string paper = device.takeNewPaper();
  receipts.push_back(paper);
  out.text("\nPrinted by the virtual printer:");
  size_t start = 0;
  while (start < paper.size()) {
    size_t end = paper.find('\n', start);
    if (end == std::string::npos) end = paper.size();
    out.text("    | " + paper.substr(start, end - start));
    start = end + 1;
  }
}

int runDemo(const Globals& globals, Output& out) {
  // Confirmation is asked only for a named real port; with --sim or no port, the sales go to the
  // virtual printer.
  if (!globals.port.empty() && !globals.sim)
    confirm(globals,
            "register two real sales in the fiscal memory of the printer on " + globals.port);
  out.text("Varek demo: a sale and a batch-mode sale through libVarekLib (driver version " +
           std::to_string(getDriverVersion()) + ")");
  Device device(globals, out);
  device.connectOrStartSimulator();
  json receipts = json::array();
  const bool first = plainSale(device, out);
  showPaper(device, out, receipts);
  // The second sale runs only after the first succeeded. Its paper is still shown if it fails, so
  // receipts holds one or two entries.
  const bool second = first && batchSale(device, out);
  if (first) showPaper(device, out, receipts);
  out.data()["paper"] = receipts;
  out.text(first && second ? "\nDemo finished: both sales were printed."
                           : "\nDemo stopped: a call failed (see above).");
  return first && second ? kExitOk : kExitDevice;
}

// Fails with a usage status where the platform has no simulator, and with a device status if the
// program cannot be found. Any return from runInstead is treated as failure and its error text
// printed.
int runSimulator(const Globals& globals, const std::vector<std::string>& args) {
  if (const std::string why = platform::whySimulatorUnavailable(); !why.empty()) {
    std::fprintf(stderr, "varek sim: %s\n", why.c_str());
    return kExitUsage;
  }
  const std::string program = platform::findSimulator(globals.simProgram);
  if (program.empty()) {
    std::fprintf(stderr,
                 "varek sim: varek-sim not found; build it or name it with --sim-program PATH\n");
    return kExitDevice;
  }
  std::string error;
  platform::runInstead(program, args, error);
  std::fprintf(stderr, "varek sim: %s\n", error.c_str());
  return kExitDevice;
}

}  // namespace

void addDemoCommands(CLI::App& app, Tool& tool) {
  auto* demo = app.add_subcommand(
      "demo", "run a sale and a batch-mode sale (on a virtual printer unless --port is given)");
  tool.deviceOptions(demo, true);
  // The callback only stores tool.action, to be run after parsing. The lambdas keep references to
  // tool, which must outlive the app.
  demo->callback([&tool] {
    tool.action = [&tool] {
      return tool.run("demo", [&tool](Output& out) { return runDemo(tool.globals, out); });
    };
  });

  auto* sim = app.add_subcommand("sim", "run the virtual printer in the foreground (until Ctrl+C)");
  sim->add_option("--sim-program", tool.globals.simProgram, "the varek-sim program");
  sim->footer("Any further arguments go to varek-sim: [--link PATH] [--paper FILE] [--state FILE]");
  // prefix_command leaves everything after sim's own options unparsed. remaining() collects those
  // arguments when the callback runs, and they are captured by value.
  sim->prefix_command();
  sim->callback([&tool, sim] {
    tool.action = [&tool, args = sim->remaining()] { return runSimulator(tool.globals, args); };
  });

  // Cancels whatever document the printer holds open, through the same outcome reporting as the
  // other device commands.
  tool.onDevice(app.add_subcommand("cancel", "cancel the document the printer holds open"),
                "cancel", [](Device& device, Output&) {
                  return device.outcome("libCancelDocument()", libCancelDocument());
                });
}

}  // namespace varek::tool
