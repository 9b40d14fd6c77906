/*
 * Fills a configuration with the model's path and size; language, threads and beam size keep their
 * struct defaults.
 */
#include "transcribe/transcription/config.hpp"

namespace velmoran::transcribe::transcription {

TranscriptionConfig build_transcription_config(const std::filesystem::path& app_data_dir, WhisperModelSize size) {
  TranscriptionConfig config;
  config.model_path = model_file_path(app_data_dir, size).string();
  config.model_size = size;
  return config;
}

}  // namespace velmoran::transcribe::transcription
