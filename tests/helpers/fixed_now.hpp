#pragma once
// A fixed "now" for the harness runs of one test: the command harness reads
// VELMORAN_TEST_NOW (a local date-time) and the time zone from the environment.
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <utility>
#include <vector>

namespace velmoran::test {

// Sets environment variables (such as the harness's fixed "now",
// VELMORAN_TEST_NOW, and TZ) for the harness runs of one test.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (const auto& [k, v] : vars) {
      names_.push_back(k);
      setenv(k, v, 1);
    }
    tzset();
  }
  ~ScopedEnv() {
    for (const char* k : names_) unsetenv(k);
    tzset();
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<const char*> names_;
};

// The harness runs of one test see `instant` ("YYYY-MM-DDTHH:MM:SS") in Berlin as now.
inline ScopedEnv fixed_now(const char* instant) {
  return ScopedEnv{{"TZ", "Europe/Berlin"}, {"VELMORAN_TEST_NOW", instant}};
}

}  // namespace velmoran::test
