// SPDX-License-Identifier: LGPL-2.1-or-later
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/clock.h"
#include "platform/file.h"

namespace varek::platform {

namespace {

constexpr MonotonicTime kShareWaitMs = 500;  // give up on a file held longer than this
constexpr DWORD kLongestPauseMs = 5;         // pauses grow from 1 ms to 5 ms between attempts

// The log is opened for appending only and shared with nobody, so while one
// entry is written every other opener, in any process, is refused with a
// sharing violation. Such a writer tries again after short sleeps: entries are
// small and held for microseconds, so it gets its turn long before the bound.
HANDLE openForAppendWithinBound(const char* name) {
  const MonotonicTime deadline = monotonicNowMs() + kShareWaitMs;
  DWORD pauseMs = 1;
  for (;;) {
    HANDLE file = CreateFileA(name, FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return file;
    if (monotonicNowMs() >= deadline) return INVALID_HANDLE_VALUE;
    Sleep(pauseMs);
    pauseMs = pauseMs * 2 < kLongestPauseMs ? pauseMs * 2 : kLongestPauseMs;
  }
}

bool writeAll(HANDLE file, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(size - done < (1u << 30) ? size - done : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

constexpr int kNameAttempts = 16;

// A file of a name nobody else uses, in the directory of `path`, so that the
// final move stays on one volume and replaces the old file in one step.
HANDLE createTemporaryBeside(const std::string& path, std::string& temporaryName) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporaryName =
        path + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    HANDLE file = CreateFileA(temporaryName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

FileWriteStatus appendToFileExclusive(const char* name, const char* data, size_t size) {
  HANDLE file = openForAppendWithinBound(name);
  if (file == INVALID_HANDLE_VALUE) return FileWriteStatus::OpenFailed;
  const bool complete = writeAll(file, data, size);
  CloseHandle(file);
  return complete ? FileWriteStatus::Written : FileWriteStatus::ShortWrite;
}

FileWriteStatus replaceFileWhole(const char* path, const FileSpan* spans, size_t count) {
  if (path == nullptr || *path == '\0') return FileWriteStatus::OpenFailed;
  std::string temporaryName;
  HANDLE file = createTemporaryBeside(path, temporaryName);
  if (file == INVALID_HANDLE_VALUE) return FileWriteStatus::OpenFailed;
  // The data must be on the disk before the name points at them, or a crash
  // could leave an empty file where the old one stood.
  bool written = true;
  for (size_t i = 0; i < count && written; ++i)
    written = writeAll(file, spans[i].data, spans[i].size);
  written = written && FlushFileBuffers(file);
  const bool closed = CloseHandle(file);
  if (!written || !closed) {
    DeleteFileA(temporaryName.c_str());
    return FileWriteStatus::ShortWrite;
  }
  // Fails while another program has the old file open: it then stays as it was.
  if (!MoveFileExA(temporaryName.c_str(), path,
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(temporaryName.c_str());
    return FileWriteStatus::OpenFailed;
  }
  return FileWriteStatus::Written;
}

}  // namespace varek::platform
