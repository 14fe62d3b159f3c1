// SPDX-License-Identifier: LGPL-2.1-or-later
#include "varek_sim/control.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <vector>

#include "refusal_texts.h"

namespace varek::sim {

// Lists the verbs applyControl below accepts, with their arguments; the two must be kept in step.
const char* const kControlHelp =
    "  lose-reply CMD [CUT]  carry out the next request with command CMD (two hex digits) and\n"
    "                        lose its reply (send only its first CUT bytes)\n"
    "  power-cut [N]         the power goes after N more requests (none: now)\n"
    "  paper-out [LINES]     the paper runs out after LINES more printed lines (none: now)\n"
    "  paper-loaded          paper loaded again\n"
    "  cover-open [LINES]    the cover opens after LINES more printed lines (none: now)\n"
    "  cover-closed          cover closed again\n"
    "  busy MS               every reply goes out MS milliseconds late (0: not busy)\n"
    "  baud RATE             the printer's own line speed (0: it follows the line)\n"
    "  unplug MS             the cable is pulled now and plugged back after MS milliseconds\n"
    "  keypad-document [open]\n"
    "                        a service document made at the register's own keyboard (open:\n"
    "                        begun and left open)\n";

namespace {

// One hour in milliseconds. It is number()'s default ceiling, which busy and unplug rely on.
constexpr uint64_t kLongestWaitMs = 3'600'000;

// Splits on any run of whitespace, so "busy    5" still gives exactly two words and a blank line
// gives none.
std::vector<std::string> wordsOf(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::optional<uint64_t> number(const std::string& text, int base = 10,
                               uint64_t largest = kLongestWaitMs) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole word must parse. "12x" stops early and fails, "-5" fails for an unsigned target, and
  // a value above `largest` fails, for example 3600001 for busy. Base 16 accepts either letter
  // case and no "0x" prefix.
  if (error != std::errc() || end != text.data() + text.size() || value > largest)
    return std::nullopt;
  return value;
}

// The optional count after the command word: 0 when it is missing.
std::optional<uint64_t> optionalCount(const std::vector<std::string>& words) {
  // A bare verb counts as 0, which the help calls "now". Counts may reach UINT32_MAX, well above
  // the millisecond ceiling.
  if (words.size() == 1) return 0;
  if (words.size() != 2) return std::nullopt;
  return number(words[1], 10, UINT32_MAX);
}

std::optional<std::chrono::milliseconds> duration(const std::vector<std::string>& words) {
  // Exactly one argument; unlike the counts, a duration cannot be left out.
  if (words.size() != 2) return std::nullopt;
  auto ms = number(words[1]);
  if (!ms) return std::nullopt;
  return std::chrono::milliseconds(*ms);
}

std::string loseReply(VirtualPrinter& printer, const std::vector<std::string>& words) {
  // The code must be exactly two characters, so "A" and "0A1" are refused before parsing, while
  // "4a" and "4A" both give 0x4A.
  if (words.size() < 2 || words.size() > 3 || words[1].size() != 2)
    return "takes a command code in two hex digits and an optional byte count";
  auto command = number(words[1], 16, 0xFF);
  std::optional<uint64_t> cut;
  // A cut of 0 is kept and differs from a missing cut: a missing one reaches the fault plan as
  // nullopt, which silences the reply.
  if (words.size() == 3) cut = number(words[2], 10, UINT32_MAX);
  if (!command || (words.size() == 3 && !cut))
    return "takes a command code in two hex digits and an optional byte count";
  printer.loseReply(static_cast<uint8_t>(*command),
                    cut ? std::optional<std::size_t>(*cut) : std::nullopt);
  return {};
}

}  // namespace

// Returns an empty string when the line was applied, otherwise a message for the operator. Verbs
// are matched exactly and are case sensitive.
std::string applyControl(VirtualPrinter& printer, std::string_view line) {
  const std::vector<std::string> words = wordsOf(line);
  if (words.empty()) return "empty line";
  const std::string& verb = words[0];
  if (verb == "lose-reply") return loseReply(printer, words);
  // The count has been checked once for all three verbs, so exactly one of the calls below runs.
  if (verb == "power-cut" || verb == "paper-out" || verb == "cover-open") {
    auto count = optionalCount(words);
    if (!count) return verb + " takes an optional count";
    if (verb == "power-cut") printer.powerCutAfter(*count);
    if (verb == "paper-out") printer.paperOutAfter(*count);
    if (verb == "cover-open") printer.openCoverAfter(*count);
    return {};
  }
  if (verb == "paper-loaded" || verb == "cover-closed") {
    if (words.size() != 1) return verb + " takes nothing";
    if (verb == "paper-loaded") printer.loadPaper();
    if (verb == "cover-closed") printer.closeCover();
    return {};
  }
  if (verb == "busy" || verb == "unplug") {
    auto ms = duration(words);
    if (!ms) return verb + " takes milliseconds, at most one hour";
    if (verb == "busy") printer.setBusy(*ms);
    if (verb == "unplug") printer.unplug(*ms);
    return {};
  }
  if (verb == "keypad-document") {
    if (words.size() > 2 || (words.size() == 2 && words[1] != "open"))
      return verb + " takes nothing or open";
    // Two words here can only mean "open", which was checked above.
    const uint8_t refused = printer.keypadDocument(words.size() == 2);
    return refused ? "refused: " + refusalText(refused) : std::string();
  }
  if (verb == "baud") {
    // The rate may be 0, which the help gives as following the line, up to 4000000; any word count
    // other than two is refused.
    auto rate = words.size() == 2 ? number(words[1], 10, 4'000'000) : std::nullopt;
    if (!rate) return "baud takes a line speed in bits per second";
    printer.setBaudRate(static_cast<int>(*rate));
    return {};
  }
  // Anything unmatched, an empty verb excepted, since an empty line was caught first.
  return "unknown command " + verb;
}

}  // namespace varek::sim
