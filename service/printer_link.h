// SPDX-License-Identifier: LGPL-2.1-or-later
// The worker's line to its printer, on the public C API of VarekLib: connecting and reconnecting,
// the queries reconciliation rests on (document counter, shift number, status flags), and the
// close reply's fields.
#pragma once

#include <VarekLib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varekd {

// Counter selectors: 1 the shift number, 2 the number of the last registered document.
inline constexpr int kShiftCounter = 1;
inline constexpr int kDocumentCounter = 2;

// The first value of the status flags, as the virtual printer sets it (the device's meaning).
struct StatusFlags {
  bool documentOpen = false;
  bool paperOut = false;
  bool coverOpen = false;
  bool shiftOpen = false;
};

// Whether a result says that the request may have reached the printer without its reply
// coming back: the outcome is unknown and only the printer's counters can tell.
bool outcomeUnknown(int result);
// Whether the printer refused the request itself (it did nothing).
inline bool deviceRefused(int result) {
  return result >= VAREK_DEVICE_ERROR_MIN && result <= VAREK_DEVICE_ERROR_MAX;
}

class PrinterLink {
 public:
  PrinterLink(std::string device, int baudRate) : device_(std::move(device)), baudRate_(baudRate) {}
  ~PrinterLink() { releasePort(); }

  // Opens the port anew (openPort resets the session's settings; the defaults are the ones used),
  // then lets the line settle before the first request: see `settleMs_`.
  bool connect();
  void disconnect();
  bool connected() const { return connected_; }

  // Queries. Each returns 0 or a result code; on a failed exchange the link counts as
  // disconnected.
  int readCounter(int selector, int64_t& value);
  int readFlags(StatusFlags& flags);
  // The printer's clock as ISO date and time ("2026-12-10", "14:11:05").
  int readClock(std::string& date, std::string& time);

  // Notes the result of a command (anything but the queries above): an exchange failure marks the
  // line for reconnecting, and whatever the result, what the printer said about itself before is
  // forgotten, since the command may have changed it.
  int note(int result);
  int lastError() const { return lastError_; }

  // What the printer said about itself, kept only while nothing but queries went to it since and
  // no exchange failed (a failure, a command or a new connection forgets it):
  // counter 2 from its last reading or from the last close whose reply came back (the close's
  // document number is counter 2 after it).
  std::optional<int64_t> knownDocumentCounter() const { return documentCounter_; }
  // Whether the printer is known ready for a document: its last status showed no document open,
  // paper and the cover closed, or the last command was a close whose reply came back.
  bool knownReady() const { return ready_; }
  // Records a close that came back with the document's number (after note()).
  void documentClosed(int64_t number);

 private:
  int noteQuery(int result);
  void forget();
  // A command answered after the checked queries that start each connection: the line is in
  // step. Not a query's reply: a late reply of the same query passes every check.
  void inStep() { settleMs_ = kFirstSettleMs; }

  std::string device_;
  int baudRate_;
  bool connected_ = false;
  int lastError_ = 0;
  std::optional<int64_t> documentCounter_;
  bool ready_ = false;
  // How long a new connection waits before its first request. The printer answers requests in
  // turn, and the protocol's frames carry no request number: a reply still on its way to an
  // earlier request (of a worker killed mid-exchange, or one given up as lost) would be read as
  // the answer to the next one, and every request after it would get its predecessor's reply.
  // Each exchange empties the input before it writes, so waiting until that reply is in lets
  // the next request discard it. The wait doubles at each connection that follows a failed
  // exchange, so that a printer slower than the wait still falls back into step, up to just
  // over the library's 10-second reply time-out; a command answered brings it back down.
  // A short first wait suffices: a fresh connection's first requests are checked queries, which
  // find a reply one behind before any command goes out.
  int settleMs_ = kFirstSettleMs;
  static constexpr int kFirstSettleMs = 50;
  static constexpr int kLongestSettleMs = 11'000;
};

// A reply field that is a whole decimal number, and nothing else.
bool parseInteger(const std::string& field, int64_t& value);

// The payload fields of a raw reply, as the library reads them (getReplyFieldText): one per FS;
// none when the reply is a failure.
std::vector<std::string> replyFields(const ReplyRecord& reply);

}  // namespace varekd
