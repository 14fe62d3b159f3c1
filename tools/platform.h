// SPDX-License-Identifier: LGPL-2.1-or-later
// What the varek tool needs from the operating system, behind one narrow
// interface: terminal detection, the virtual printer as a child process with
// its temporary files, clean-up on signals, and running another program in
// place of this one. The POSIX implementation is platform_posix.cpp; the
// Windows one (platform_win32.cpp) has no virtual printer and refuses the
// simulator calls.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace varek::tool::platform {

enum class Stream { Input, Output, Error };

// True when the stream is a terminal a person is looking at.
bool isTerminal(Stream stream);

// Empty where the virtual printer can run; otherwise the message that says
// why it cannot, for a refusal before anything is opened or sent.
std::string whySimulatorUnavailable();
inline bool simulatorRuns() {
  return whySimulatorUnavailable().empty();
}

// The virtual printer started by this process (at most one at a time).
struct SimulatorProcess {
  std::string port;       // the line to open, as the simulator reported it
  std::string paperFile;  // where it appends what it prints
};

// The varek-sim program: `explicitPath` when given, else the one beside this
// tool (an installed tree), the one of the build tree this tool lies in
// (tools/varek and simulator/varek-sim), or varek-sim on the PATH. No path is
// compiled in. Empty when none is found.
std::string findSimulator(const std::string& explicitPath);

// Converts `text`, a command-line argument in the locale's encoding, to the
// printer's code page `codepage` (a name such as "CP866"). On failure returns
// false and says why in `error`: a character the code page lacks (named, with
// its code point), a text that is not valid in the locale's encoding, or a code
// page the system does not know. Nothing is replaced or dropped.
bool toCodePage(const std::string& text, const std::string& codepage, std::string& converted,
                std::string& error);

// The system's text for an error number (errno on POSIX, GetLastError() on
// Windows), e.g. "No such file or directory".
std::string systemErrorText(int error);

// Runs `body` with the process's standard output sent to a temporary file, and
// returns what was written there: the library prints its port messages on
// standard output, which must not mix with a JSON document. Without a
// temporary file the output goes where it always goes and "" is returned.
// (output_capture.cpp, on the descriptor calls below.)
std::string captureStandardOutput(const std::function<void()>& body);

// The C runtime's file descriptors (fileno, dup, dup2 and close; on Windows
// their _-prefixed forms). The descriptor of `stream`:
int descriptorOf(std::FILE* stream);
// A second descriptor for the file of `descriptor`; -1 on failure.
int duplicateDescriptor(int descriptor);
// Makes `target` refer to the file of `source`; false on failure.
bool redirectDescriptor(int source, int target);
void closeDescriptor(int descriptor);

// Starts `program` on a fresh pseudo-terminal with its paper in a new
// temporary directory (under $TMPDIR, else /tmp). From then until stopSimulator(), an interrupt
// (Ctrl+C, SIGTERM, SIGHUP) or a closed output pipe stops it and removes the directory before this
// process ends. False with a message in `error` on failure (and nothing left behind).
bool startSimulator(const std::string& program, SimulatorProcess& started, std::string& error);

// Stops the simulator (bounded wait, then killed) and removes its temporary
// files. Does nothing when none runs.
void stopSimulator();

// Replaces this process with `program args...`; returns only on failure, with
// the reason in `error`.
void runInstead(const std::string& program, const std::vector<std::string>& args,
                std::string& error);

}  // namespace varek::tool::platform
