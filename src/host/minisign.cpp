/*
 * Decodes minisign public keys and signature files and checks data against them with libsodium.
 * The parsers turn base64 text into fixed-size structs, and a Verifier is built from both; data
 * goes through update() in order, then finish() gives the verdict. The signature's prehashed flag
 * picks the path: a running BLAKE2b digest, or the bytes themselves held up to a limit. Parsing
 * proves only the layout; whether the signature matches is known only from finish().
 */
#include "host/minisign.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace velmoran::host::minisign {

namespace {

std::expected<std::string, std::string> from_base64(std::string_view text) {
  // Decoded data is never longer than its base64 text, so the text's size is enough room; the
  // string is cut to the real length afterwards.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  // Line ends within the text are skipped. With no end pointer passed, libsodium fails on leftover
  // characters instead of stopping at them.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected(std::string("not valid base64"));
  out.resize(len);
  return out;
}

// The file's lines without their line ends ("\r\n" or "\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. A final line end adds no empty line:
  // "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace

// Base64 is undone twice: once for the whole file, then for the key line inside it.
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
  // 42 bytes: the algorithm mark at 0, the key id at 2, the key at 10. The length is tested first,
  // so the copies below stay within the buffer.
  if (raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0)
    return std::unexpected(std::string("public key: not an Ed25519 minisign key"));
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::string key_id_hex(const PublicKey& key) {
  std::string out;
  // The id is stored lowest byte first, so it is printed from the back: bytes 01 02 … 08 become
  // 0807060504030201.
  for (int i = 7; i >= 0; --i) out += fmt::format("{:02X}", key.key_id[static_cast<std::size_t>(i)]);
  return out;
}

std::expected<Signature, std::string> parse_signature(std::string_view file_base64) {
  auto file = from_base64(file_base64);
  if (!file) return std::unexpected("signature: " + file.error());
  const auto lines = lines_of(*file);
  constexpr std::string_view untrusted = "untrusted comment:";
  constexpr std::string_view trusted = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with(untrusted) || !lines[2].starts_with(trusted))
    return std::unexpected(std::string("signature: not a minisign signature file"));
  auto raw = from_base64(lines[1]);
  if (!raw) return std::unexpected("signature: signature line " + raw.error());
  if (raw->size() != 2 + 8 + 64) return std::unexpected(std::string("signature: wrong signature length"));
  Signature sig;
  if (raw->compare(0, 2, "ED") == 0)
    sig.prehashed = true;
  else if (raw->compare(0, 2, "Ed") != 0)
    return std::unexpected(std::string("signature: unknown signature algorithm"));
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());
  // Kept without its prefix and line end, because finish() checks the global signature over
  // exactly this text.
  sig.trusted_comment = std::string(lines[2].substr(trusted.size()));
  auto global = from_base64(lines[3]);
  if (!global || global->size() != 64) return std::unexpected(std::string("signature: malformed global signature"));
  std::copy_n(global->begin(), 64, sig.global_signature.begin());
  return sig;
}

Verifier::Verifier(const PublicKey& key, const Signature& sig, std::size_t legacy_limit)
    : key_(key), sig_(sig), legacy_limit_(legacy_limit) {
  static_assert(sizeof(state_) >= sizeof(crypto_generichash_state));
  // A constructor has no result to fail with; finish() repeats this call and reports the failure.
  if (sodium_init() < 0) return;
  if (sig_.prehashed)
    crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_), nullptr, 0,
                            crypto_generichash_BYTES_MAX);
}

Verifier::~Verifier() { sodium_memzero(state_, sizeof state_); }

void Verifier::update(std::string_view piece) {
  if (sig_.prehashed) {
    crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_),
                              reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    return;
  }
  // Exactly the limit still passes. With a limit of 10 and 8 bytes held, a piece of 3 makes 11:
  // the held bytes are dropped and the flag stays set, so later small pieces cannot start a new,
  // partial message.
  if (too_large_ || held_.size() + piece.size() > legacy_limit_) {
    too_large_ = true;
    held_.clear();
    return;
  }
  held_.append(piece);
}

std::expected<void, std::string> Verifier::finish() {
  if (sodium_init() < 0) return std::unexpected(std::string("signature check unavailable"));
  if (key_.key_id != sig_.key_id) {
    PublicKey other;
    other.key_id = sig_.key_id;
    return std::unexpected("the signature was made with another key (key id " + key_id_hex(other) + ", expected " +
                           key_id_hex(key_) + ")");
  }
  int ok;
  if (sig_.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // Ends the digest state, so finish() belongs after the last update() and is called once.
    crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_), digest, sizeof digest);
    ok = crypto_sign_verify_detached(sig_.signature.data(), digest, sizeof digest, key_.key.data());
  } else {
    if (too_large_)
      return std::unexpected("a file of more than " + std::to_string(legacy_limit_) +
                             " bytes needs a prehashed signature (minisign -H)");
    ok = crypto_sign_verify_detached(sig_.signature.data(), reinterpret_cast<const unsigned char*>(held_.data()),
                                     held_.size(), key_.key.data());
  }
  if (ok != 0) return std::unexpected(std::string("the signature does not match the downloaded file"));
  // The global signature's message is the 64 signature bytes followed directly by the comment
  // text, which ties the comment to this one signature.
  std::string global(sig_.signature.begin(), sig_.signature.end());
  global += sig_.trusted_comment;
  if (crypto_sign_verify_detached(sig_.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key_.key.data()) != 0)
    return std::unexpected(std::string("the trusted comment of the signature has been changed"));
  return {};
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& sig, std::string_view data) {
  // The limit equals the data's own size, so the legacy size check cannot fail here.
  Verifier v(key, sig, data.size());
  v.update(data);
  return v.finish();
}

}  // namespace velmoran::host::minisign
