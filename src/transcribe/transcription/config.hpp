#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "transcribe/model_size.hpp"

namespace velmoran::transcribe::transcription {

inline constexpr const char* kLogTarget = "velmoran_lib::transcribe::transcription";

struct TranscriptionConfig {
  std::string model_path;
  std::string language = "de";
  std::int32_t n_threads = 8;
  std::int32_t beam_size = 5;
  WhisperModelSize model_size = kDefaultModelSize;
};

// The model file of `size` in the application data folder. The path keeps the
// folder's bytes as they are, so every folder the system can name loads.
TranscriptionConfig build_transcription_config(const std::filesystem::path& app_data_dir, WhisperModelSize size);

}  // namespace velmoran::transcribe::transcription
