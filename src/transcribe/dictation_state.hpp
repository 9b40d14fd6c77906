#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmoran::transcribe {

// The dictation text, shared between the commands and the dictation thread.
struct SharedTranscript {
  std::mutex mu;
  std::string text;
};

// Shared state of dictation, registered once at start-up in its idle form. The
// flag and the transcript are reference-counted so that the dictation thread can
// hold them for as long as it runs; the thread handle is only touched by the
// commands that start and stop it.
struct DictationState {
  std::shared_ptr<std::atomic<bool>> is_running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<SharedTranscript> transcript = std::make_shared<SharedTranscript>();
  std::mutex thread_mu;
  std::optional<std::thread> thread_handle;

  DictationState() = default;
  DictationState(const DictationState&) = delete;
  DictationState& operator=(const DictationState&) = delete;

  // A dictation still running at shutdown is asked to stop and waited for, so
  // that it never outlives the state (and the recogniser threads it drives).
  ~DictationState() {
    is_running->store(false);
    std::lock_guard lock(thread_mu);
    if (thread_handle && thread_handle->joinable()) thread_handle->join();
  }
};

}  // namespace velmoran::transcribe
