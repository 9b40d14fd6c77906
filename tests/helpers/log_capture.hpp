#pragma once
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/logging.hpp"

namespace velmoran::test {

// Records every log line written while it lives, from any thread, and keeps
// them off standard output.
class LogCapture {
 public:
  LogCapture() {
    log::set_stdout_enabled(false);
    log::set_test_sink([this](const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() {
    log::set_test_sink(nullptr);
    log::set_stdout_enabled(true);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // Lines that contain `text`.
  std::size_t count(std::string_view text) const {
    const auto all = lines();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  bool contains(std::string_view text) const { return count(text) > 0; }
  // Everything, one line after another.
  std::string all() const {
    std::string s;
    for (const auto& l : lines()) s += l + "\n";
    return s;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace velmoran::test
