// SPDX-License-Identifier: LGPL-2.1-or-later
// Any command code with text fields: the service technician's escape hatch for
// commands the library has no operation of its own for.
#include <cstdint>

#include "VarekLib.h"
#include "protocol/exchange.h"
#include "protocol/request.h"

extern "C" {

VAREK_API ReplyRecord libSendCommand(int commandCode, int fieldCount, const char* const* fields) {
  varek::beginRequest(static_cast<uint8_t>(commandCode & 0xFF));
  for (int i = 0; i < fieldCount && fields != nullptr; ++i) varek::appendTextField(fields[i]);
  varek::sealRequest();
  return varek::makeReplyRecord(varek::exchangeAndWait());
}

}  // extern "C"
