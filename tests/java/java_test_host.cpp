// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs the Java bridge's tests in a real JVM that this process embeds, next to
// a virtual printer on a pseudo-terminal. The JVM loads the same
// libVarekLib.so that this program links, so Java and C calls share the one
// session of the process, as in a point-of-sale application that uses both.
// The tests reach the printer's transcript and the C functions through the
// native methods of velmora.varek.tests.VirtualDevice registered here.
//
// Usage: java_test_host CLASSPATH LIBRARY [JVM-OPTION...] -- [JUNIT-ARGUMENT...]
#include <asm/termbits.h>
#include <fcntl.h>
#include <jni.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VarekLib.h"
#include "varek_sim/virtual_printer.h"

namespace {

// Set by main before the Java virtual machine starts and reset to null after it is destroyed; the
// native methods below use it unchecked, so they work only while main's device is alive.
varek::sim::VirtualPrinter* printer = nullptr;
// A descriptor of the printer's line opened before the driver opens it
// exclusively; it shows the line settings the driver applied.
int observerFd = -1;

jstring toJavaString(JNIEnv* env, const std::string& text) {
  return env->NewStringUTF(text.c_str());
}

// A null jstring and a failed GetStringUTFChars both give an empty string, so a caller cannot tell
// them apart from "". The text is copied before release, because the characters are no longer
// valid afterwards.
std::string toStdString(JNIEnv* env, jstring text) {
  if (text == nullptr) return {};
  const char* chars = env->GetStringUTFChars(text, nullptr);
  if (chars == nullptr) return {};
  std::string copy(chars);
  env->ReleaseStringUTFChars(text, chars);
  return copy;
}

jstring portPath(JNIEnv* env, jclass) {
  return toJavaString(env, printer->portPath());
}

void clearTranscript(JNIEnv*, jclass) {
  printer->clearTranscript();
}

jint requestCount(JNIEnv*, jclass) {
  return static_cast<jint>(printer->requestCount());
}

// Takes a copy of every request, then picks one by index. An index outside the transcript returns
// null to Java instead of throwing.
jbyteArray requestFrame(JNIEnv* env, jclass, jint index) {
  const std::vector<varek::sim::Request> requests = printer->requests();
  if (index < 0 || static_cast<size_t>(index) >= requests.size()) return nullptr;
  const std::vector<uint8_t>& frame = requests[static_cast<size_t>(index)].frame;
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(frame.size()));
  if (bytes == nullptr) return nullptr;
  env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(frame.size()),
                          reinterpret_cast<const jbyte*>(frame.data()));
  return bytes;
}

void pushDeviceError(JNIEnv*, jclass, jint code) {
  printer->pushFault(varek::sim::Fault::DeviceError(static_cast<uint8_t>(code)));
}

void pushSilence(JNIEnv*, jclass) {
  printer->pushFault(varek::sim::Fault::Silence());
}

// Each element's local reference is deleted inside the loop, so a long array does not fill the
// local reference table. Null elements become empty fields.
void setPayload(JNIEnv* env, jclass, jint command, jobjectArray fields) {
  std::vector<std::string> texts;
  const jsize count = env->GetArrayLength(fields);
  for (jsize i = 0; i < count; ++i) {
    auto field = static_cast<jstring>(env->GetObjectArrayElement(fields, i));
    texts.push_back(toStdString(env, field));
    env->DeleteLocalRef(field);
  }
  printer->setPayload(static_cast<uint8_t>(command), std::move(texts));
}

// Unlike setPayload, this sends the bytes unchanged as the reply payload, with no field encoding,
// so tests can feed the bridge malformed replies.
void setRawPayload(JNIEnv* env, jclass, jint command, jbyteArray payload) {
  std::string bytes(static_cast<std::size_t>(env->GetArrayLength(payload)), '\0');
  env->GetByteArrayRegion(payload, 0, static_cast<jsize>(bytes.size()),
                          reinterpret_cast<jbyte*>(bytes.data()));
  varek::sim::Reply reply;
  reply.rawPayload = std::move(bytes);
  printer->setReply(static_cast<uint8_t>(command), std::move(reply));
}

