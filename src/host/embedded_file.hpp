#pragma once
#include <cstddef>
#include <span>
#include <string_view>

namespace velmoran::host {

// A file compiled into the executable (see tools/embed.cpp).
struct EmbeddedFile {
  std::string_view path;  // relative, '/'-separated
  const unsigned char* data;
  std::size_t size;      // bytes stored
  std::size_t raw_size;  // bytes after decompression
  bool brotli;           // stored Brotli-compressed
};

}  // namespace velmoran::host

namespace velmoran::embedded {
std::span<const host::EmbeddedFile> migrations();
std::span<const host::EmbeddedFile> templates();
std::span<const host::EmbeddedFile> text_limits();
std::span<const host::EmbeddedFile> assets();
}  // namespace velmoran::embedded
