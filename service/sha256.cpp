// SPDX-License-Identifier: LGPL-2.1-or-later
// SHA-256 from OpenSSL's libcrypto, which varekd links already through cpp-httplib.
#include "sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace varekd {

std::string sha256Hex(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");  // only when libcrypto cannot allocate
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0F]);
  }
  return hex;
}

}  // namespace varekd
