#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "transcribe/audio/input.hpp"
#include "transcribe/clock.hpp"
#include "transcribe/dictation_error.hpp"
#include "transcribe/dictation_state.hpp"
#include "transcribe/events.hpp"
#include "transcribe/model_size.hpp"
#include "transcribe/transcription/recognizer.hpp"

namespace velmoran::transcribe::dictation {

inline constexpr const char* kLogTarget = "velmoran_lib::commands::transcription";

// What one dictation talks to. The program uses the host's events, PortAudio and
// the steady clock; tests put in their own.
struct LoopDevices {
  std::shared_ptr<EventSink> events;
  // Called on the dictation thread, so that the audio library starts there.
  std::function<std::unique_ptr<audio::AudioHost>()> make_audio;
  std::shared_ptr<const Clock> clock;
  // Loads the model of a configuration; whisper.cpp when empty.
  std::function<std::expected<transcription::Transcriber, DictationError>(const transcription::TranscriptionConfig&)>
      load_model;
  std::chrono::milliseconds tick{50};
};

// The message for a microphone that cannot be opened.
std::string stream_open_message(const DictationError& error);

// Loads the model, opens the microphone and transcribes every utterance until
// `is_running` is cleared, then the rest; `transcript` holds the confirmed text
// after every step and the whole text at the end. A start-up failure ends it
// with the message for the user.
std::expected<void, std::string> run_dictation_loop(const LoopDevices& devices, const std::atomic<bool>& is_running,
                                                    SharedTranscript& transcript,
                                                    const std::filesystem::path& app_data_dir,
                                                    WhisperModelSize model_size);

}  // namespace velmoran::transcribe::dictation
