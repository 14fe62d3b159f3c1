// SPDX-License-Identifier: LGPL-2.1-or-later
// How a subcommand of the `varek` tool ends: its exit status, and the errors
// that end it early.
#pragma once

#include <stdexcept>

namespace varek::tool {

// Exit statuses, documented in the README and the man page.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDevice = 1;  // the device or the library reported a failure
inline constexpr int kExitUsage = 2;   // bad command line or missing confirmation: nothing sent

// 0 when all went well, else 1.
inline int exitStatus(bool ok) {
  return ok ? kExitOk : kExitDevice;
}

// A command line that cannot be carried out; nothing has been sent.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The line did not answer (or could not be written or opened): the subcommand
// ends at once and sends nothing more.
struct LineFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace varek::tool
