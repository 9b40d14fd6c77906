#pragma once
#include <filesystem>
#include <functional>
#include <memory>

namespace velmoran::host {

// One process owns the database files of a data folder. The first start holds an
// exclusive lock on a file in the application data folder and listens on a local
// socket; a second start with the same folder finds the lock taken, asks the first to
// show its window, and ends. A start with another data folder runs on its own. This
// works whether or not a session bus is there for the toolkit's own check.
class SingleInstance {
 public:
  // nullptr when another process holds the lock (it has been asked to activate).
  static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& app_data);
  ~SingleInstance();
  void set_on_activate(std::function<void()> fn) { on_activate_ = std::move(fn); }
  // False where the folder had no lock file to take (an unwritable folder): then nothing
  // here keeps a second process off its files.
  bool holds_lock() const { return lock_fd_ >= 0; }

 private:
  SingleInstance() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned watch_ = 0;
  std::function<void()> on_activate_;
  static int on_readable(int fd, unsigned condition, void* self);
};

}  // namespace velmoran::host
