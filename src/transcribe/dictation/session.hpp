#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "transcribe/dictation/loop.hpp"
#include "transcribe/dictation_state.hpp"
#include "transcribe/events.hpp"
#include "transcribe/model_size.hpp"

// Starting and stopping the dictation thread.
namespace velmoran::transcribe::dictation {

struct DictationBackend {
  std::function<std::expected<std::filesystem::path, std::string>()> app_data_dir;
  LoopDevices devices;
};

// The body of the dictation thread: runs the loop, reports its failure as an
// error event, and clears the running flag as its last action.
void dictation_thread_main(LoopDevices devices, std::filesystem::path app_data_dir,
                           std::shared_ptr<std::atomic<bool>> is_running, std::shared_ptr<SharedTranscript> transcript,
                           WhisperModelSize model_size);

// Empties the transcript and starts the thread; fails with the text for the user.
std::expected<void, std::string> start_dictation(DictationState& state, DictationBackend backend,
                                                 WhisperModelSize model_size);

// Asks the thread to stop and waits until it has transcribed the rest and ended.
void end_dictation(DictationState& state);

// Ends the dictation and returns its text, all of it confirmed.
TranscriptionUpdate stop_dictation(DictationState& state);

}  // namespace velmoran::transcribe::dictation
