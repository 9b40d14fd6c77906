#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "transcribe/audio/gate.hpp"
#include "transcribe/audio/input.hpp"
#include "transcribe/dictation_error.hpp"

namespace velmoran::transcribe::audio {

// An opened, not yet started microphone. Destroying it stops the capture.
struct AudioCapture {
  std::unique_ptr<InputStream> stream;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// Opens the host's default input device with its default configuration; its
// chunks go through the voice gate into `cells`.
std::expected<AudioCapture, DictationError> open_input_device(AudioHost& host, const SpeechGateConfig& gate,
                                                              std::shared_ptr<CaptureCells> cells,
                                                              std::shared_ptr<const Clock> clock);

// The stream's error callback: logged, the stream goes on.
void log_stream_error(std::string_view error);

}  // namespace velmoran::transcribe::audio
