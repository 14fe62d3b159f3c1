// SPDX-License-Identifier: LGPL-2.1-or-later
#include "refusal_texts.h"

#include <cstdio>
#include <map>

#include "sale_model.h"
#include "shift_model.h"
#include "varek_sim/virtual_printer.h"

namespace varek::sim {

// Built once, on the first call. A code without an entry falls through to the hexadecimal form
// below.
std::string refusalText(uint8_t code) {
  static const std::map<uint8_t, const char*> kTexts = {
      {errors::kUnknownCommand, "UNKNOWN COMMAND"},
      {errors::kBadChecksum, "BAD CHECKSUM"},
      {errors::kWrongPassword, "WRONG PASSWORD"},
      {errors::kMalformedFrame, "MALFORMED FRAME"},
      {errors::kFrameTooLong, "FRAME TOO LONG"},
      {errors::kWrongFieldCount, "WRONG NUMBER OF FIELDS"},
      {errors::kBadFieldValue, "BAD FIELD VALUE"},
      {errors::kBlockTooLarge, "BLOCK TOO LARGE"},
      {errors::kInternalFault, "INTERNAL FAULT"},
      {errors::kDocumentOpen, "A DOCUMENT IS OPEN"},
      {errors::kNoDocument, "NO DOCUMENT OPEN"},
      {errors::kUnknownDocumentType, "UNKNOWN DOCUMENT TYPE"},
      {errors::kNotInThisDocument, "NOT IN THIS KIND OF DOCUMENT"},
      {errors::kPaymentStarted, "PAYMENT ALREADY STARTED"},
      {errors::kEmptyReceipt, "NO POSITION ON THE RECEIPT"},
      {errors::kNotPaid, "TOTAL NOT PAID"},
      {errors::kNoSuchPosition, "NO SUCH POSITION ON THE RECEIPT"},
      {errors::kAdjustmentTooLarge, "DISCOUNT OR MARGIN TOO LARGE"},
      {errors::kSumMismatch, "SUM DIFFERS FROM THE TOTAL"},
      {errors::kOverpaid, "PAYMENT ABOVE WHAT IS DUE"},
      {errors::kNothingDue, "NOTHING LEFT TO PAY"},
      {errors::kNotEnoughCash, "NOT ENOUGH CASH IN THE DRAWER"},
      {errors::kTotalTooLarge, "SUM BEYOND THE REGISTER'S CAPACITY"},
      {errors::kBatchRefused, "A BATCH COMMAND WAS REFUSED"},
      {errors::kShiftClosed, "SHIFT CLOSED"},
      {errors::kShiftOpen, "SHIFT OPEN"},
      {errors::kNoZReport, "NO Z REPORT YET"},
      {errors::kNotFiscalized, "NOT FISCALIZED"},
      {errors::kReversedRange, "RANGE ENDS BEFORE IT STARTS"},
      {errors::kEctNotActive, "NO ACTIVE CONTROL TAPE"},
      {errors::kEctActive, "CONTROL TAPE ALREADY ACTIVE"},
      {errors::kNotOnEct, "NOT ON THE CONTROL TAPE"},
      {errors::kPaperOut, "PAPER OUT"},
      {errors::kCoverOpen, "COVER OPEN"},
  };
  const auto found = kTexts.find(code);
  if (found != kTexts.end()) return found->second;
  char text[16];
  // For example, a code 0x7F without an entry gives "ERROR 7F". The 16 bytes hold its 8 characters
  // and the terminator.
  std::snprintf(text, sizeof text, "ERROR %02X", code);
  return text;
}

// Each byte prints as two uppercase hex digits, so the text always has the same length.
std::string batchRefusalText(uint8_t command, uint8_t code) {
  char text[64];
  std::snprintf(text, sizeof text, "COMMAND %02X REFUSED WITH %02X", command, code);
  return text;
}

void recordRefusal(RegisterModel& model, uint8_t code, bool textAlreadySet) {
  // Code 0 is success and has nothing to record. A command that stored its own text keeps it,
  // because the generic text would drop the detail.
  if (code == 0 || textAlreadySet) return;
  // The close refused because of a batch command leaves that command's refusal in place: it
  // says which command it was and why.
  if (code == errors::kBatchRefused && model.document.batchError != 0) return;
  // Otherwise the new code and its text replace the kept refusal: the query reports only the
  // latest one.
  model.device.lastErrorCode = code;
  model.device.lastErrorText = refusalText(code);
}

}  // namespace varek::sim
