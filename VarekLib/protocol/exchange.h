// SPDX-License-Identifier: LGPL-2.1-or-later
// One request, then at most one reply. The reply frame is STX, the echoed
// packet id and command characters, a two-digit hexadecimal error code, the
// payload fields (each followed by FS), ETX and a two-digit checksum; it must
// be complete within the 10-second reply limit.
#pragma once

#include <cstdint>
#include <span>

#include "VarekLib.h"
#include "protocol/command_table.h"
#include "protocol/request.h"
#include "protocol/session.h"

namespace varek {

// Whole seconds that may elapse while a reply arrives, and the bound on
// writing a request.
inline constexpr int64_t kReplyLimitSeconds = 10;
inline constexpr int64_t kWriteLimitMs = 10'000;

// The outcome of one exchange: its result code and, when that is 0 and a
// reply was read, the reply's payload fields. The fields view the session's
// rxFrame and stay valid until its next exchange.
struct Reply {
  Reply(int32_t code = VAREK_OK, std::span<const uint8_t> payload = {})
      : result(code), fields(payload) {}

  int32_t result;
  std::span<const uint8_t> fields;

  bool ok() const { return result == VAREK_OK; }
};

// Frames the request and writes it. 0 when the port took the whole frame;
// 1012 for a request that did not fit the frame, 2000 without a port, 1007
// for an incomplete write.
int32_t writeRequest(Session& session, const Request& request);
// Writes the request and reads the reply as `policy` says: with batch mode on,
// FollowBatchMode returns 0 and no fields right after the write.
Reply exchange(Session& session, const Request& request, ReplyPolicy policy);
// A command without fields, its reply read as the command's row says.
int32_t bareCommand(Session& session, const CommandSpec& command);
// A command with one integer field, its reply read as the command's row says.
int32_t numberCommand(Session& session, const CommandSpec& command, int32_t number);
// Reads one reply frame from its STX to the second byte after its last ETX,
// and validates it.
Reply receiveReply(Session& session);
// Logs and checks the reply in rxFrame against the request in txFrame.
Reply validateReply(Session& session);

// The reply received (at most the record's 256 bytes) with `result`.
ReplyRecord replyRecord(const Session& session, int32_t result);

}  // namespace varek
