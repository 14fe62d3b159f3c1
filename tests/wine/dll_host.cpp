// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs the exports of VarekLib.dll on request, so that test cases running on
// Linux can drive the DLL under Wine. One call per line on standard input:
//
//   NAME ARG ...
//
// Arguments: integers in decimal; texts and byte data as "x" followed by hex
// digits, "-" for a null pointer; in/out integer arrays as "i" followed by
// comma-separated values; in/out character buffers as x-hex. The answer is
// one line "= RESULT OUT ..." with the in/out arguments as they are after the
// call, in order. Whatever the DLL prints itself comes before it, and
// progress reports are lines "~ DONE TOTAL". Some requests are the host's own:
// "cd PATH" sets the current directory; "hold PATH" opens a file without
// sharing, as another Windows program would, until "release"; and
// "java_libOpenDocument" runs that Java native method with the text given as
// UTF-16 code units in hex.
#include <jni.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "VarekLib.h"

extern "C" JNIEXPORT jint JNICALL Java_velmora_varek_VarekNativeCallsClass_libOpenDocument(
    JNIEnv* env, jclass, jint documentType, jint byteParam, jstring text, jlong value);

namespace {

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

std::optional<std::vector<uint8_t>> bytesOf(const std::string& token) {
  if (token == "-") return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 1; i + 1 < token.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(token.substr(i, 2), nullptr, 16)));
  return bytes;
}

template <typename T>
struct Arg;

template <>
struct Arg<int> {
  int value = 0;
  void parse(const std::string& token) { value = std::stoi(token); }
  int get() { return value; }
  void report(std::string&) const {}
};

template <>
struct Arg<unsigned char> {
  unsigned char value = 0;
  void parse(const std::string& token) { value = static_cast<unsigned char>(std::stoi(token)); }
  unsigned char get() { return value; }
  void report(std::string&) const {}
};

// A zero-terminated text, or null.
template <>
struct Arg<const char*> {
  std::optional<std::string> text;
  void parse(const std::string& token) {
    if (auto bytes = bytesOf(token)) text = std::string(bytes->begin(), bytes->end());
  }
  const char* get() { return text ? text->c_str() : nullptr; }
  void report(std::string&) const {}
};

