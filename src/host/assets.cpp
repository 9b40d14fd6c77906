/*
 * Answers page requests from files embedded in the program and gives each HTML page a
 * Content-Security-Policy that admits its own scripts. Ahead of serving, compute_page_hashes()
 * hashes the script files and the inline scripts of the pages; serve_asset() receives the result
 * in PageSecurity. A request target is cleaned, matched to an embedded key and decoded, and a page
 * then gets fresh nonces in place of its placeholders. Those nonces and the hashes go into the
 * policy header of the same response, so body and header must be built together.
 */
#include "host/assets.hpp"

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "host/logging.hpp"
#include "text/utf8.hpp"

namespace velmoran::host {

namespace {

constexpr std::string_view kAssetsLog = "velmoran_lib::host::assets";

// Returns -1 for a character that is not a hexadecimal digit, which percent_decode() takes as "no
// escape here".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass, so "%2541" becomes "%41" and not "A". A percent sign without two
// hexadecimal digits after it is kept as it stands.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

std::string base64(const unsigned char* data, std::size_t size) {
  // The encoded length counts the terminating NUL that sodium_bin2base64() writes, so the buffer
  // needs that extra byte until the resize below drops it.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// The text of each non-empty inline <script> element (no src attribute).
std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> out;
  std::string lower(html);
  // Tags are searched in a lower-case copy. Lowering byte by byte keeps the length, so positions
  // found in the copy are valid in `html`, from which the body is cut unchanged: a hash must cover
  // the exact bytes the browser sees.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::size_t pos = 0;
  while ((pos = lower.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = lower.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::string_view tag = std::string_view(lower).substr(pos, tag_end - pos);
    const std::size_t close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    const bool external = tag.find(" src=") != std::string_view::npos || tag.find(" src ") != std::string_view::npos;
    const std::string_view body = html.substr(tag_end + 1, close - tag_end - 1);
    if (!external && !body.empty()) out.emplace_back(body);
    // The closing tag cannot match "<script" because of its slash, so the search goes on from
    // there.
    pos = close;
  }
  return out;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // Moves past the inserted text, so a replacement that contains `what` is not replaced again.
  // `what` must not be empty.
  for (std::size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += with.size())
    text.replace(p, what.size(), with);
}

}  // namespace

// The name is compared exactly, case included, and the first match wins. The pointer refers into
// `headers` and holds only while that list is unchanged.
const std::string* AssetResponse::header(std::string_view name) const {
  for (const auto& h : headers)
    if (h.name == name) return &h.value;
  return nullptr;
}

// Writes the directives in their given order, separated by "; ", with the additions merged into
// script-src and style-src. The configured directives are copied first, so one response's nonces
// never reach the next.
std::string build_csp(const CspDirectives& directives, const CspAdditions& additions) {
  CspDirectives map = directives;
  const auto add = [&map](std::string_view directive, const std::vector<std::string>& sources) {
    // Without additions the directive stays as configured; creating it here would impose a
    // restriction nobody asked for.
    if (sources.empty()) return;
    auto it = std::find_if(map.begin(), map.end(), [&](const auto& d) { return d.first == directive; });
    if (it == map.end()) it = map.insert(map.end(), {std::string(directive), ""});
    std::string& value = it->second;
    // A directive that gains sources also admits the page's own origin: an absent script-src with
    // the addition 'nonce-x' becomes "script-src 'self' 'nonce-x'".
    if (value.find("'self'") == std::string::npos) value = value.empty() ? "'self'" : "'self' " + value;
    for (const auto& s : sources) value += " " + s;
  };
  add("script-src", additions.script_sources);
  add("style-src", additions.style_sources);
  std::string out;
  for (const auto& [directive, sources] : map) {
    if (!out.empty()) out += "; ";
    out += directive;
    if (!sources.empty()) out += " " + sources;
  }
  return out;
}

// The 32-byte digest gives 44 base64 characters, quoted as a policy source expression requires.
std::string sha256_source(std::string_view bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return "'sha256-" + base64(digest.data(), digest.size()) + "'";
}

std::string fresh_nonce() {
  // Initialised once, on the first call; sodium_init() returns 1 when the library was already set
  // up, hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot be initialised");
  // 16 random bytes become a nonce of 24 base64 characters.
  std::array<unsigned char, 16> raw{};
  randombytes_buf(raw.data(), raw.size());
  return base64(raw.data(), raw.size());
}

std::optional<std::string> decode_asset(const EmbeddedFile& f) {
  if (!f.brotli) return std::string(reinterpret_cast<const char*>(f.data), f.size);
  std::string out(f.raw_size, '\0');
  std::size_t size = out.size();
  // `size` goes in as the buffer's capacity and comes back as the bytes written. A file that
  // decodes to less than raw_size counts as damaged, just like one the decoder rejects.
  if (BrotliDecoderDecompress(f.size, f.data, &size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != f.raw_size)
    return std::nullopt;
  return out;
}

PageHashes compute_page_hashes(std::span<const EmbeddedFile> assets) {
  PageHashes hashes;
  for (const auto& f : assets) {
    const bool script = f.path.ends_with(".js") || f.path.ends_with(".mjs");
    const bool html = f.path.ends_with(".html");
    if (!script && !html) continue;
    auto bytes = decode_asset(f);
    // A file that cannot be decoded adds no hash; serve_asset() answers 500 for it.
    if (!bytes) continue;
    if (script) hashes.global_scripts.push_back(sha256_source(*bytes));
    if (html) {
      // Keyed by the embedded path, the same key serve_asset() looks up after resolving the
      // request.
      auto& list = hashes.page_scripts[std::string(f.path)];
      for (const auto& body : inline_scripts(*bytes)) list.push_back(sha256_source(body));
    }
  }
  return hashes;
}

const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> assets, std::string_view key) {
  for (const auto& f : assets)
    if (f.path == key) return &f;
  return nullptr;
}

std::string clean_request_path(std::string_view target) {
  std::string_view p = target;
  // Cut before decoding, so an encoded "%3F" stays part of the path. "/reports/?tab=2" becomes
  // "/reports" after the next step and "reports" at the end, while "/" becomes empty and yields
  // "index.html".
  if (auto q = p.find_first_of("?#"); q != std::string_view::npos) p = p.substr(0, q);
  if (p.ends_with('/')) p.remove_suffix(1);
  std::string path = text::repair(percent_decode(p));
  if (path.empty()) return "index.html";
  if (path.starts_with('/')) path.erase(0, 1);
  return path;
}

std::optional<std::string> resolve_asset_key(std::span<const EmbeddedFile> assets, std::string_view path) {
  // Tried in order: "reports" may match "reports", "reports.html" or "reports/index.html". The
  // last candidate answers any unknown path with the start page, so nullopt means that index.html
  // is not embedded either.
  const std::string candidates[] = {std::string(path), std::string(path) + ".html", std::string(path) + "/index.html",
                                    "index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (i > 0) log::debugf(kAssetsLog, "Asset {} not found; trying {}", candidates[i - 1], candidates[i]);
    if (find_embedded(assets, candidates[i]) != nullptr) return candidates[i];
  }
  return std::nullopt;
}

std::string content_type_for(std::string_view path) {
  auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
  // serve_asset() compares this exact text to decide whether a response gets a policy; adding a
  // charset here would leave pages without one.
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".json")) return "application/json";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  if (ends(".ttf")) return "font/ttf";
  return "application/octet-stream";
}

