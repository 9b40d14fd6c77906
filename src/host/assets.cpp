#include "host/assets.hpp"

#include <brotli/decode.h>

#include "host/embedded_file.hpp"

namespace velmoran::host {

namespace {

std::optional<std::string> decode(const EmbeddedFile& f) {
  if (!f.brotli) return std::string(reinterpret_cast<const char*>(f.data), f.size);
  std::string out(f.raw_size, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(f.size, f.data, &size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != f.raw_size)
    return std::nullopt;
  return out;
}

}  // namespace

std::string content_type_for(std::string_view path) {
  auto ends = [&](std::string_view ext) { return path.ends_with(ext); };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  if (ends(".ttf")) return "font/ttf";
  return "application/octet-stream";
}

std::optional<Asset> find_asset(std::string_view request_path) {
  std::string_view p = request_path;
  if (auto q = p.find_first_of("?#"); q != std::string_view::npos) p = p.substr(0, q);
  while (p.starts_with('/')) p.remove_prefix(1);
  if (p.empty()) p = "index.html";
  for (const auto& f : embedded::assets()) {
    if (f.path != p) continue;
    auto bytes = decode(f);
    if (!bytes) return std::nullopt;
    return Asset{std::string(f.path), content_type_for(f.path), std::move(*bytes)};
  }
  return std::nullopt;
}

}  // namespace velmoran::host
