#pragma once
#include <expected>
#include <optional>
#include <string>

#include "error/app_error.hpp"
#include "records/dictation.hpp"
#include "transcribe/dictation_state.hpp"

namespace velmoran::host {
class Application;
}

// Command bodies of dictation. start_dictation fails with a plain text, which
// the page receives as such (not as an AppError).
namespace velmoran::commands::transcription {

// SmallQuantized when `model_size` is absent.
std::expected<void, std::string> start_dictation(transcribe::DictationState& state, host::Application& app,
                                                 std::optional<records::WhisperModelSize> model_size);
Result<records::TranscriptionUpdate> stop_dictation(transcribe::DictationState& state);

}  // namespace velmoran::commands::transcription
