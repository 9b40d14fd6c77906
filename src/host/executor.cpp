/*
 * Runs posted jobs on worker threads that share one queue under mu_. Closing sets closed_, and a
 * worker leaves only once the queue is empty, so accepted jobs still run.
 */
#include "host/executor.hpp"

#include <pthread.h>

namespace velmoran::host {

Executor::Executor(unsigned threads, const char* name) : name_(name) {
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
}

Executor::~Executor() { close_and_drain(); }

bool Executor::post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void Executor::run() {
  pthread_setname_np(pthread_self(), name_);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // closed and drained
      job = std::move(jobs_.front());
      jobs_.pop_front();
      ++running_;
    }
    job();
    // Destroys the job's captures outside the lock and before running_ falls, so pending() counts
    // the job until they are gone.
    job = nullptr;
    {
      std::lock_guard lock(mu_);
      --running_;
    }
    idle_cv_.notify_all();
  }
}

void Executor::close_and_drain() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  for (auto& w : workers_)
    if (w.joinable()) w.join();
  // Emptied so that a later call, such as the destructor's, finds nothing to join.
  workers_.clear();
}

std::size_t Executor::pending() const {
  std::lock_guard lock(mu_);
  return jobs_.size() + running_;
}

}  // namespace velmoran::host
