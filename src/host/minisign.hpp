#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmoran::host::minisign {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};  // Ed25519
};

// Reads a public key given as the base64 text of a minisign public-key file (an
// "untrusted comment:" line, then the base64 of "Ed", the key id and the key).
std::expected<PublicKey, std::string> parse_public_key(std::string_view file_base64);

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_hex(const PublicKey& key);

}  // namespace velmoran::host::minisign
