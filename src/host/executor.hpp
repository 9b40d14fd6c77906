#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmoran::host {

// A fixed set of worker threads taking jobs in arrival order. With one thread it
// is the serial command thread: jobs run one at a time, in order.
class Executor {
 public:
  explicit Executor(unsigned threads, const char* name);
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // False once closed: the job is not taken.
  bool post(std::function<void()> job);
  // Refuse new jobs, let queued and running ones finish, join the workers.
  void close_and_drain();
  // Jobs queued or running.
  std::size_t pending() const;

 private:
  void run();
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t running_ = 0;
  bool closed_ = false;
  std::vector<std::thread> workers_;
  const char* name_;
};

}  // namespace velmoran::host
