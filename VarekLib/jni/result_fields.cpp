// SPDX-License-Identifier: LGPL-2.1-or-later
#include "jni/result_fields.h"

#if defined(VAREK_HAVE_JNI)

namespace varek::jni {

namespace {

// "intParam01" .. "intParam16".
void fieldName(std::size_t index, char (&name)[11]) {
  const char prefix[] = "intParam";
  for (std::size_t i = 0; i < 8; ++i) name[i] = prefix[i];
  // The index is zero-based and the name one-based: index 0 gives "intParam01", and index 15 gives
  // 16, written as '1' then '6'.
  const std::size_t number = index + 1;
  name[8] = static_cast<char>('0' + number / 10);
  name[9] = static_cast<char>('0' + number % 10);
  name[10] = '\0';
}

}  // namespace

ResultFields::ResultFields(JNIEnv* env, jobject object, std::size_t count)
    : env_(env), object_(object) {
  // With a null object class_ stays null, so the destructor releases nothing, and valid_ stays
  // false.
  if (object == nullptr) {
    jclass npe = env->FindClass("java/lang/NullPointerException");
    if (npe != nullptr) {
      env->ThrowNew(npe, "the result object is null");
      env->DeleteLocalRef(npe);
    }
    return;
  }
  class_ = env->GetObjectClass(object);
  // A count above kMaxResultFields is held to 16 so ids_ is never overrun.
  for (std::size_t i = 0; i < count && i < kMaxResultFields; ++i) {
    char name[11];
    fieldName(i, name);
    ids_[i] = env->GetFieldID(class_, name, "I");
    // class_ is already set here, so the destructor still deletes the local reference even though
    // valid_ stays false.
    if (ids_[i] == nullptr) return;  // NoSuchFieldError is pending
  }
  valid_ = true;
}

ResultFields::~ResultFields() {
  if (class_ != nullptr) env_->DeleteLocalRef(class_);
}

void ResultFields::write(const int32_t* values, std::size_t count) const {
  // values must hold at least min(count, 16) entries.
  for (std::size_t i = 0; i < count && i < kMaxResultFields; ++i) {
    env_->SetIntField(object_, ids_[i], static_cast<jint>(values[i]));
  }
}

}  // namespace varek::jni

#endif  // VAREK_HAVE_JNI
