#include "transcribe/model_size.hpp"

namespace velmoran::transcribe {

std::string_view model_size_name(WhisperModelSize size) {
  switch (size) {
    case WhisperModelSize::SmallQuantized: return "SmallQuantized";
    case WhisperModelSize::Small: return "Small";
    case WhisperModelSize::Large: return "Large";
  }
  return "SmallQuantized";
}

std::optional<WhisperModelSize> model_size_from_name(std::string_view name) {
  for (auto size : {WhisperModelSize::SmallQuantized, WhisperModelSize::Small, WhisperModelSize::Large})
    if (name == model_size_name(size)) return size;
  return std::nullopt;
}

std::string_view model_file_name(WhisperModelSize size) {
  switch (size) {
    case WhisperModelSize::SmallQuantized: return "ggml-small-cv11-german-q4_k.bin";
    case WhisperModelSize::Small: return "ggml-small-cv11-german.bin";
    case WhisperModelSize::Large: return "ggml-large-v3-turbo-german.bin";
  }
  return "ggml-small-cv11-german-q4_k.bin";
}

std::filesystem::path model_file_path(const std::filesystem::path& app_data_dir, WhisperModelSize size) {
  return app_data_dir / model_file_name(size);
}

}  // namespace velmoran::transcribe
