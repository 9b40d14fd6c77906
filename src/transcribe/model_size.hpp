#pragma once
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmoran::transcribe {

// The speech model to use. Order and names are part of the command surface.
enum class WhisperModelSize { SmallQuantized, Small, Large };

inline constexpr WhisperModelSize kDefaultModelSize = WhisperModelSize::SmallQuantized;

// "SmallQuantized", "Small", "Large".
std::string_view model_size_name(WhisperModelSize size);
// Exactly one of the three names (case matters); anything else is nullopt.
std::optional<WhisperModelSize> model_size_from_name(std::string_view name);

// The model's file name, looked for directly in the application data folder.
std::string_view model_file_name(WhisperModelSize size);
std::filesystem::path model_file_path(const std::filesystem::path& app_data_dir, WhisperModelSize size);

template <class Json>
void to_json(Json& j, WhisperModelSize size) {
  j = std::string(model_size_name(size));
}

template <class Json>
void from_json(const Json& j, WhisperModelSize& size) {
  const auto* text = j.template get_ptr<const typename Json::string_t*>();
  auto parsed = text ? model_size_from_name(*text) : std::nullopt;
  if (!parsed) throw std::invalid_argument("unknown variant, expected one of `SmallQuantized`, `Small`, `Large`");
  size = *parsed;
}

}  // namespace velmoran::transcribe
