/*
 * Turns messages into finished lines and passes each to a log file, to stdout and to a test
 * callback, as far as these are set. write() drops what enabled() refuses, format_line() adds the
 * local time, and emit() hands the line on under one mutex, so lines from several threads stay
 * whole and keep the same order in every output. init_file_logging() rotates an oversized log
 * before opening the file; until it succeeds, and after shutdown_file_logging(), the file gets
 * nothing.
 */
#include "host/logging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace fs = std::filesystem;

namespace velmoran::log {

namespace {

// The level lets everything through, because enabled() has already decided what is logged.
void configure(spdlog::sinks::sink& sink) {
  sink.set_pattern("%v");
  sink.set_level(spdlog::level::trace);
}

struct Sinks {
  Sinks() { configure(*out); }
  std::mutex mu;
  std::shared_ptr<spdlog::sinks::basic_file_sink_mt> file;
  std::shared_ptr<spdlog::sinks::stdout_sink_mt> out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  std::function<void(const std::string&)> test_sink;
  bool stdout_on = true;
};

// Never deleted, so a thread or static destructor that logs during exit still finds a live mutex
// and sinks.
Sinks& sinks() {
  static Sinks* s = new Sinks();  // lives to the very end of the process
  return *s;
}

std::tm local_tm(std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// The line must end in a newline: the last character is cut for the spdlog sinks, which add their
// own, while the test sink gets the line whole. That callback runs with the mutex held, so it must
// not log or call the setters below.
void emit(const std::string& line) {
  auto& s = sinks();
  std::lock_guard lock(s.mu);
  // The sinks get the finished line; their pattern adds nothing.
  spdlog::details::log_msg msg(spdlog::source_loc{}, "", spdlog::level::info,
                               std::string_view(line.data(), line.size() - 1));
  if (s.file) {
    s.file->log(msg);
    s.file->flush();
  }
  if (s.stdout_on) {
    s.out->log(msg);
    s.out->flush();
  }
  if (s.test_sink) s.test_sink(line);
}

}  // namespace

std::string_view level_word(Level l) {
  switch (l) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      return "WARN";
    case Level::Info:
      return "INFO";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
  }
  return "INFO";
}

bool enabled(Level level, std::string_view target) {
  if (level == Level::Trace) return false;
  // The "::" keeps a mere shared prefix out: "velmoran_library" is treated as a foreign target and
  // held to Info.
  const bool own = target == "velmoran_lib" || target.starts_with("velmoran_lib::");
  return static_cast<int>(level) <= static_cast<int>(own ? Level::Debug : Level::Info);
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when) {
  const std::tm tm = local_tm(when);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, level_word(level), target, message);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level, target)) return;
  emit(format_line(level, target, message, std::chrono::system_clock::now()));
}

std::expected<void, std::string> rotate_at_startup(const fs::path& dir, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  const fs::path current = dir / "velmoran.log";
  if (!fs::exists(current, ec)) return {};
  const auto size = fs::file_size(current, ec);
  if (ec) return std::unexpected("cannot read the size of " + current.string() + ": " + ec.message());
  if (size <= kMaxFileSize) return {};

  // Rotated files: "velmoran" "_" <key> ".log"; the key sorts in time order.
  std::vector<std::pair<std::string, fs::path>> rotated;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // The prefix has 9 characters and the suffix 4, hence 13. "velmoran_2024-01-02_03-04-05.log"
    // has 32, which leaves a key of 19.
    if (name.size() > 13 && name.starts_with("velmoran_") && name.ends_with(".log"))
      rotated.emplace_back(name.substr(9, name.size() - 13), entry.path());
  }
  if (ec) return std::unexpected("cannot list " + dir.string() + ": " + ec.message());
  // Puts the oldest first, so the excess is removed from the front: with 3 files too many, indexes
  // 0 to 2 go.
  std::sort(rotated.begin(), rotated.end());
  if (rotated.size() > static_cast<std::size_t>(kKeepRotated)) {
    const std::size_t excess = rotated.size() - kKeepRotated;
    for (std::size_t i = 0; i < excess; ++i) {
      fs::remove(rotated[i].second, ec);
      if (ec) return std::unexpected("cannot remove " + rotated[i].second.string() + ": " + ec.message());
    }
  }

  const std::tm tm = local_tm(now);
  const fs::path target = dir / fmt::format("velmoran_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", tm.tm_year + 1900,
                                            tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // The name is exact to the second, so a second rotation within it would meet an existing file.
  // The ".bak" name does not end in ".log", so the scan above neither counts nor removes it.
  if (fs::exists(target, ec)) {
    fs::rename(target, target.string() + ".bak", ec);
    if (ec) return std::unexpected("cannot rename " + target.string() + ": " + ec.message());
  }
  fs::rename(current, target, ec);
  if (ec) return std::unexpected("cannot rotate " + current.string() + ": " + ec.message());
  return {};
}

std::expected<void, std::string> init_file_logging(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create log folder " + dir.string() + ": " + ec.message());
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  // Must come before the file is opened: a sink opened earlier would go on writing to the renamed
  // file.
  if (auto r = rotate_at_startup(dir, std::chrono::system_clock::now()); !r) return r;
  // The log names patients' ids and the practice's work: owner only, like every other
  // file the program writes. The sink opens the file with the umask's mode, so it is
  // created here first, and a file kept from an earlier start is narrowed too.
  const fs::path path = dir / "velmoran.log";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot open the log file " + path.string() + ": " + std::strerror(errno));
  // The mode given to open() applies only to a file it creates, hence fchmod(). Its errno is kept
  // because close() may change it.
  const int narrowed = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  ::close(fd);
  if (narrowed != 0)
    return std::unexpected("cannot restrict the log file " + path.string() + ": " + std::strerror(narrowed));
  try {
    // The false means append, so lines from an earlier start are kept. Opening happens before the
    // lock is taken, and a throwing constructor leaves s.file as it was.
    auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), false);
    configure(*file);
    auto& s = sinks();
    std::lock_guard lock(s.mu);
    s.file = std::move(file);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("cannot open the log file: ") + e.what());
  }
  return {};
}

void shutdown_file_logging() {
  auto& s = sinks();
  std::lock_guard lock(s.mu);
  s.file.reset();
}

void set_test_sink(std::function<void(const std::string&)> sink) {
  auto& s = sinks();
  std::lock_guard lock(s.mu);
  s.test_sink = std::move(sink);
}

void set_stdout_enabled(bool on) {
  auto& s = sinks();
  std::lock_guard lock(s.mu);
  s.stdout_on = on;
}

}  // namespace velmoran::log
