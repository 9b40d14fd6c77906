/*
 * Checks the values built into the application, its version parsing and the reading of the
 * updater's public key. The first test builds the context and takes the updater's key through the
 * same minisign parser that the last test feeds with a key it generates. A key travels in two
 * layers of base64: the inner one holds the key bytes on the second line of a key file, the outer
 * one wraps the whole file text.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "app/context.hpp"
#include "host/minisign.hpp"

namespace velmoran::app {
namespace {

TEST(ApplicationContext, BuiltInValues) {
  const auto ctx = build_application_context();
  EXPECT_EQ(ctx.product_name, "Velmoran");
  EXPECT_EQ(ctx.version_text, "0.6.1");
  EXPECT_EQ(ctx.version, (SemVer{0, 6, 1, "", ""}));
  EXPECT_EQ(ctx.identifier, "com.example.velmoran");
  EXPECT_EQ(ctx.window.label, "main");
  EXPECT_EQ(ctx.window.url, "index.html");
  EXPECT_EQ(ctx.window.title, "Velmoran");
  EXPECT_EQ(ctx.window.width, 1000);
  EXPECT_EQ(ctx.window.height, 800);
  EXPECT_FALSE(ctx.window.drag_drop_enabled);
  EXPECT_EQ(csp_text(ctx),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; script-src 'self'; "
            "frame-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  // One hash per script of the page: the entry script and the screens it loads on demand.
  EXPECT_GE(ctx.page.hashes.global_scripts.size(), 1u);

  const auto updater = ctx.updater_settings();
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().starts_with("https://"));
  EXPECT_NE(updater["endpoints"][0].get<std::string>().find(
                "/update?version={{current_version}}&target={{target}}&arch={{arch}}"),
            std::string::npos);
  const auto key = host::minisign::parse_public_key(updater["pubkey"].get<std::string>());
  ASSERT_TRUE(key) << key.error();
  // The id is written out in full, so a change of the updater's key has to be made here too.
  EXPECT_EQ(host::minisign::key_id_hex(*key), "F3BAA5B111087007");
}

TEST(ApplicationContext, SemanticVersions) {
  EXPECT_EQ(parse_semver("1.20.3-rc.1+b5"), (SemVer{1, 20, 3, "rc.1", "b5"}));
  // Numbers compare by value: 10 is greater than 6, although as text "0.10.0" would sort before
  // "0.6.1".
  EXPECT_LT(parse_semver("0.6.1"), parse_semver("0.10.0"));
  for (const char* bad : {"", "0.6", "0.6.1.2", "v0.6.1", "0.06.1", "0.6.x", "0.6.1-", "-1.0.0"})
    EXPECT_THROW(parse_semver(bad), std::invalid_argument) << bad;
}

// The length from sodium counts the closing NUL, which sodium_bin2base64 also writes; the last
// character is dropped to leave the text alone. For 42 bytes, 57 characters are reserved and 56
// returned.
std::string b64(std::string_view s) {
  std::string out(sodium_base64_encoded_len(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()), s.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

TEST(MinisignKey, ReadsAKeyMadeNowAndRefusesOthers) {
  // A repeated sodium_init returns 1, so only a negative result is a failure.
  ASSERT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string raw = "Ed";
  // The id is stored with its lowest byte first and printed with its highest first, so 07 70 ...
  // BA 01 reads as 01BAA5B111087007.
  const unsigned char id[8] = {0x07, 0x70, 0x08, 0x11, 0xB1, 0xA5, 0xBA, 0x01};
  raw.append(reinterpret_cast<const char*>(id), 8).append(reinterpret_cast<const char*>(pk), 32);
  const std::string file = "untrusted comment: minisign public key 01BAA5B111087007\n" + b64(raw) + "\n";
  const auto key = host::minisign::parse_public_key(b64(file));
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key->key.data()), 32),
            std::string(reinterpret_cast<const char*>(pk), 32));
  EXPECT_EQ(host::minisign::key_id_hex(*key), "01BAA5B111087007");

  // A text of the right length that is no key file, a key of another algorithm,
  // a truncated key line, and no base64 at all.
  const std::string not_a_key = b64(std::string(100, 'Q'));
  std::string other_alg = raw;
  other_alg[1] = 'D';
  // The first 30 of the 42 bytes still encode to valid base64, so this key line can be refused
  // only for its length.
  for (const std::string& bad : {not_a_key, b64("untrusted comment: x\n" + b64(other_alg) + "\n"),
                                 b64("untrusted comment: x\n" + b64(raw.substr(0, 30)) + "\n"), std::string("%%%")})
    EXPECT_FALSE(host::minisign::parse_public_key(bad)) << bad;
}

}  // namespace
}  // namespace velmoran::app
