#pragma once
#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "json/field.hpp"

// Records of dictation: the model size chosen by the page and the text the
// dictation reports.
namespace velmoran::records {

using json::field;

// The speech model, sent by the page by its exact variant name.
enum class WhisperModelSize { SmallQuantized, Small, Large };

// Confirmed and pending text: the reply of stop_dictation and the payload of
// the "transcription-update" event.
struct TranscriptionUpdate {
  std::string confirmed;
  std::string pending;

  static constexpr std::string_view kName = "TranscriptionUpdate";
  static constexpr auto fields() {
    using R = TranscriptionUpdate;
    return std::tuple{field("confirmed", &R::confirmed), field("pending", &R::pending)};
  }
  bool operator==(const TranscriptionUpdate&) const = default;
};

}  // namespace velmoran::records

namespace velmoran::json {
template <class E>
struct EnumNames;
template <>
struct EnumNames<records::WhisperModelSize> {
  static constexpr std::array<std::string_view, 3> names = {"SmallQuantized", "Small", "Large"};
};
template <class T>
struct KindName;
template <>
struct KindName<records::WhisperModelSize> {
  static std::string get() { return "model size"; }
};
}  // namespace velmoran::json
