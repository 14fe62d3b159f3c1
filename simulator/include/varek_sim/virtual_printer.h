// SPDX-License-Identifier: LGPL-2.1-or-later
// The virtual Varek printer: plays the device on the master side of a pseudo-terminal so that
// the driver (or any raw client) can talk to it through the slave device exactly as it would
// talk to a real printer on a serial line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "varek_sim/paper.h"
#include "varek_sim/register_model.h"

namespace varek::sim {

// One request as the device understood it.
struct Request {
  uint8_t command = 0;
  std::vector<std::string> fields;
  std::vector<uint8_t> frame;  // the request frame from STX through the two checksum digits
  std::vector<uint8_t>
      blockData;           // raw bytes of a block transfer (commands 0x15, 0x17, 0x18, 0x55)
  uint8_t frameError = 0;  // nonzero: the frame was refused with this device error code
};

// What a handler wants the device to answer.
struct Reply {
  uint8_t errorCode = 0;
  std::vector<std::string> fields;
  bool noReply = false;  // send nothing at all (the device stays silent)
  // Payload bytes sent as they stand (no field separators added) instead of the fields; the
  // device answers memory reads this way, as hexadecimal text.
  std::optional<std::string> rawPayload;
};

using Handler = std::function<Reply(const Request&)>;

// A fault applied to the answer to one request. Faults are queued and each received request
// (malformed ones included, a bare line feed excluded) takes the oldest one. The members combine;
// the named constructors build the common single faults.
struct Fault {
  std::chrono::milliseconds delay{0};          // wait before the reply (or before hanging up)
  std::vector<uint8_t> noise;                  // bytes sent before the reply's STX
  std::optional<uint8_t> packetId;             // echoed packet id replaced by this byte
  std::optional<char> firstCommandChar;        // echoed first command character replaced
  std::optional<char> secondCommandChar;       // echoed second command character replaced
  bool badChecksum = false;                    // checksum digits off by one
  bool lowerCaseHex = false;                   // error code and checksum in lower-case hex
  std::optional<uint8_t> errorCode;            // device error code instead of the handler's
  bool silence = false;                        // no reply at all
  std::optional<std::size_t> cutAfter;         // send only the first N bytes of the reply
  std::optional<std::size_t> overlongPayload;  // payload of exactly N bytes instead of the fields
  std::optional<std::vector<uint8_t>> raw;     // these bytes are sent instead of the reply
  bool hangUp = false;                         // close the line instead of replying
  std::chrono::milliseconds replugAfter{0};    // with hangUp: the new line comes after this pause
  std::chrono::milliseconds ackDelay{0};       // block transfer: wait before the ACK
  std::vector<uint8_t> ackGarbage;             // block transfer: bytes sent before the ACK
  bool noAck = false;  // block transfer: neither ACK nor reply; the data are not awaited

  static Fault Delay(std::chrono::milliseconds ms);
  static Fault Noise(std::vector<uint8_t> bytes);
  static Fault WrongPacketId(uint8_t id);
  static Fault WrongFirstChar(char c);
  static Fault WrongSecondChar(char c);
  static Fault BadChecksum();
  static Fault LowerCaseHex();
  static Fault DeviceError(uint8_t code);
  static Fault Silence();
  static Fault CutOff(std::size_t bytes);
  static Fault OverlongReply(std::size_t payloadBytes);
  static Fault Raw(std::vector<uint8_t> bytes);
  static Fault HangUp();
  // The cable is pulled after the request was carried out and plugged back after `pause`.
  static Fault Unplug(std::chrono::milliseconds pause);
  static Fault AckDelay(std::chrono::milliseconds ms);
  static Fault AckGarbage(std::vector<uint8_t> bytes);
  static Fault NoAck();
};

// Device error codes used for requests the device cannot accept as sent. Codes from 0x20 on
// belong to the register model (refusals because of the register's state).
namespace errors {
inline constexpr uint8_t kUnknownCommand = 0x01;
inline constexpr uint8_t kBadChecksum = 0x02;
inline constexpr uint8_t kWrongPassword = 0x03;
inline constexpr uint8_t kMalformedFrame = 0x04;
inline constexpr uint8_t kFrameTooLong = 0x05;
inline constexpr uint8_t kWrongFieldCount = 0x10;
inline constexpr uint8_t kBadFieldValue = 0x11;
inline constexpr uint8_t kBlockTooLarge = 0x12;
inline constexpr uint8_t kInternalFault = 0x13;  // a handler failed
// The print mechanism stopped: every command that prints, and every document command, is
// refused until the paper is loaded or the cover closed.
inline constexpr uint8_t kPaperOut = 0x50;
inline constexpr uint8_t kCoverOpen = 0x51;
}  // namespace errors

struct Options {
  std::string paperFile;     // printed text is appended here as well, as UTF-8 (optional)
  std::string rawPaperFile;  // the printed bytes as received are appended here (optional)
  std::string linkPath;      // symlink to the slave device (optional), replaced atomically
  std::string stateFile;     // where the register keeps its state across restarts (optional)
  // A frame or block transfer that stalls for this long is dropped (a real device resets its
  // receiver after an inter-byte time-out).
  std::chrono::milliseconds receiveTimeout{5000};
  // A reply the client does not take within this time is dropped.
  std::chrono::milliseconds writeTimeout{10000};
  std::size_t maxBlockBytes = 16u << 20;    // block data kept per transfer
  std::size_t transcriptBytes = 64u << 20;  // received bytes kept (oldest dropped)
  std::size_t transcriptRequests = 100000;  // requests kept (oldest dropped)
  std::size_t paperBytes = 16u << 20;       // printed text kept in memory (oldest dropped)
  // The printer's own line speed in bits per second. When the line is set to another speed, it
  // cannot read the requests and its replies arrive garbled. 0: it follows the line.
  int baudRate = 0;
  // Pacing as a real device: each reply waits for the request's and its own bytes to cross the
  // line (10 bits per byte at this many bits per second) and for the lines the command printed
  // (lineTime each). 0: no pacing, every reply at once.
  int paceBaud = 0;
  // About what a thermal receipt printer takes for a line of text at 150-250 mm/s.
  std::chrono::milliseconds lineTime{20};
  // Called on the device thread when a scripted power cut comes (varek-sim kills itself here).
  // Without it the device goes dark: its line hangs up, the link is removed, it answers nothing.
  std::function<void()> onPowerCut;
};

class VirtualPrinter {
 public:
  explicit VirtualPrinter(Options options = {});
  ~VirtualPrinter();
  VirtualPrinter(const VirtualPrinter&) = delete;
  VirtualPrinter& operator=(const VirtualPrinter&) = delete;

