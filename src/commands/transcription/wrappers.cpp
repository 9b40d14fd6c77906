#include "commands/areas.hpp"
#include "commands/transcription/transcription.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::transcription {

namespace {

// Dictation runs on the CPU only.
Result<bool> has_gpu_support() { return false; }

// The running flag, read without waiting for any lock.
Result<bool> is_dictating(transcribe::DictationState& state) { return state.is_running->load(); }

}  // namespace

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("start_dictation", Wrapper, &start_dictation, kDictation, kApp,
               arg<std::optional<records::WhisperModelSize>>("modelSize")));
  c.add(define("stop_dictation", Wrapper, &stop_dictation, kDictation));
  c.add(define("is_dictating", Wrapper, &is_dictating, kDictation));
  c.add(define("has_gpu_support", Wrapper, &has_gpu_support));
}

}  // namespace velmoran::commands::transcription
