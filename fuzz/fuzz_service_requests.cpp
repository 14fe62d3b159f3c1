// SPDX-License-Identifier: LGPL-2.1-or-later
// varekd's checks of request bodies: what any client on the network may send. The first byte
// picks the task kind, the rest is the body. The checks must never crash, and a request they
// accept must hold only what the printer session can send.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<varekd::TaskKind>(data[0] % 8);
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto parsed = varekd::parseJsonBody(body);
  if (!parsed) return 0;
  const auto checked = varekd::parseTaskRequest(kind, *parsed);
  if (const auto* request = std::get_if<varekd::TaskRequest>(&checked)) {
    if (const auto* receipt = std::get_if<varekd::Receipt>(request)) {
      if (receipt->items.empty() || receipt->total < 0 || receipt->total > varekd::kMaxSum) __builtin_trap();
      for (const auto& item : receipt->items)
        if (item.quantity <= 0 || item.price < 0 || item.department < 1 || item.department > varekd::kMaxDepartment)
          __builtin_trap();
      (void)varekd::formatCents(receipt->total);
    }
  } else if (std::get<varekd::RequestError>(checked).error.empty()) {
    __builtin_trap();
  }
  return 0;
}
