// SPDX-License-Identifier: LGPL-2.1-or-later
// Standard output caught in a temporary file while the library prints its port messages. The
// steps are the same on every system; only the descriptor calls are the platform's.
#include <cstdio>
#include <string>

#include "platform.h"

namespace varek::tool::platform {

namespace {

// One line is expected; more than a few kilobytes of it is not kept.
constexpr std::size_t kCapturedLimit = 8192;

std::string readCaptured(std::FILE* capture) {
  std::string text;
  std::rewind(capture);
  char buffer[512];
  for (std::size_t got = 0;
       text.size() < kCapturedLimit && (got = std::fread(buffer, 1, sizeof buffer, capture)) > 0;)
    text.append(buffer, got);
  return text;
}

}  // namespace

std::string captureStandardOutput(const std::function<void()>& body) {
  std::fflush(stdout);
  std::FILE* capture = std::tmpfile();
  const int output = descriptorOf(stdout);
  const int saved = capture ? duplicateDescriptor(output) : -1;
  if (saved < 0 || !redirectDescriptor(descriptorOf(capture), output)) {
    if (saved >= 0) closeDescriptor(saved);
    if (capture) std::fclose(capture);
    body();
    return {};
  }
  body();
  std::fflush(stdout);
  redirectDescriptor(saved, output);
  closeDescriptor(saved);
  std::string text = readCaptured(capture);
  std::fclose(capture);
  return text;
}

}  // namespace varek::tool::platform
