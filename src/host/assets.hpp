#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/embedded_file.hpp"

// The page's files, compiled into the executable Brotli-compressed, and the way
// a request of the page is answered from them.
namespace velmoran::host {

// Placeholders the host replaces in a served HTML page by a fresh nonce each time,
// adding that nonce to "script-src" or "style-src".
inline constexpr std::string_view kScriptNoncePlaceholder = "__VELMORAN_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__VELMORAN_STYLE_NONCE__";

// Content security policy: directive -> sources, written in this order.
using CspDirectives = std::vector<std::pair<std::string, std::string>>;

// What the host adds to the policy of a served HTML page.
struct CspAdditions {
  std::vector<std::string> script_sources;  // "'nonce-…'" and "'sha256-…'" sources
  std::vector<std::string> style_sources;
};

// The policy text: "<directive> <sources>" joined with "; ". A directive that gets
// additions is created when missing and given "'self'" when it lacks it.
std::string build_csp(const CspDirectives& directives, const CspAdditions& additions);

// Hashes of the page's scripts, in CSP source form ("'sha256-<base64>'").
struct PageHashes {
  std::vector<std::string> global_scripts;                       // every script file, applied to every page
  std::map<std::string, std::vector<std::string>> page_scripts;  // inline scripts per HTML page
};

// Computes the hash lists from the asset table: one entry per .js file, and for
// each HTML page the digests of its non-empty inline script elements.
PageHashes compute_page_hashes(std::span<const EmbeddedFile> assets);

// Everything the request handler needs besides the table itself.
struct PageSecurity {
  CspDirectives csp;
  PageHashes hashes;
};

// The decompressed bytes of one stored file; nothing when the stream is damaged.
std::optional<std::string> decode_asset(const EmbeddedFile& file);

// The stored file under `key` ("index.html", "assets/x.js"), or nullptr.
const EmbeddedFile* find_embedded(std::span<const EmbeddedFile> assets, std::string_view key);

// Step one of serving a request: the lookup key of a request target
// ("/", "/assets/x.js?v=1", "/a%20b/"). Cuts at the first "?" or "#", removes one
// trailing "/", decodes percent escapes (invalid ones stay, invalid UTF-8 becomes
// U+FFFD), maps an empty path to "index.html" and removes one leading "/".
std::string clean_request_path(std::string_view target);

// The table key that answers `path`: the path itself, then path + ".html", then
// path + "/index.html", then "index.html". Nothing only when "index.html" is absent.
std::optional<std::string> resolve_asset_key(std::span<const EmbeddedFile> assets, std::string_view path);

std::string content_type_for(std::string_view path);

struct HttpHeader {
  std::string name;
  std::string value;
};

struct AssetResponse {
  int status = 200;
  std::vector<HttpHeader> headers;
  std::string body;

  const std::string* header(std::string_view name) const;
};

// Answers one request of the page: `target` is the path with query and fragment,
// `origin` the page's own origin (for Access-Control-Allow-Origin). HTML pages get
// fresh nonces for their placeholders and the Content-Security-Policy header.
AssetResponse serve_asset(std::span<const EmbeddedFile> assets, std::string_view target, const PageSecurity& security,
                          std::string_view origin);

// A fresh random nonce (128 bits, base64).
std::string fresh_nonce();

// "'sha256-<base64 of SHA-256(bytes)>'"
std::string sha256_source(std::string_view bytes);

}  // namespace velmoran::host
