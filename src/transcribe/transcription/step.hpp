#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transcribe/transcription/recognizer.hpp"

namespace velmoran::transcribe::transcription {

// Unconfirmed audio of this length is confirmed (or, without text, dropped)
// even without a sentence or clause mark.
inline constexpr double kMaxUnconfirmedSeconds = 20.0;
// How much confirmed text goes into the next step's prompt, in Unicode scalars.
inline constexpr std::size_t kPromptScalars = 200;

struct StepResult {
  std::string confirmed_part;     // text confirmed by this step
  std::string pending;            // text recognised after the split point
  std::vector<float> tail_audio;  // device-rate samples from the split point on
};

// The prompt for the next step: the end of the confirmed text, or none.
std::optional<std::string> context_prompt(std::string_view confirmed_text);

// Recognises `samples_16k` and splits the text after the last sentence mark (or
// else the last clause mark) that is not in the last token; `device_samples` is
// the same audio at `device_rate`, cut at the split token's end. Nothing when
// recognition fails.
std::optional<StepResult> transcribe_and_split(DecodingState& state, std::span<const float> samples_16k,
                                               std::span<const float> device_samples, std::uint32_t device_rate,
                                               const TranscriptionConfig& config,
                                               const std::optional<std::string>& prompt);

// One step over all unconfirmed audio: appends `new_samples` to `pending_audio`,
// recognises it, appends the confirmed part to `confirmed_text` and keeps the
// audio after the split in `pending_audio`. Nothing when resampling or
// recognition fails; `pending_audio` then holds all audio for the next try.
std::optional<StepResult> transcribe_accumulated_audio(DecodingState& state, std::span<const float> new_samples,
                                                       std::vector<float>& pending_audio, std::string& confirmed_text,
                                                       std::uint32_t device_rate, const Transcriber& transcriber);

}  // namespace velmoran::transcribe::transcription