// Clears queued faults, then restores the default handler for every one of the 256 possible
// command codes, so no override set by an earlier Java test carries over.
void resetDevice(JNIEnv*, jclass) {
  printer->clearFaults();
  for (int command = 0; command < 256; ++command) {
    printer->resetHandler(static_cast<uint8_t>(command));
  }
  printer->clearTranscript();
}

void setStatusFlags(JNIEnv*, jclass, jint flags1, jint flags2, jint flags3) {
  printer->withModel([&](varek::sim::RegisterModel& model) {
    model.device.statusFlags = {flags1, flags2, flags3};
  });
}

// The line speed the driver set, in bits per second (0 when it cannot be read).
jint lineSpeed(JNIEnv*, jclass) {
  // Reads through the observer descriptor, not the driver's own. termios2 gives the output speed
  // as a plain number of bits per second rather than a Bnnn constant.
  struct termios2 settings {};
  if (ioctl(observerFd, TCGETS2, &settings) != 0) return 0;
  return static_cast<jint>(settings.c_ospeed);
}

jstring paper(JNIEnv* env, jclass) {
  return toJavaString(env, printer->paper());
}

// The same session reached from C.
jint cOpenPort(JNIEnv* env, jclass, jstring path, jint baudRate) {
  // A null Java path reaches openPort as an empty string.
  return openPort(toStdString(env, path).c_str(), baudRate);
}

jint cGetStatusFlags(JNIEnv* env, jclass, jintArray flags) {
  // The three values start at zero, and all three are copied into the Java array whatever the
  // result. An array shorter than three leaves an exception pending in Java.
  int values[3] = {0, 0, 0};
  const int result = getStatusFlags(&values[0], &values[1], &values[2]);
  const jint copy[3] = {values[0], values[1], values[2]};
  env->SetIntArrayRegion(flags, 0, 3, copy);
  return result;
}

jint cSetAmountDecimalPlaces(JNIEnv*, jclass, jint places) {
  return setAmountDecimalPlaces(places);
}

jint cGetAmountDecimalPlaces(JNIEnv*, jclass) {
  return getAmountDecimalPlaces();
}

// Fixed arguments add a position from the C side, so a Java test can see it land in the session it
// shares with the C calls.
jint cLibAddPosition(JNIEnv*, jclass) {
  return libAddPosition("C", "", 1000, 100, 0, 0, 0);
}