// A list of zero-terminated texts ("-" for null): the texts as hex tokens joined by ','.
template <>
struct Arg<const char* const*> {
  std::optional<std::vector<std::string>> texts;
  std::vector<const char*> pointers;
  void parse(const std::string& token) {
    if (token == "-") return;
    texts.emplace();
    std::stringstream list(token);
    for (std::string item; std::getline(list, item, ',');) {
      auto bytes = bytesOf(item);
      texts->emplace_back(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
    }
  }
  const char* const* get() {
    if (!texts) return nullptr;
    pointers.clear();
    for (const std::string& text : *texts) pointers.push_back(text.c_str());
    return pointers.data();
  }
  void report(std::string&) const {}
};

template <>
struct Arg<const unsigned char*> {
  std::optional<std::vector<uint8_t>> bytes;
  void parse(const std::string& token) { bytes = bytesOf(token); }
  const unsigned char* get() { return bytes ? bytes->data() : nullptr; }
  void report(std::string&) const {}
};

template <>
struct Arg<char*> {
  std::optional<std::vector<uint8_t>> bytes;
  void parse(const std::string& token) { bytes = bytesOf(token); }
  char* get() { return bytes ? reinterpret_cast<char*>(bytes->data()) : nullptr; }
  void report(std::string& out) const {
    out += " " + (bytes ? hexOf(bytes->data(), bytes->size()) : "-");
  }
};

template <>
struct Arg<int*> {
  std::optional<std::vector<int>> values;
  void parse(const std::string& token) {
    if (token == "-") return;
    values.emplace();
    std::stringstream list(token.substr(1));
    for (std::string item; std::getline(list, item, ',');) values->push_back(std::stoi(item));
  }
  int* get() { return values ? values->data() : nullptr; }
  void report(std::string& out) const {
    if (!values) {
      out += " -";
      return;
    }
    out += " i";
    for (size_t i = 0; i < values->size(); ++i)
      out += (i ? "," : "") + std::to_string((*values)[i]);
  }
};

// A reply record, sent as its bytes (the same layout on both sides).
template <>
struct Arg<const ReplyRecord*> {
  std::optional<ReplyRecord> record;
  void parse(const std::string& token) {
    auto bytes = bytesOf(token);
    if (!bytes || bytes->size() != sizeof(ReplyRecord)) return;
    record.emplace();
    std::memcpy(&*record, bytes->data(), sizeof(ReplyRecord));
  }
  const ReplyRecord* get() { return record ? &*record : nullptr; }
  void report(std::string&) const {}
};

std::string resultText(int result) {
  return std::to_string(result);
}
std::string resultText(const ReplyRecord& record) {
  const size_t length = record.length < 0 ? 0 : static_cast<size_t>(record.length);
  return std::to_string(record.result) + " " + std::to_string(record.length) + " " +
         hexOf(record.raw, length < sizeof record.raw ? length : sizeof record.raw);
}
std::string resultText(const char* text) {
  return text ? hexOf(text, std::strlen(text)) : "-";
}

using Handler = std::function<std::string(const std::vector<std::string>&)>;

template <typename R, typename... A, size_t... I>
std::string invoke(R (*function)(A...), const std::vector<std::string>& tokens,
                   std::index_sequence<I...>) {
  std::tuple<Arg<A>...> args;
  if (tokens.size() != sizeof...(A) + 1) return "! wrong number of arguments";
  (std::get<I>(args).parse(tokens[I + 1]), ...);
  std::string answer = "= " + resultText(function(std::get<I>(args).get()...));
  (std::get<I>(args).report(answer), ...);
  return answer;
}

template <typename R, typename... A>
Handler handlerOf(R (*function)(A...)) {
  return [function](const std::vector<std::string>& tokens) {
    return invoke(function, tokens, std::index_sequence_for<A...>{});
  };
}

void reportProgress(int rowsDone, int rowsTotal, void*) {
  std::printf("~ %d %d\n", rowsDone, rowsTotal);
}

std::string saveLogoWithProgress(const std::vector<std::string>& tokens) {
  Arg<const char*> path;
  path.parse(tokens.at(1));
  const bool withCallback = tokens.at(2) == "1";
  return "= " + std::to_string(saveLogoToFileWithProgress(
                    path.get(), withCallback ? &reportProgress : nullptr, nullptr));
}

// Just enough of a JNI environment for the text of libOpenDocument: the
// string's UTF-16 characters, read as the JVM hands them over.
struct FakeString {
  std::vector<jchar> units;
};

jsize JNICALL stringLength(JNIEnv*, jstring string) {
  return static_cast<jsize>(reinterpret_cast<FakeString*>(string)->units.size());
}

void JNICALL stringRegion(JNIEnv*, jstring string, jsize start, jsize length, jchar* out) {
  const auto& units = reinterpret_cast<FakeString*>(string)->units;
  for (jsize i = 0; i < length; ++i) out[i] = units[static_cast<size_t>(start + i)];
}

std::string javaOpenDocument(const std::vector<std::string>& tokens) {
  JNINativeInterface_ functions{};
  functions.GetStringLength = &stringLength;
  functions.GetStringRegion = &stringRegion;
  JNIEnv env{&functions};
  FakeString text;
  const auto bytes = bytesOf(tokens.at(3));
  for (size_t i = 0; bytes && i + 1 < bytes->size(); i += 2)
    text.units.push_back(static_cast<jchar>((*bytes)[i] << 8 | (*bytes)[i + 1]));
  const jint result = Java_velmora_varek_VarekNativeCallsClass_libOpenDocument(
      &env, nullptr, std::stoi(tokens.at(1)), std::stoi(tokens.at(2)),
      bytes ? reinterpret_cast<jstring>(&text) : nullptr, std::stoll(tokens.at(4)));
  return "= " + std::to_string(result);
}

std::string changeDirectory(const std::vector<std::string>& tokens) {
  Arg<const char*> path;
  path.parse(tokens.at(1));
  return SetCurrentDirectoryA(path.get()) ? "= 0" : "= " + std::to_string(GetLastError());
}

HANDLE heldFile = INVALID_HANDLE_VALUE;

std::string holdFile(const std::vector<std::string>& tokens) {
  Arg<const char*> path;
  path.parse(tokens.at(1));
  heldFile = CreateFileA(path.get(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  return heldFile != INVALID_HANDLE_VALUE ? "= 0" : "= " + std::to_string(GetLastError());
}

std::string releaseFile(const std::vector<std::string>&) {
  if (heldFile != INVALID_HANDLE_VALUE) CloseHandle(heldFile);
  heldFile = INVALID_HANDLE_VALUE;
  return "= 0";
}

#define VAREK_EXPORT(name) \
  { #name, handlerOf(&name) }

const std::map<std::string, Handler>& handlers() {
  static const std::map<std::string, Handler> table = {
#include "dll_host_exports.inc"
      {"saveLogoToFileWithProgress", &saveLogoWithProgress},
      {"java_libOpenDocument", &javaOpenDocument},
      {"cd", &changeDirectory},
      {"hold", &holdFile},
      {"release", &releaseFile},
  };
  return table;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::vector<std::string> tokens;
    std::istringstream words(line);
    for (std::string word; words >> word;) tokens.push_back(word);
    if (tokens.empty()) continue;
    std::string answer;
    const auto handler = handlers().find(tokens[0]);
    try {
      answer =
          handler == handlers().end() ? "! unknown call " + tokens[0] : handler->second(tokens);
    } catch (const std::exception& error) {
      answer = std::string("! bad request: ") + error.what();
    }
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
  }
  return 0;
}
