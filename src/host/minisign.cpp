#include "host/minisign.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include <algorithm>

namespace velmoran::host::minisign {

namespace {

std::expected<std::string, std::string> from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected(std::string("not valid base64"));
  out.resize(len);
  return out;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view file_base64) {
  auto file = from_base64(file_base64);
  if (!file) return std::unexpected("public key: " + file.error());
  std::string_view text = *file;
  constexpr std::string_view comment = "untrusted comment:";
  if (!text.starts_with(comment)) return std::unexpected(std::string("public key: no comment line"));
  const auto nl = text.find('\n');
  if (nl == std::string_view::npos) return std::unexpected(std::string("public key: no key line"));
  std::string_view line = text.substr(nl + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  auto raw = from_base64(line);
  if (!raw) return std::unexpected("public key: key line " + raw.error());
  if (raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0)
    return std::unexpected(std::string("public key: not an Ed25519 minisign key"));
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::string key_id_hex(const PublicKey& key) {
  std::string out;
  for (int i = 7; i >= 0; --i) out += fmt::format("{:02X}", key.key_id[static_cast<std::size_t>(i)]);
  return out;
}

}  // namespace velmoran::host::minisign
