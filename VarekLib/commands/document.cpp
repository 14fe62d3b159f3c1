// SPDX-License-Identifier: LGPL-2.1-or-later
// Fiscal document lifecycle: open, close, cancel, postpone and cut.
//
// The device keeps the document; the driver keeps only the batch-mode flag.
// Bit 0x10 of the document type asks the device for a batch-mode document, in
// which it does not answer the batch-aware commands; the driver then stops
// reading their replies until a close, cancel or postpone ends the document.
#include <cstdint>

#include "VarekLib.h"
#include "protocol/exchange.h"

namespace varek {

namespace {

using namespace command;

constexpr uint8_t kBatchModeBit = 0x10;

void setBatchMode(Session& s, bool on) {
  s.batchMode = on ? 1 : 0;
}

// The open always reads its own reply. Batch mode goes on only once the whole
// request has reached the port, so a failed write leaves the session as it
// was; once written, the device may already have opened the document, so the
// flag stays on whatever the reply says.
int32_t openDocument(Session& s, uint8_t documentType, uint8_t byteParam, const char* text,
                     int32_t value) {
  static_assert(kOpenDocument.policy == ReplyPolicy::AlwaysRead);
  const Request request =
      Request(kOpenDocument).byte(documentType).byte(byteParam).text(text).integer(value);
  const int32_t written = writeRequest(s, request);
  if (written != VAREK_OK) return written;
  if ((documentType & kBatchModeBit) != 0) setBatchMode(s, true);
  return receiveReply(s).result;
}

// Off before the request: the close must read the device's verdict.
ReplyRecord closeDocument(Session& s, uint8_t byteParam) {
  setBatchMode(s, false);
  const Reply reply = exchange(s, Request(kCloseDocument).byte(byteParam), kCloseDocument.policy);
  return replyRecord(s, reply.result);
}

int32_t cancelDocument(Session& s) {
  setBatchMode(s, false);
  return bareCommand(s, kCancelDocument);
}

int32_t postponeDocument(Session& s, const char* text) {
  const int32_t result =
      exchange(s, Request(kPostponeDocument).text(text), kPostponeDocument.policy).result;
  setBatchMode(s, false);
  return result;
}

}  // namespace

}  // namespace varek

using varek::processSession;

extern "C" {

VAREK_API int libOpenDocument(unsigned char documentType, unsigned char byteParam, const char* text,
                              int value) {
  return varek::openDocument(processSession(), documentType, byteParam, text, value);
}

VAREK_API ReplyRecord libCloseDocument(unsigned char byteParam) {
  return varek::closeDocument(processSession(), byteParam);
}

VAREK_API int libCancelDocument(void) {
  return varek::cancelDocument(processSession());
}

VAREK_API int libPostponeDocument(const char* text) {
  return varek::postponeDocument(processSession(), text);
}

VAREK_API int libCutDocument(void) {
  return varek::bareCommand(processSession(), varek::command::kCutDocument);
}

}  // extern "C"
