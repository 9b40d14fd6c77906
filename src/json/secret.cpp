#include "json/secret.hpp"

#include <sodium.h>

namespace velmoran::json {

void wipe(std::string& secret) noexcept {
  sodium_memzero(secret.data(), secret.capacity());
  secret.clear();
}

SecretText::SecretText(SecretText&& other) noexcept {
  value_.assign(other.value_);
  wipe(other.value_);
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe(value_);
    value_.assign(other.value_);
    wipe(other.value_);
  }
  return *this;
}

SecretText::~SecretText() { wipe(value_); }

}  // namespace velmoran::json
