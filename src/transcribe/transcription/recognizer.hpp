#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transcribe/dictation_error.hpp"
#include "transcribe/transcription/config.hpp"

// The speech recogniser as the transcription step sees it. whisper.cpp serves
// it in the program.
namespace velmoran::transcribe::transcription {

// One recognised token. Its text is the model's byte piece, as it comes: a
// piece may hold only part of a multi-byte character.
struct RecognizedToken {
  std::optional<std::string> bytes;  // nullopt when the library gives no text
  std::int64_t t0 = 0;               // start and end, in 10 ms from the start of the audio
  std::int64_t t1 = 0;
};

using RecognizedSegment = std::vector<RecognizedToken>;

// What one recognition asks of the decoder.
struct DecodeRequest {
  std::string language;
  std::int32_t n_threads = 0;
  std::int32_t beam_size = 0;
  float patience = 1.0f;
  std::optional<std::string> initial_prompt;
};

// A decoding state, created once per dictation and reused by every step.
class DecodingState {
 public:
  virtual ~DecodingState() = default;
  // Full recognition of 16 kHz mono samples: the segments in order, or the
  // library's error text.
  virtual std::expected<std::vector<RecognizedSegment>, std::string> recognize(std::span<const float> samples,
                                                                               const DecodeRequest& request) = 0;
};

// A loaded model.
class SpeechModel {
 public:
  virtual ~SpeechModel() = default;
  virtual std::expected<std::unique_ptr<DecodingState>, DictationError> create_state() = 0;
};

// The configuration and the loaded model, shared by whoever holds it.
struct Transcriber {
  TranscriptionConfig config;
  std::shared_ptr<SpeechModel> model;
};

}  // namespace velmoran::transcribe::transcription