  // The path a client opens: the symlink if one was asked for, else the first slave device.
  const std::string& portPath() const;
  // The slave device currently in use (changes after a hang-up fault).
  std::string currentSlavePath() const;

  void start();
  void stop();
  bool running() const;

  // Handlers, one per command code; defaults come from the register model. A handler runs on
  // the device thread with the register locked, so it must not call back into this object; once
  // setHandler returns, the handler it replaced runs no more.
  void setHandler(uint8_t command, Handler handler);
  void resetHandler(uint8_t command);  // back to the register model's handler
  void setReply(uint8_t command, Reply reply);
  void setPayload(uint8_t command, std::vector<std::string> fields);

  void pushFault(Fault fault);
  void clearFaults();
  std::size_t pendingFaults() const;

  // Shop faults: what a register meets in a shop, keyed to commands and printed lines rather
  // than to the order of requests. Each can be combined with the faults above.
  //
  // The next request with this command code is carried out (a receipt registered, the counters
  // moved) and its reply is lost: never sent, or cut off after `cutAfter` bytes.
  void loseReply(uint8_t command, std::optional<std::size_t> cutAfter = std::nullopt);
  // The paper runs out (the cover opens) once `lines` more lines are printed; 0: now.
  void paperOutAfter(std::size_t lines);
  void loadPaper();
  void openCoverAfter(std::size_t lines);
  void closeCover();
  // Every reply goes out this late (a busy printer); 0: not busy.
  void setBusy(std::chrono::milliseconds delay);
  // The printer's own line speed (see Options::baudRate); 0: it follows the line.
  void setBaudRate(int baud);
  // The cable is pulled now, between two requests, and plugged back after `pause`.
  void unplug(std::chrono::milliseconds pause);
  // The power goes once `requests` more requests have been received and dealt with (answered,
  // refused, or dropped with a block transfer that stalled); 0: now, between two requests.
  void powerCutAfter(std::size_t requests);
  // Someone makes a service document at the register's own keyboard, between two requests: it
  // is printed and registered (counter 2 moves on) without anything on the line; or, with
  // `leaveOpen`, begun and left open. Returns the device's refusal code (0x30 while a document
  // is open), 0 when it was made.
  uint8_t keypadDocument(bool leaveOpen = false);

  // Transcript.
  std::vector<uint8_t> received() const;
  std::vector<Request> requests() const;
  std::size_t requestCount() const;  // requests since the last clearTranscript()
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
  bool waitForReceived(std::size_t bytes, std::chrono::milliseconds timeout) const;
  void clearTranscript();

  std::string paper() const;     // what is printed, as UTF-8 text (decoded from CP866)
  std::string rawPaper() const;  // the bytes the printer printed, as it received them
  void clearPaper();

  // Runs fn with the register model while the device is not handling a request.
  // fn must not call back into this object.
  void withModel(const std::function<void(RegisterModel&)>& fn);

 private:
  class Device;
  std::unique_ptr<Device> device_;
};

}  // namespace varek::sim
