#include "commands/transcription/transcription.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::transcription {

std::expected<void, std::string> start_dictation(transcribe::DictationState&, host::Application&,
                                                 std::optional<records::WhisperModelSize>) {
  return std::unexpected(not_implemented().error().details());
}
Result<records::TranscriptionUpdate> stop_dictation(transcribe::DictationState&) { return not_implemented(); }

}  // namespace velmoran::commands::transcription
