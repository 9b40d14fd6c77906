#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 helpers for recognised text, which arrives as byte pieces.
namespace velmoran::transcribe::utf8 {

// Decodes bytes as UTF-8, replacing each invalid sequence (maximal subpart) with U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Strips Unicode white space from both ends. Invalid bytes are never white space.
std::string_view trim(std::string_view text);

// Number of Unicode scalar values of valid UTF-8 text.
std::size_t scalar_count(std::string_view text);

// The last `n` scalar values of valid UTF-8 text (all of it when shorter).
std::string_view last_scalars(std::string_view text, std::size_t n);

}  // namespace velmoran::transcribe::utf8
