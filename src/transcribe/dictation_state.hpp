#pragma once
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace velmoran::transcribe {

// Shared state of dictation: the running flag (atomic, no lock), the transcript
// and the handle of the dictation thread, each behind its own lock.
struct DictationState {
  std::atomic<bool> running{false};
  std::mutex transcript_mu;
  std::string transcript;
  std::mutex worker_mu;
  std::optional<std::thread> worker;

  ~DictationState() {
    std::lock_guard lock(worker_mu);
    if (worker && worker->joinable()) worker->detach();
  }
};

}  // namespace velmoran::transcribe
