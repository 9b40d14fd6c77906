#pragma once
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace velmoran::json {

// Overwrites a secret's whole buffer with zeros (a shorter text may follow a
// longer one in it), then empties it.
void wipe(std::string& secret) noexcept;

// Overwrites `n` bytes at `p` with zeros (a buffer a secret passed through).
void wipe(void* p, std::size_t n) noexcept;

// Wipes every text value inside `value` (the arguments of a call once it has run:
// they may hold a password) and leaves it null.
void wipe_texts(nlohmann::json& value) noexcept;
void wipe_texts(nlohmann::ordered_json& value) noexcept;

// A text argument that holds a secret (a password, a recovery code). Its bytes
// are overwritten with zeros when it is released, and a move leaves no copy
// behind in the source's inline buffer.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(const std::string& text) { value_.assign(text); }
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText();

  const std::string& value() const { return value_; }

 private:
  std::string value_;
};

}  // namespace velmoran::json
