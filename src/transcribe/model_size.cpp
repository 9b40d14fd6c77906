/*
 * Maps each speech model size to its public name and its file through one constant table, which
 * the lookups in both directions scan from the front.
 */
#include "transcribe/model_size.hpp"

#include <array>

namespace velmoran::transcribe {

namespace {

struct ModelEntry {
  WhisperModelSize size;
  std::string_view name;
  std::string_view file;
};

constexpr std::array<ModelEntry, 3> kModels{{
    {WhisperModelSize::SmallQuantized, "SmallQuantized", "ggml-small-cv11-german-q4_k.bin"},
    {WhisperModelSize::Small, "Small", "ggml-small-cv11-german.bin"},
    {WhisperModelSize::Large, "Large", "ggml-large-v3-turbo-german.bin"},
}};

const ModelEntry& entry(WhisperModelSize size) {
  for (const auto& e : kModels)
    if (e.size == size) return e;
  // A size without a table row, such as one cast from an out-of-range integer, falls back to the
  // first row, SmallQuantized, so the returned reference is always valid.
  return kModels.front();
}

}  // namespace

std::string_view model_size_name(WhisperModelSize size) { return entry(size).name; }

std::optional<WhisperModelSize> model_size_from_name(std::string_view name) {
  for (const auto& e : kModels)
    if (e.name == name) return e.size;
  return std::nullopt;
}

std::string_view model_file_name(WhisperModelSize size) { return entry(size).file; }

std::filesystem::path model_file_path(const std::filesystem::path& app_data_dir, WhisperModelSize size) {
  return app_data_dir / model_file_name(size);
}

}  // namespace velmoran::transcribe