// The C++ function name becomes the Java method name, so each function here must have the same
// name as its native method in VirtualDevice.
#define NATIVE(name, signature) \
  { const_cast<char*>(#name), const_cast<char*>(signature), reinterpret_cast<void*>(&name) }

const JNINativeMethod kDeviceMethods[] = {
    NATIVE(portPath, "()Ljava/lang/String;"),
    NATIVE(clearTranscript, "()V"),
    NATIVE(requestCount, "()I"),
    NATIVE(requestFrame, "(I)[B"),
    NATIVE(pushDeviceError, "(I)V"),
    NATIVE(pushSilence, "()V"),
    NATIVE(setPayload, "(I[Ljava/lang/String;)V"),
    NATIVE(setRawPayload, "(I[B)V"),
    NATIVE(resetDevice, "()V"),
    NATIVE(setStatusFlags, "(III)V"),
    NATIVE(lineSpeed, "()I"),
    NATIVE(paper, "()Ljava/lang/String;"),
    NATIVE(cOpenPort, "(Ljava/lang/String;I)I"),
    NATIVE(cGetStatusFlags, "([I)I"),
    NATIVE(cSetAmountDecimalPlaces, "(I)I"),
    NATIVE(cGetAmountDecimalPlaces, "()I"),
    NATIVE(cLibAddPosition, "()I"),
};

#undef NATIVE

// ExceptionDescribe prints the pending exception and clears it, so the next JNI call starts clean.
// The caller then stops with exit code 2.
bool describeException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  return true;
}

// Calls velmora.varek.tests.TestMain.run(String[]) and returns its exit code.
int runTests(JNIEnv* env, const std::vector<std::string>& arguments) {
  // The natives are registered before TestMain is loaded, so every call the tests make into
  // VirtualDevice resolves to the functions in the table. Failures in the host itself return 2,
  // kept apart from the tests' own exit code.
  jclass device = env->FindClass("velmora/varek/tests/VirtualDevice");
  if (device == nullptr || describeException(env)) return 2;
  const jint methodCount = static_cast<jint>(sizeof kDeviceMethods / sizeof kDeviceMethods[0]);
  if (env->RegisterNatives(device, kDeviceMethods, methodCount) != 0 || describeException(env)) {
    return 2;
  }
  jclass main = env->FindClass("velmora/varek/tests/TestMain");
  if (main == nullptr || describeException(env)) return 2;
  jmethodID run = env->GetStaticMethodID(main, "run", "([Ljava/lang/String;)I");
  if (run == nullptr || describeException(env)) return 2;
  jclass stringClass = env->FindClass("java/lang/String");
  if (stringClass == nullptr || describeException(env)) return 2;
  jobjectArray javaArguments =
      env->NewObjectArray(static_cast<jsize>(arguments.size()), stringClass, nullptr);
  if (javaArguments == nullptr || describeException(env)) return 2;
  for (size_t i = 0; i < arguments.size(); ++i) {
    jstring argument = toJavaString(env, arguments[i]);
    if (argument == nullptr || describeException(env)) return 2;
    env->SetObjectArrayElement(javaArguments, static_cast<jsize>(i), argument);
    env->DeleteLocalRef(argument);
  }
  // If run throws, the host reports 2 instead of any value it might have returned.
  const jint exitCode = env->CallStaticIntMethod(main, run, javaArguments);
  if (describeException(env)) return 2;
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CLASSPATH LIBRARY [JVM-OPTION...] -- [JUNIT-ARGUMENT...]\n",
                 argv[0]);
    return 2;
  }
  std::vector<std::string> jvmOptions = {std::string("-Djava.class.path=") + argv[1],
                                         std::string("-Dvarek.library=") + argv[2]};
  std::vector<std::string> junitArguments;
  int i = 3;
  // Example: "host cp lib -Xmx1g -- --select X" gives the two -D options plus -Xmx1g to the
  // virtual machine, and "--select X" to JUnit. Without "--", every extra argument goes to the
  // virtual machine and the second loop starts past argc.
  for (; i < argc && std::string(argv[i]) != "--"; ++i) jvmOptions.emplace_back(argv[i]);
  for (++i; i < argc; ++i) junitArguments.emplace_back(argv[i]);

  varek::sim::VirtualPrinter device;
  device.start();
  printer = &device;
  // Opened before any test opens the port. O_NONBLOCK keeps open from waiting on the line, and
  // O_NOCTTY keeps it from becoming this process's controlling terminal.
  observerFd = open(device.portPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (observerFd < 0) {
    std::perror("opening the printer's line");
    return 2;
  }

  std::vector<JavaVMOption> options(jvmOptions.size());
  for (size_t k = 0; k < jvmOptions.size(); ++k) {
    // optionString points into jvmOptions' strings, which must stay unchanged until
    // JNI_CreateJavaVM returns.
    options[k].optionString = jvmOptions[k].data();
    options[k].extraInfo = nullptr;
  }
  JavaVMInitArgs initArgs{};
  initArgs.version = JNI_VERSION_10;
  initArgs.nOptions = static_cast<jint>(options.size());
  initArgs.options = options.data();
  // An unknown option makes creation fail, so the host exits with 2 instead of running with the
  // option ignored.
  initArgs.ignoreUnrecognized = JNI_FALSE;

  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &initArgs) != JNI_OK) {
    std::fprintf(stderr, "the Java virtual machine could not be created\n");
    return 2;
  }
  const int exitCode = runTests(env, junitArguments);
  // The virtual machine is destroyed first, so no Java thread can still call a native method when
  // the observer closes, the device stops and the printer pointer is reset.
  vm->DestroyJavaVM();
  close(observerFd);
  device.stop();
  printer = nullptr;
  return exitCode;
}
