/*
 * Checks how the embedded front end is found and served. A request target is cleaned to a table
 * key, the key falls back to a page when it has no entry, and an HTML answer carries a
 * Content-Security-Policy made of the configured directives, script hashes and a fresh style
 * nonce. The first tests use small tables made by raw(); the last two use the real embedded
 * assets, which have to match the files in ui/dist of the source folder.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/context.hpp"
#include "host/assets.hpp"

namespace velmoran::host {
namespace {

// Borrows the bytes of text, which has to outlive the entry. Equal sizes and the false flag mark
// the content as stored uncompressed.
EmbeddedFile raw(std::string_view path, std::string_view text) {
  return {path, reinterpret_cast<const unsigned char*>(text.data()), text.size(), text.size(), false};
}

TEST(AssetPaths, CleaningARequestTarget) {
  // The query or fragment goes before the slashes do: "/?only=query" becomes "/", then the empty
  // path, then index.html. The number of replacement characters follows from UTF-8: E2 82 is the
  // valid start of a three-byte sequence and gives one, while A0 may not follow ED, so each of ED
  // A0 80 is replaced by itself.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/index.js?v=1", "assets/index.js"},
      {"/a.css#x?y", "a.css"},
      {"/?only=query", "index.html"},
      {"/rechnungen/12/", "rechnungen/12"},
      {"/rechnungen/12//", "rechnungen/12/"},  // only one trailing slash goes
      {"//x", "/x"},                           // only one leading slash goes
      {"/a%20b", "a b"},
      {"/%C3%A4rzte", "\xC3\xA4rzte"},
      {"/a%2", "a%2"},  // an escape without two hex digits stays
      {"/a%zz%4", "a%zz%4"},
      {"/%FFx", "\xEF\xBF\xBDx"},                              // invalid UTF-8 becomes U+FFFD
      {"/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate too
      {"/%E2%82x", "\xEF\xBF\xBDx"},                           // a truncated sequence is one replacement
      {"/%2e%2e/secret", "../secret"},                         // a table key, never a file: nothing to escape to
  };
  for (const auto& [target, want] : cases) EXPECT_EQ(clean_request_path(target), want) << target;
}

TEST(AssetPaths, FallbacksEndAtTheEntryPage) {
  // "about" is found by adding ".html" and "docs" by adding "/index.html". "rechnungen/12" matches
  // in no form and gets the entry page.
  const EmbeddedFile table[] = {raw("index.html", "<p>entry</p>"), raw("about.html", "about"),
                                raw("docs/index.html", "docs"), raw("app.js", "js")};
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"app.js", "app.js"},         {"about", "about.html"},
      {"docs", "docs/index.html"},  {"rechnungen/12", "index.html"},
      {"index.html", "index.html"}, {"", "index.html"},
      {"docs/", "index.html"},  // "docs/.html" and "docs//index.html" are not keys
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(resolve_asset_key(table, path), want) << path;

  // Without index.html the last fallback has no key either, which is the one way to a 404 here.
  const EmbeddedFile without_entry[] = {raw("app.js", "js")};
  EXPECT_EQ(resolve_asset_key(without_entry, "missing"), std::nullopt);
  EXPECT_EQ(serve_asset(without_entry, "/missing", {}, "o").status, 404);
}

TEST(Csp, BuilderAddsSourcesWhereTheyBelong) {
  const CspDirectives configured = {{"default-src", "'self'"},
                                    {"style-src", "'self' 'unsafe-inline'"},
                                    {"img-src", "'self' data: blob:"},
                                    {"script-src", "'self'"}};
  struct Case {
    CspDirectives directives;
    CspAdditions add;
    std::string want;
  };
  // The first list of additions goes to script-src, the second to style-src. Sources are appended
  // and the directives keep their order. An empty list changes nothing, so the third case gets a
  // script-src but no style-src.
  const Case cases[] = {
      {configured,
       {},
       "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; script-src 'self'"},
      {configured,
       {{"'sha256-AAA='"}, {"'nonce-N'"}},
       "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-N'; img-src 'self' data: blob:; script-src 'self' "
       "'sha256-AAA='"},
      // A directive that gets a source is created when missing, with 'self'.
      {{{"default-src", "'self'"}},
       {{"'sha256-B='", "'nonce-S'"}, {}},
       "default-src 'self'; script-src 'self' 'sha256-B=' 'nonce-S'"},
      // ... and given 'self' when it lacks it.
      {{{"script-src", "'none'"}}, {{"'sha256-C='"}, {}}, "script-src 'self' 'none' 'sha256-C='"},
      {{}, {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(build_csp(c.directives, c.add), c.want);
}

TEST(Csp, HtmlPagesGetFreshNoncesAndTheirHashes) {
  const std::string page =
      "<html><head><meta name=\"n\" content=\"__VELMORAN_STYLE_NONCE__\"><script>inline()</script>"
      "<script type=module src=\"./app.js\"></script><script></script></head></html>";
  const EmbeddedFile table[] = {raw("index.html", page), raw("app.js", "console.log(1)")};
  PageSecurity sec;
  sec.csp = {{"default-src", "'self'"}, {"style-src", "'self'"}, {"script-src", "'self'"}};
  // The hashes have to be in sec before anything is served. Script files of the table count for
  // every page, inline scripts only for the page they stand in; the tag with a src and the empty
  // one add nothing to the page's list.
  sec.hashes = compute_page_hashes(table);
  ASSERT_EQ(sec.hashes.global_scripts, std::vector<std::string>{sha256_source("console.log(1)")});
  ASSERT_EQ(sec.hashes.page_scripts.at("index.html"), std::vector<std::string>{sha256_source("inline()")});

  // Both targets lead to the same page, so a different nonce can only come from the separate
  // answers.
  const AssetResponse a = serve_asset(table, "/", sec, "velmoran://localhost");
  const AssetResponse b = serve_asset(table, "/index.html", sec, "velmoran://localhost");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(*a.header("Content-Type"), "text/html");
  EXPECT_EQ(*a.header("Access-Control-Allow-Origin"), "velmoran://localhost");
  // 24 Base64 characters are six groups of four and hold 16 to 18 bytes. The underscores of the
  // placeholder are outside the set, so a page where it was left in does not match.
  const std::regex nonce_in_page("content=\"([A-Za-z0-9+/=]{24})\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(a.body, m, nonce_in_page)) << a.body;
  // The nonce in the policy has to be the one written into the page, or the browser would refuse
  // the styles that carry it. The table's script hashes come before the page's own.
  EXPECT_EQ(*a.header("Content-Security-Policy"), "default-src 'self'; style-src 'self' 'nonce-" + m[1].str() +
                                                      "'; script-src 'self' " + sha256_source("console.log(1)") + " " +
                                                      sha256_source("inline()"));
  EXPECT_EQ(b.body.find(m[1].str()), std::string::npos) << "each answer has its own nonce";

  const AssetResponse js = serve_asset(table, "/app.js?v=1", sec, "o");
  EXPECT_EQ(js.body, "console.log(1)");
  EXPECT_EQ(*js.header("Content-Type"), "text/javascript");
  EXPECT_EQ(js.header("Content-Security-Policy"), nullptr);
}

TEST(Csp, ContentTypes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"index.html", "text/html"},   {"a/b.js", "text/javascript"}, {"x.css", "text/css"},
      {"icon.svg", "image/svg+xml"}, {"f.woff2", "font/woff2"},     {"data.bin", "application/octet-stream"}};
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The embedded page is the built front end, byte for byte.
TEST(EmbeddedPage, EveryAssetDecodesToTheBuiltFile) {
  const auto assets = embedded::assets();
  // An empty table would let the loop pass without checking anything and leave front() below
  // without an element.
  ASSERT_GE(assets.size(), 5u);
  for (const auto& f : assets) {
    ASSERT_TRUE(f.brotli) << f.path;
    // Compression can make a tiny file larger, so some growth is allowed: 10 raw bytes may take up
    // to 73.
    EXPECT_LT(f.size, f.raw_size + 64) << f.path;
    const auto bytes = decode_asset(f);
    ASSERT_TRUE(bytes) << f.path;
    EXPECT_EQ(*bytes, read_file(std::string(VELMORAN_TEST_SOURCE_DIR) + "/ui/dist/" + std::string(f.path))) << f.path;
  }
  // A damaged stream is refused, not served.
  EmbeddedFile broken = assets.front();
  // As long as the real stream, so only the content is wrong; it has to outlive broken, which
  // points into it.
  const std::string garbage(broken.size, '\x55');
  broken.data = reinterpret_cast<const unsigned char*>(garbage.data());
  EXPECT_EQ(decode_asset(broken), std::nullopt);
}

TEST(EmbeddedPage, EntryPageUnderItsPolicy) {
  const auto ctx = app::build_application_context();
  const AssetResponse r = serve_asset(ctx.assets, "/", ctx.page, "velmoran://localhost");
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("<html lang=\"de-DE\">"), std::string::npos);
  EXPECT_EQ(r.body.find("preconnect"), std::string::npos);
  EXPECT_EQ(r.body.find("https://"), std::string::npos) << "nothing is loaded from elsewhere";

  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.body, m, std::regex("<script type=\"module\" crossorigin src=\"\\./([^\"]+)\"")));
  // The script's name is taken from the page and its body from the server, so the hash below is
  // that of the bytes the browser would get.
  const std::string script = serve_asset(ctx.assets, "/" + m[1].str(), ctx.page, "o").body;
  const std::string csp = *r.header("Content-Security-Policy");
  const auto scripts = csp.find("script-src 'self' ");
  ASSERT_NE(scripts, std::string::npos) << csp;
  // The search starts at script-src, so a hash in an earlier directive would not count.
  EXPECT_NE(csp.find(sha256_source(script), scripts), std::string::npos) << csp;
  // Exactly the configured directives, hash sources only for the page's scripts; no
  // frame loads anything, no page frames this one, no <base> or form sends it elsewhere.
  EXPECT_TRUE(
      std::regex_match(csp, std::regex("default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-[A-Za-z0-9+/=]+'; "
                                       "img-src 'self' data: blob:; script-src 'self'( 'sha256-[A-Za-z0-9+/=]+')+; "
                                       "frame-src 'none'; base-uri 'none'; form-action 'none'; "
                                       "frame-ancestors 'none'")))
      << csp;
  EXPECT_EQ(std::string(r.body).find(kStyleNoncePlaceholder), std::string::npos);
}

}  // namespace
}  // namespace velmoran::host
