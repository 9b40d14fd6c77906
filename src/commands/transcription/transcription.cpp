/*
 * Connects the dictation commands to the transcription library. Starting assembles a backend from
 * the application's data directory, event sink, audio host and clock and passes it on with the
 * model size; stopping returns the text gathered in the same DictationState.
 */
#include "commands/transcription/transcription.hpp"

#include "host/application.hpp"
#include "host/paths.hpp"
#include "transcribe/audio/portaudio_host.hpp"
#include "transcribe/dictation/session.hpp"

namespace velmoran::commands::transcription {

namespace {

// Translates between two separate enums. SmallQuantized leaves the switch and shares the final
// return, which also covers a value outside the enumerators.
transcribe::WhisperModelSize to_model_size(records::WhisperModelSize size) {
  switch (size) {
    case records::WhisperModelSize::Small:
      return transcribe::WhisperModelSize::Small;
    case records::WhisperModelSize::Large:
      return transcribe::WhisperModelSize::Large;
    case records::WhisperModelSize::SmallQuantized:
      break;
  }
  return transcribe::WhisperModelSize::SmallQuantized;
}

}  // namespace

std::expected<void, std::string> start_dictation(transcribe::DictationState& state, host::Application& app,
                                                 std::optional<records::WhisperModelSize> model_size) {
  transcribe::dictation::DictationBackend backend;
  backend.app_data_dir = [] { return host::paths::app_data_dir(); };
  backend.devices.events = std::make_shared<transcribe::ApplicationEventSink>(app);
  // A factory, so the audio host is created when the backend calls it, not while the backend is
  // being assembled.
  backend.devices.make_audio = [] { return std::make_unique<transcribe::audio::PortAudioHost>(); };
  backend.devices.clock = std::make_shared<transcribe::SteadyClock>();
  return transcribe::dictation::start_dictation(
      state, std::move(backend), model_size ? to_model_size(*model_size) : transcribe::kDefaultModelSize);
}

Result<records::TranscriptionUpdate> stop_dictation(transcribe::DictationState& state) {
  auto text = transcribe::dictation::stop_dictation(state);
  // Confirmed and still pending text stay separate in the answer.
  return records::TranscriptionUpdate{std::move(text.confirmed), std::move(text.pending)};
}

}  // namespace velmoran::commands::transcription
