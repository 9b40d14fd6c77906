#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/executor.hpp"

namespace velmoran::host {

// The running application as command bodies see it: managed states looked up by
// type, events to the page, and the two runtimes commands run on (the serial
// command thread and the task pool). One per process; the window, the test
// server and the command harness each build one.
class Application {
 public:
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Registers a state; a second state of the same type is dropped (the first stays).
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(states_mu_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(state));
  }
  // The registered state of type T, or nullptr.
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(states_mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // Sends an event to the page (any thread). Without a page attached it is dropped.
  void emit(const std::string& event, const nlohmann::json& payload);
  using EventSink = std::function<void(const std::string& event, const nlohmann::json& payload)>;
  void set_event_sink(EventSink sink);

  // The facilities registered at start-up, in order (for diagnostics and tests).
  void register_facility(std::string name) { facilities_.push_back(std::move(name)); }
  const std::vector<std::string>& facilities() const { return facilities_; }

  Executor& command_thread() { return commands_; }
  Executor& task_pool() { return tasks_; }

  // Exit: once begun, no new call is taken.
  bool exiting() const { return exiting_.load(); }
  void begin_exit() { exiting_.store(true); }

  // Restart after exit (set by the process facility; honoured by the entry).
  void request_restart() { restart_requested_.store(true); }
  bool restart_requested() const { return restart_requested_.load(); }

  // Asks the event loop to end (window closed programmatically, exit requested).
  using QuitFn = std::function<void()>;
  void set_quit(QuitFn fn) { quit_ = std::move(fn); }
  void quit() {
    if (quit_) quit_();
  }

 private:
  mutable std::mutex states_mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::mutex sink_mu_;
  EventSink sink_;
  std::vector<std::string> facilities_;
  Executor commands_;
  Executor tasks_;
  std::atomic<bool> exiting_{false};
  std::atomic<bool> restart_requested_{false};
  QuitFn quit_;
};

}  // namespace velmoran::host
