#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velmoran::host {

struct Asset {
  std::string path;          // as embedded, e.g. "index.html"
  std::string content_type;  // e.g. "text/html"
  std::string bytes;         // decompressed
};

// The embedded page file for a request path ("/", "/index.html", "/assets/x.js?v=1").
std::optional<Asset> find_asset(std::string_view request_path);

std::string content_type_for(std::string_view path);

}  // namespace velmoran::host
