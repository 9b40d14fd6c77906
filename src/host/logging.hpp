#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

// Levelled logging with the program's own line format:
//   [YYYY-MM-DD][HH:MM:SS][LEVEL][target] message
// Targets are literal module paths ("velmoran_lib::commands::database"), kept as
// constants beside the code that logs. Records of `velmoran_lib` and below are
// written from debug up, all others from info up; trace never.
namespace velmoran::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_word(Level l);
bool enabled(Level level, std::string_view target);
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when);

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view t, std::string_view m) { write(Level::Error, t, m); }
inline void warn(std::string_view t, std::string_view m) { write(Level::Warn, t, m); }
inline void info(std::string_view t, std::string_view m) { write(Level::Info, t, m); }
inline void debug(std::string_view t, std::string_view m) { write(Level::Debug, t, m); }
inline void trace(std::string_view t, std::string_view m) { write(Level::Trace, t, m); }

template <class... A>
void errorf(std::string_view t, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Error, t)) write(Level::Error, t, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warnf(std::string_view t, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Warn, t)) write(Level::Warn, t, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void infof(std::string_view t, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Info, t)) write(Level::Info, t, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debugf(std::string_view t, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Debug, t)) write(Level::Debug, t, fmt::format(f, std::forward<A>(a)...));
}

// Prepares the log folder once per start: creates it, rotates velmoran.log when it
// is larger than kMaxFileSize, then opens it for appending. Lines go to the file and
// to standard output from then on (before it, to standard output only).
std::expected<void, std::string> init_file_logging(const std::filesystem::path& log_dir);

// The start-up rotation alone (exposed for tests). `now` names the rotated file.
std::expected<void, std::string> rotate_at_startup(const std::filesystem::path& log_dir,
                                                   std::chrono::system_clock::time_point now);

// Closes the log file (tests; the process otherwise keeps it to the end).
void shutdown_file_logging();

// Also hand every written line to `sink` (tests). Pass nullptr to remove.
void set_test_sink(std::function<void(const std::string& line)> sink);

// Whether lines also go to standard output (default true).
void set_stdout_enabled(bool on);

inline constexpr std::uintmax_t kMaxFileSize = 50'000;
inline constexpr int kKeepRotated = 18;  // before rotating: 20 files minus the new rotated and current one

}  // namespace velmoran::log
