// SPDX-License-Identifier: LGPL-2.1-or-later
// The system's reason for the last failed openPort. openPort prints only the number, on standard
// output; a caller that wants to say why in words (a JSON document, a dialog) reads it here.
#include "protocol/port_error.h"

#include "VarekLib.h"

namespace varek {

namespace {
int lastPortError = 0;
}

void recordPortError(int error) {
  lastPortError = error;
}

}  // namespace varek

extern "C" {

VAREK_API int getLastPortError(void) {
  return varek::lastPortError;
}

}  // extern "C"
