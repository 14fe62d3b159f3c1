// SPDX-License-Identifier: LGPL-2.1-or-later
// Any command code with text fields: the service technician's escape hatch for
// commands the library has no operation of its own for.
#include <cstdint>

#include "VarekLib.h"
#include "protocol/exchange.h"

namespace varek {

namespace {

// Whatever the code, the reply is read: the caller asked for it.
ReplyRecord sendCommand(Session& s, int32_t commandCode, int32_t fieldCount,
                        const char* const* fields) {
  Request request = Request::raw(static_cast<uint8_t>(commandCode & 0xFF));
  for (int32_t i = 0; i < fieldCount && fields != nullptr; ++i) request.text(fields[i]);
  return replyRecord(s, exchange(s, request, ReplyPolicy::AlwaysRead).result);
}

}  // namespace

}  // namespace varek

extern "C" {

VAREK_API ReplyRecord libSendCommand(int commandCode, int fieldCount, const char* const* fields) {
  return varek::sendCommand(varek::processSession(), commandCode, fieldCount, fields);
}

}  // extern "C"
