#include "json/secret.hpp"

#include <sodium.h>

namespace velmoran::json {

void SecretText::wipe() noexcept {
  // The whole buffer, not just the text: a shorter text may follow a longer one.
  sodium_memzero(value_.data(), value_.capacity());
  value_.clear();
}

SecretText::SecretText(SecretText&& other) noexcept {
  value_.assign(other.value_);
  other.wipe();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    value_.assign(other.value_);
    other.wipe();
  }
  return *this;
}

SecretText::~SecretText() { wipe(); }

}  // namespace velmoran::json
