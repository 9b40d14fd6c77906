#pragma once
#include <chrono>

namespace velmoran::transcribe {

// The monotonic clock of the voice gate and the dictation loop.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace velmoran::transcribe
