/*
 * Encodes 32 libsodium random bytes as hex text, throwing when the library cannot start.
 */
#include "host/token.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace velmoran::host {

std::string fresh_token() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot be initialised");
  std::array<unsigned char, 32> raw{};
  randombytes_buf(raw.data(), raw.size());
  // The extra byte holds sodium_bin2hex's terminating NUL, dropped below.
  std::string hex(raw.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
  hex.pop_back();
  return hex;
}

}  // namespace velmoran::host
