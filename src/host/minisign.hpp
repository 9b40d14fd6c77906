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

// A minisign signature file: "Ed" signs the bytes themselves (legacy), "ED" their
// BLAKE2b-512 digest (prehashed). The global signature covers the signature and
// the trusted comment together.
struct Signature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// Reads a signature given as the base64 text of a minisign signature file.
std::expected<Signature, std::string> parse_signature(std::string_view file_base64);

// Checks the signature over `data` and the global signature over the trusted
// comment with `key`; the key ids must match.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& sig, std::string_view data);

// The same check over data that arrives in pieces. The prehashed form keeps only
// the digest's state; the legacy form signs the bytes themselves, so they are
// held, and more than `legacy_limit` of them fail the check.
class Verifier {
 public:
  Verifier(const PublicKey& key, const Signature& sig, std::size_t legacy_limit);
  ~Verifier();
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;
  void update(std::string_view piece);
  std::expected<void, std::string> finish();

 private:
  PublicKey key_;
  Signature sig_;
  std::size_t legacy_limit_;
  std::string held_;
  bool too_large_ = false;
  alignas(64) unsigned char state_[384];  // crypto_generichash_state
};

}  // namespace velmoran::host::minisign
