// SPDX-License-Identifier: LGPL-2.1-or-later
#include "jni/java_text.h"

#if defined(VAREK_HAVE_JNI)

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "platform/codepage.h"
#include "protocol/session.h"

namespace varek::jni {

// Lets the jchar buffer below be handed to encodeOemText as uint16_t code units with no
// conversion.
static_assert(std::is_same_v<jchar, uint16_t>, "JNI characters are UTF-16 code units");

ModifiedUtf8Text::ModifiedUtf8Text(JNIEnv* env, jstring string) : env_(env), string_(string) {
  if (string == nullptr) return;
  chars_ = env->GetStringUTFChars(string, nullptr);
  // Only a non-null String whose bytes the JVM refuses counts as failure; a null String leaves
  // chars_ null and failed_ false.
  failed_ = chars_ == nullptr;
}

ModifiedUtf8Text::~ModifiedUtf8Text() {
  if (chars_ != nullptr) env_->ReleaseStringUTFChars(string_, chars_);
}

OemText::OemText(JNIEnv* env, jstring string) {
  if (string == nullptr) return;
  isNull_ = false;
  static_assert(kMaxChars >= kFrameCapacity, "a cut text must still overflow the frame");
  const jsize length = env->GetStringLength(string);
  // A 5000-character String reads only its first 4096 units; a 10-character one reads all 10.
  const jsize taken = std::min<jsize>(length, static_cast<jsize>(kMaxChars));
  jchar units[kMaxChars];
  env->GetStringRegion(string, 0, taken, units);
  const size_t written = platform::encodeOemText(units, static_cast<size_t>(taken), bytes_);
  // written never exceeds taken, at most kMaxChars, so the terminator always lands inside bytes_.
  bytes_[written] = '\0';
}

}  // namespace varek::jni

#endif  // VAREK_HAVE_JNI
