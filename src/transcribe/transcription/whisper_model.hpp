#pragma once
#include <expected>
#include <memory>

#include <whisper.h>

#include "transcribe/dictation_error.hpp"
#include "transcribe/transcription/recognizer.hpp"

namespace velmoran::transcribe::transcription {

// Context parameters for a model of `size`: CPU only, token timestamps by
// dynamic time warping with the alignment heads of the model's family.
whisper_context_params whisper_context_params_for(WhisperModelSize size);

// Decoding parameters: beam search from the library's defaults with the
// request's settings. The result points into `request`, which must outlive it.
whisper_full_params whisper_full_params_for(const DecodeRequest& request);

// Loads the model file of `config` (no state yet).
std::expected<Transcriber, DictationError> create_whisper_context(const TranscriptionConfig& config);

// The decoding state of one dictation.
std::expected<std::unique_ptr<DecodingState>, DictationError> create_decoding_state(const Transcriber& transcriber);

}  // namespace velmoran::transcribe::transcription
