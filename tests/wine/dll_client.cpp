// SPDX-License-Identifier: LGPL-2.1-or-later
#include "dll_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace varek::wine {

namespace {

// Writes the harness failure to standard error, flushes it and aborts. A broken transport then
// ends the test process outright instead of coming back as a made-up library result.
[[noreturn]] void harnessFailure(const std::string& what) {
  std::fprintf(stderr, "DLL host: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Encodes bytes as "x" followed by two upper-case hex digits per byte: {0x41, 0x0A} becomes
// "x410A". An empty buffer is a bare "x", which stays distinct from "-" (a null pointer) and holds
// no space that would split the request line.
std::string hexOf(const void* data, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string text = "x";
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

// Reverses hexOf by skipping the "x" and reading two digits at a time, so "x410A" gives {0x41,
// 0x0A}. A lone trailing digit is dropped, and a non-hex pair makes std::stoul throw.
std::vector<uint8_t> bytesOf(const std::string& token) {
  std::vector<uint8_t> bytes;
  for (size_t i = 1; i + 1 < token.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(token.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string requiredEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') harnessFailure(std::string(name) + " is not set");
  return value;
}

// The COM port of this process in the Wine prefix: a symbolic link
// dosdevices/comN to the device. Numbers from 10 up, so that each test
// process (they run in parallel) has its own and the "\\.\COMn" form is used.
class ComPort {
 public:
  // Runs when the static instance is destroyed at normal exit, so the prefix does not keep this
  // process's link.
  ~ComPort() {
    if (!link_.empty()) unlink(link_.c_str());
  }

  // Probes up to 200 numbers from 10 to 209, starting from the process id and wrapping: id 12345
  // starts at 10 + 12345 % 200 = 155. With a device it takes the first link it can create,
  // treating EEXIST as taken by another process. With an empty device it takes the first number
  // that has no entry.
  std::string nameFor(const std::string& device) {
    const std::string dosdevices = requiredEnvironment("WINEPREFIX") + "/dosdevices/";
    if (!link_.empty()) unlink(link_.c_str());
    const int first = 10 + static_cast<int>(getpid() % 200);
    for (int i = 0; i < 200; ++i) {
      number_ = 10 + (first - 10 + i) % 200;
      link_ = dosdevices + "com" + std::to_string(number_);
      // A path that leads nowhere is opened as a COM port with no device.
      if (device.empty()) {
        struct stat info {};
        // lstat examines the entry itself, so a dangling link still counts as taken.
        if (lstat(link_.c_str(), &info) != 0) break;
        continue;
      }
      if (symlink(device.c_str(), link_.c_str()) == 0) break;
      if (errno != EEXIST) harnessFailure("cannot link " + link_ + ": " + std::strerror(errno));
    }
    // No link was made, so the destructor must not unlink an entry this process does not own.
    if (device.empty()) link_.clear();
    return "COM" + std::to_string(number_);
  }

 private:
  std::string link_;
  int number_ = 0;
};

ComPort& comPort() {
  static ComPort port;
  return port;
}

// Owns one child running the DLL host under Wine, spoken to in lines over two pipes. Each request
// is one line. The answer is any number of printed, "~ " progress or "! " failure lines, then one
// "= " line holding the result.
class Host {
 public:
  ~Host() { stop(); }

  pid_t pid() {
    // A recorded host owned by another process id belongs to the parent of a forked child, so a
    // new one is started.
    if (pid_ <= 0 || owner_ != getpid()) start();
    return pid_;
  }

  std::string call(const std::string& line, VarekProgressCallback progress, void* context) {
    if (pid_ <= 0 || owner_ != getpid()) start();
    followWorkingDirectory();
    return exchange(line, progress, context);
  }

 private:
  void start() {
    // A forked child does not share its parent's host: it starts its own.
    pid_ = -1;
    const std::string host = requiredEnvironment("VAREK_DLL_HOST");
    int toHost[2];
    int fromHost[2];
    if (pipe2(toHost, O_CLOEXEC) != 0 || pipe2(fromHost, O_CLOEXEC) != 0)
      harnessFailure("pipe failed");
    // dup2 clears close-on-exec on its copies, so the host keeps only its standard input and
    // output from the pipes. If exec fails, the child exits with 127 and the next read reports
    // that the host has ended.
    const pid_t pid = fork();
    if (pid < 0) harnessFailure("fork failed");
    if (pid == 0) {
      dup2(toHost[0], STDIN_FILENO);
      dup2(fromHost[1], STDOUT_FILENO);
      // Wine takes the code pages from the locale: ANSI 1251 and OEM 866.
      setenv("LC_ALL", "ru_RU.UTF-8", 1);
      const char* loader = "/usr/lib/wine/wine64";
      execl(loader, loader, host.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toHost[0]);
    close(fromHost[1]);
    pid_ = pid;
    owner_ = getpid();
    toHost_ = toHost[1];
    fromHost_ = fromHost[0];
    // A forked child must not reuse its parent's leftover bytes, and the next call must send a
    // fresh "cd".
    buffered_.clear();
    directory_.clear();
  }

  void stop() {
    if (pid_ <= 0 || owner_ != getpid()) return;
    close(toHost_);  // the host ends at the end of its input
    // Gives the host about 5 s (500 × 10 ms) to leave after its input ends, then kills and reaps
    // it.
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      usleep(10'000);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(fromHost_);
    pid_ = -1;
  }

  // The log is written to the current directory of the process: the host's
  // follows the test's.
  void followWorkingDirectory() {
    char* current = getcwd(nullptr, 0);
    if (current == nullptr) return;
    const std::string directory = current;
    std::free(current);
    // A "cd" is sent only when the directory differs from the last one sent.
    if (directory == directory_) return;
    directory_ = directory;
    // The directory goes as hex of its drive Z: form, so "/tmp/run" travels as the hex of
    // "Z:\tmp\run".
    exchange("cd " + hexOf(windowsPathOf(directory.c_str()).c_str(),
                           windowsPathOf(directory.c_str()).size()),
             nullptr, nullptr);
  }

  std::string exchange(const std::string& line, VarekProgressCallback progress, void* context) {
    const std::string request = line + "\n";
    if (write(toHost_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
      harnessFailure("the host does not take requests");
    for (;;) {
      const std::string answer = readLine();
      if (answer.rfind("= ", 0) == 0) return answer.substr(2);
      if (answer.rfind("! ", 0) == 0) harnessFailure(line + ": " + answer);
      if (answer.rfind("~ ", 0) == 0) {
        int done = 0;
        int total = 0;
        // A progress line reads "~ done total"; a field that fails to parse stays 0.
        std::sscanf(answer.c_str(), "~ %d %d", &done, &total);
        if (progress) progress(done, total, context);
        continue;
      }
      // What the DLL printed itself goes to this process's standard output.
      std::printf("%s\n", answer.c_str());
      std::fflush(stdout);
    }
  }

  // Every call of the library ends within about 11 seconds; a logo export
  // makes many of them, so the bound is generous.
  std::string readLine() {
    for (;;) {
      const size_t end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        // A line ending in CRLF loses its carriage return, so the prefix checks work on both
        // endings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      pollfd waiter{fromHost_, POLLIN, 0};
      // Waits at most 300 000 ms for more bytes; a timeout, end of file or read error all abort.
      if (poll(&waiter, 1, 300'000) <= 0) harnessFailure("no answer within 300 s");
      char chunk[4096];
      const ssize_t n = read(fromHost_, chunk, sizeof chunk);
      if (n <= 0) harnessFailure("the host has ended");
      buffered_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  // Compared with getpid() to detect a forked child.
  pid_t owner_ = -1;
  int toHost_ = -1;
  int fromHost_ = -1;
  // Bytes read past the last complete line.
  std::string buffered_;
  std::string directory_;
};

Host& host() {
  static Host instance;
  return instance;
}

}  // namespace

Request& Request::operator<<(int value) {
  line_ += " " + std::to_string(value);
  return *this;
}

Request& Request::operator<<(const char* text) {
  line_ += " " + (text ? hexOf(text, std::strlen(text)) : std::string("-"));
  return *this;
}

Request& Request::operator<<(Bytes data) {
  line_ += " " + (data.data ? hexOf(data.data, data.count) : std::string("-"));
  return *this;
}

Request& Request::operator<<(InOutInts values) {
  // Null in/out arguments are recorded too, so positions still match the answer's trailing fields.
  outs_.emplace_back(values);
  if (values.values == nullptr) {
    line_ += " -";
    return *this;
  }
  // Values go as "i" and a comma list, {3, -1} as "i3,-1"; a count of zero sends a bare "i".
  line_ += " i";
  for (size_t i = 0; i < values.count; ++i)
    line_ += (i ? "," : "") + std::to_string(values.values[i]);
  return *this;
}

Request& Request::operator<<(InOutChars buffer) {
  outs_.emplace_back(buffer);
  // All count bytes are sent, not just up to a terminator.
  line_ += " " + (buffer.bytes ? hexOf(buffer.bytes, buffer.count) : std::string("-"));
  return *this;
}

std::vector<std::string> Request::run(VarekProgressCallback progress, void* context) {
  std::istringstream answer(host().call(line_, progress, context));
  std::vector<std::string> fields;
  for (std::string field; answer >> field;) fields.push_back(field);
  // The in/out arguments are the last fields, in order.
  if (fields.size() < outs_.size()) harnessFailure("short answer to " + line_);
  // With two in/out arguments and the answer "0 i5 x4142", first is 1, "i5" and "x4142" are
  // written back, and {"0"} is returned.
  const size_t first = fields.size() - outs_.size();
  for (size_t i = 0; i < outs_.size(); ++i) {
    const std::string& token = fields[first + i];
    if (token == "-") continue;
    if (const auto* ints = std::get_if<InOutInts>(&outs_[i])) {
      std::stringstream list(token.substr(1));
      size_t k = 0;
      // Skips the "i"; items beyond count are ignored and a short list leaves the rest as they
      // were.
      for (std::string item; std::getline(list, item, ',') && k < ints->count; ++k)
        ints->values[k] = std::stoi(item);
    } else {
      const auto& chars = std::get<InOutChars>(outs_[i]);
      const std::vector<uint8_t> bytes = bytesOf(token);
      // A shorter answer leaves the rest of the buffer untouched.
      std::memcpy(chars.bytes, bytes.data(), std::min(bytes.size(), chars.count));
    }
  }
  fields.resize(first);
  return fields;
}

int runForInt(Request& request) {
  return std::stoi(request.run().at(0));
}

ReplyRecord runForRecord(Request& request) {
  const std::vector<std::string> fields = request.run();
  // Zeroed first, so raw bytes the answer lacks stay 0; extra ones are cut to the size of raw.
  ReplyRecord record{};
  record.result = std::stoi(fields.at(0));
  record.length = std::stoi(fields.at(1));
  const std::vector<uint8_t> raw = bytesOf(fields.at(2));
  std::memcpy(record.raw, raw.data(), std::min(raw.size(), sizeof record.raw));
  return record;
}

double hostCpuSeconds() {
  FILE* stat = std::fopen(("/proc/" + std::to_string(host().pid()) + "/stat").c_str(), "r");
  if (stat == nullptr) harnessFailure("cannot read the host's processor time");
  char line[1024] = {};
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  // Fields 14 and 15, user and system time in clock ticks, follow the
  // parenthesised command name.
  const char* rest = read ? std::strrchr(line, ')') : nullptr;
  unsigned long user = 0;
  unsigned long system = 0;
  if (rest == nullptr ||
      std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                  &system) != 2)
    harnessFailure("cannot parse the host's processor time");
  // 250 ticks at 100 ticks per second give 2.5 s.
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string portNameFor(const char* path) {
  // Names that are not absolute, such as "COM3", pass unchanged; null gives an empty string.
  if (path == nullptr || path[0] != '/') return path ? path : "";
  char resolved[PATH_MAX];
  // realpath resolves links, so the COM link points at the device itself. An unresolvable path
  // gives an empty device, and so a free number with no link.
  return comPort().nameFor(realpath(path, resolved) ? resolved : "");
}

std::string windowsPathOf(const char* path) {
  if (path == nullptr || path[0] != '/') return path ? path : "";
  // "/tmp/a.bmp" becomes "Z:\tmp\a.bmp".
  std::string windows = std::string("Z:") + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

}  // namespace varek::wine
