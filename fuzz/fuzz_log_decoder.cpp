// SPDX-License-Identifier: LGPL-2.1-or-later
// Feeds arbitrary bytes to the varek tool's decoder of the exchange log, as a log file that may be
// damaged, cut anywhere or not a log at all; the readable lines and the JSON form are made of
// every decoded entry, and the JSON must always be valid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "log_decoder.h"

namespace {

const char* someText(int code) {
  return code == 0 ? "success" : "device error";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  varek::tool::DecodeOptions options;
  options.startsMidEntry = data[0] & 1;
  options.maxEntries = 1 + data[0] % 64;
  const std::string_view log(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto decoded = varek::tool::decodeLog(log, options);
  (void)varek::tool::formatLog(decoded, (data[0] & 2) ? someText : nullptr);
  const std::string json = varek::tool::logToJson(decoded, someText).dump();
  if (!nlohmann::json::accept(json)) abort();
  return 0;
}
