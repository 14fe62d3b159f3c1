// SPDX-License-Identifier: LGPL-2.1-or-later
#include "protocol/session.h"

#include <cstdio>
#include <cstring>

#include "VarekLib.h"
#include "protocol/port_error.h"

namespace varek {

namespace {

// Holds the session for the life of the process and releases the port when
// the library is unloaded or the process ends.
struct SessionHolder {
  Session state{};
  ~SessionHolder() { releaseSessionPort(state); }
};

SessionHolder holder;

void reportOpenFailure(const char* step, int error) {
  std::printf("%s failed with error %d.\n", step, error);
  std::fflush(stdout);
}

}  // namespace

Session& processSession() {
  return holder.state;
}

void clearTxFrame(Session& session) {
  std::memset(session.txFrame, 0, sizeof session.txFrame);
  session.txLength = 0;
}

void clearRxFrame(Session& session) {
  std::memset(session.rxFrame, 0, sizeof session.rxFrame);
  session.rxLength = 0;
}

void releaseSessionPort(Session& session) {
  platform::closeSerialPort(session.port);
  session.port = {};
}

int32_t openSession(Session& session, const char* portName, int baudRate) {
  session.amountDecimals = 2;
  session.quantityDecimals = 3;
  session.percentDecimals = 3;
  session.batchMode = 0;
  session.debugLevel = 0;
  // Reconnecting: release the port held so far, so the same device can be
  // opened again.
  releaseSessionPort(session);

  platform::PortOpenResult opened = platform::openSerialPort(portName, baudRate);
  session.port = opened.handle;
  recordPortError(opened.stage == platform::PortOpenStage::Opened ? 0 : opened.error);
  switch (opened.stage) {
    case platform::PortOpenStage::OpenFailed:
      reportOpenFailure("CreateFile", opened.error);
      return VAREK_ERR_PORT_OPEN;
    case platform::PortOpenStage::ReadConfigFailed:
      reportOpenFailure("GetCommState", opened.error);
      return VAREK_ERR_PORT_GET_CONFIG;
    case platform::PortOpenStage::ApplyConfigFailed:
      reportOpenFailure("SetCommState", opened.error);
      return VAREK_ERR_PORT_SET_CONFIG;
    case platform::PortOpenStage::Opened:
      break;
  }
  clearTxFrame(session);
  clearRxFrame(session);
  return VAREK_OK;
}

}  // namespace varek

using varek::processSession;

extern "C" {

VAREK_API int openPort(const char* portName, int baudRate) {
  return varek::openSession(processSession(), portName, baudRate);
}

// The port stays held by the session: callers rely on a port that keeps
// working after closePort. openPort releases it when reconnecting.
VAREK_API int closePort(void) {
  return VAREK_OK;
}

// Hands the line back to other software (the printer's service program, say)
// without ending the process: the port and its lock are released, and every
// exchange gives 2000 until the next openPort.
VAREK_API int releasePort(void) {
  varek::releaseSessionPort(processSession());
  return VAREK_OK;
}

VAREK_API int setDebugLevel(int level) {
  return processSession().debugLevel = level;
}
VAREK_API int getDriverVersion(void) {
  return varek::kDriverVersion;
}
VAREK_API int setAmountDecimalPlaces(int places) {
  return processSession().amountDecimals = places;
}
VAREK_API int setQuantityDecimalPlaces(int places) {
  return processSession().quantityDecimals = places;
}
VAREK_API int setPercentageDecimalPlaces(int places) {
  return processSession().percentDecimals = places;
}
VAREK_API int getAmountDecimalPlaces(void) {
  return processSession().amountDecimals;
}
VAREK_API int getQuantityDecimalPlaces(void) {
  return processSession().quantityDecimals;
}
VAREK_API int getPercentageDecimalPlaces(void) {
  return processSession().percentDecimals;
}

}  // extern "C"
