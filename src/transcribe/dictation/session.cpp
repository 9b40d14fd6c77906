#include "transcribe/dictation/session.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include "host/logging.hpp"

namespace velmoran::transcribe::dictation {

namespace {

constexpr const char* kAlreadyRunning = "Diktat läuft bereits";

}  // namespace

void dictation_thread_main(LoopDevices devices, std::filesystem::path app_data_dir,
                           std::shared_ptr<std::atomic<bool>> is_running, std::shared_ptr<SharedTranscript> transcript,
                           WhisperModelSize model_size) {
  std::expected<void, std::string> outcome;
  // An exception leaving a thread would end the program and its unsaved text.
  try {
    outcome = run_dictation_loop(devices, *is_running, *transcript, app_data_dir, model_size);
  } catch (const std::exception& e) {
    outcome = std::unexpected(std::string("Unerwarteter Fehler im Diktat: ") + e.what());
  } catch (...) {
    outcome = std::unexpected(std::string("Unerwarteter Fehler im Diktat"));
  }
  if (!outcome) {
    try {
      log::errorf(kLogTarget, "Diktierfehler: {}", outcome.error());
      (void)devices.events->error({outcome.error()});
    } catch (...) {
      // Reporting is best effort; the flag below must still be cleared.
    }
  }
  is_running->store(false);
}

std::expected<void, std::string> start_dictation(DictationState& state, DictationBackend backend,
                                                 WhisperModelSize model_size) {
  if (state.is_running->load()) return std::unexpected(std::string(kAlreadyRunning));
  {
    std::lock_guard lock(state.transcript->mu);
    state.transcript->text.clear();
  }
  auto dir = backend.app_data_dir();
  if (!dir) return std::unexpected("Konnte App-Datenverzeichnis nicht ermitteln: " + dir.error());

  // Two starts at once: only one of them gets the flag.
  bool idle = false;
  if (!state.is_running->compare_exchange_strong(idle, true)) return std::unexpected(std::string(kAlreadyRunning));

  std::thread thread;
  try {
    thread = std::thread(dictation_thread_main, std::move(backend.devices), std::move(*dir), state.is_running,
                         state.transcript, model_size);
  } catch (const std::system_error& e) {
    state.is_running->store(false);
    return std::unexpected(std::string("Konnte Diktat-Thread nicht starten: ") + e.what());
  }

  std::lock_guard lock(state.thread_mu);
  // An earlier thread that ended by itself (after a failure) has cleared the
  // flag as its last action, so joining it returns at once.
  if (state.thread_handle && state.thread_handle->joinable()) state.thread_handle->join();
  state.thread_handle = std::move(thread);
  return {};
}

void end_dictation(DictationState& state) {
  state.is_running->exchange(false);
  std::lock_guard lock(state.thread_mu);
  if (state.thread_handle) {
    if (state.thread_handle->joinable()) state.thread_handle->join();
    state.thread_handle.reset();
  }
}

TranscriptionUpdate stop_dictation(DictationState& state) {
  end_dictation(state);
  std::lock_guard lock(state.transcript->mu);
  return {state.transcript->text, {}};
}

}  // namespace velmoran::transcribe::dictation