AssetResponse serve_asset(std::span<const EmbeddedFile> assets, std::string_view target, const PageSecurity& security,
                          std::string_view origin) {
  AssetResponse response;
  const auto key = resolve_asset_key(assets, clean_request_path(target));
  const EmbeddedFile* file = key ? find_embedded(assets, *key) : nullptr;
  std::optional<std::string> body = file ? decode_asset(*file) : std::nullopt;
  if (!body) {
    // A key that resolved but whose bytes did not decode is a 500; no key at all is a 404.
    response.status = file ? 500 : 404;
    response.headers.push_back({"Content-Type", "text/plain"});
    response.body = file ? "damaged asset" : "not found";
    return response;
  }
  const std::string type = content_type_for(*key);
  response.headers.push_back({"Content-Type", type});
  response.headers.push_back({"Access-Control-Allow-Origin", std::string(origin)});
  if (type == "text/html") {
    CspAdditions add;
    if (body->find(kScriptNoncePlaceholder) != std::string::npos) {
      // Drawn for each response and put into both the body and the policy; a script tag whose
      // nonce differs from the header's would be blocked.
      const std::string nonce = fresh_nonce();
      replace_all(*body, kScriptNoncePlaceholder, nonce);
      add.script_sources.push_back("'nonce-" + nonce + "'");
    }
    if (body->find(kStyleNoncePlaceholder) != std::string::npos) {
      const std::string nonce = fresh_nonce();
      replace_all(*body, kStyleNoncePlaceholder, nonce);
      add.style_sources.push_back("'nonce-" + nonce + "'");
    }
    for (const auto& h : security.hashes.global_scripts) add.script_sources.push_back(h);
    // Looked up by the resolved key, not the requested path, so "/" finds the hashes of
    // "index.html".
    if (auto it = security.hashes.page_scripts.find(*key); it != security.hashes.page_scripts.end())
      for (const auto& h : it->second) add.script_sources.push_back(h);
    response.headers.push_back({"Content-Security-Policy", build_csp(security.csp, add)});
  }
  response.body = std::move(*body);
  return response;
}

}  // namespace velmoran::host
