/*
 * Zeroes secrets with sodium_memzero, which the compiler does not optimise away, before their
 * memory is released or reused. The two JSON overloads share one recursive walk, and SecretText
 * wipes on move and on destruction.
 */
#include "json/secret.hpp"

#include <sodium.h>

namespace velmoran::json {

void wipe(std::string& secret) noexcept {
  sodium_memzero(secret.data(), secret.capacity());
  secret.clear();
}

void wipe(void* p, std::size_t n) noexcept {
  if (p != nullptr) sodium_memzero(p, n);
}

namespace {

template <class Json>
void wipe_all(Json& value) noexcept {
  if (value.is_string()) {
    // A pointer to the stored string itself, so that the original is wiped and not a copy.
    wipe(*value.template get_ptr<typename Json::string_t*>());
  } else if (value.is_object() || value.is_array()) {
    for (auto& item : value) wipe_all(item);
  }
}

}  // namespace

void wipe_texts(nlohmann::json& value) noexcept {
  wipe_all(value);
  value = nullptr;
}

void wipe_texts(nlohmann::ordered_json& value) noexcept {
  wipe_all(value);
  value = nullptr;
}

SecretText::SecretText(SecretText&& other) noexcept {
  // Copied and then wiped, because moving a short text would leave its bytes in the source's
  // inline buffer.
  value_.assign(other.value_);
  wipe(other.value_);
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    // Wiped before assign, which may release the old buffer to get a larger one.
    wipe(value_);
    value_.assign(other.value_);
    wipe(other.value_);
  }
  return *this;
}

SecretText::~SecretText() { wipe(value_); }

}  // namespace velmoran::json
