/*
 * Prepares, runs and reads back one typst compilation inside a private, locked run folder. create
 * sweeps abandoned folders, makes and locks a new one and writes the main source; add_virtual_file
 * puts further files below the root, typeset starts the child, and the read functions then fetch
 * its output from "out". The lock on the run folder is what processes share: it marks a run as
 * live, so a sweep passes it by. Failures travel as text in std::expected, and the destructor
 * removes the folder.
 */
#include "typeset/document_world.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "host/fault_seam.hpp"
#include "host/paths.hpp"
#include "typeset/markup_check.hpp"

namespace fs = std::filesystem;

namespace velmoran::typeset {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kMainName = "main.typ";
constexpr std::string_view kPdfName = "document.pdf";

std::string os_error(std::string_view what, const fs::path& path, int err) {
  return fmt::format("{} {}: {} (os error {})", what, path.string(), std::strerror(err), err);
}

std::expected<void, std::string> make_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error("cannot create", dir, errno));
  return {};
}

std::expected<void, std::string> write_file(const fs::path& path, std::string_view head,
                                            std::span<const std::uint8_t> body) {
  // O_TRUNC lets a later file replace an earlier one at the same path, and O_NOFOLLOW makes the
  // open fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_error("cannot write", path, errno));
  auto put = [fd](const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    // write may take fewer bytes than asked, so the loop advances by what was taken. An
    // interrupted call is repeated; any other failure ends it.
    while (n > 0) {
      const ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  };
  const bool ok = put(head.data(), head.size()) && put(body.data(), body.size());
  // Kept before close, which may set errno itself. A failed close counts as a failed write too,
  // since some errors show up only then.
  const int err = errno;
  if (::close(fd) != 0 && ok) return std::unexpected(os_error("cannot write", path, errno));
  if (!ok) return std::unexpected(os_error("cannot write", path, err));
  return {};
}

std::expected<std::string, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(os_error("cannot read", path, errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(os_error("cannot read", path, errno));
  return data;
}

// The engine's project path of `path`: relative to the root, "." and empty parts
// dropped, ".." taken back. Empty when the path leaves the root or names nothing.
std::vector<std::string> project_path(std::string_view path) {
  // For example "/a/../b//./c.png" gives "b" and "c.png", while "a/../../x" is refused at the
  // second "..", where no part is left to take back.
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return {};
      parts.pop_back();
      continue;
    }
    // Handed to the system as a C string, the path would end at the zero byte and name another
    // file.
    if (part.find('\0') != std::string_view::npos) return {};
    parts.emplace_back(part);
  }
  return parts;
}

std::string_view strip_boms(std::string_view s) {
  while (s.starts_with(kBom)) s.remove_prefix(kBom.size());
  return s;
}

}  // namespace

fs::path typesetter_program(const fs::path& program_dir, const fs::path& built) {
  if (!program_dir.empty()) {
    const fs::path beside = program_dir / "typst";
    std::error_code ec;
    if (fs::is_regular_file(beside, ec) && ::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return built;
}

fs::path typesetter_program() {
  std::error_code ec;
  // The link names the running executable, whatever the current folder is. When it cannot be read,
  // dir stays empty, which skips the look beside the program.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path dir = ec ? fs::path() : self.parent_path();
#ifdef VELMORAN_TYPST_BIN
  return typesetter_program(dir, VELMORAN_TYPST_BIN);
#else
  return typesetter_program(dir, dir / "typst");
#endif
}

namespace {

constexpr std::string_view kRunPrefix = "run-";

// Opens a run folder and locks it; -1 when it cannot be opened, or when `wait` is
// false and a live run holds it.
int lock_run(const fs::path& dir, bool wait) {
  // The lock belongs to this open descriptor and goes when it is closed, also when the process
  // dies, so a crashed run leaves its folder unlocked. O_CLOEXEC keeps an executed child from
  // inheriting the descriptor and holding the lock on.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::expected<fs::path, std::string> typeset_dir() {
  auto cache = host::paths::app_cache_dir();
  if (!cache) return std::unexpected(cache.error());
  const fs::path dir = *cache / "typeset";
  if (auto made = host::paths::create_private_dir(dir); !made) return std::unexpected(made.error());
  // lstat looks at the entry itself, so a symbolic link fails the folder test below instead of
  // being followed. Rights of group and others are taken away only after the owner has been
  // checked.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(os_error("cannot open", dir, errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(fmt::format("{} is not a folder of this user", dir.string()));
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return std::unexpected(os_error("cannot protect", dir, errno));
  return dir;
}

void remove_leftover_runs() {
  auto dir = typeset_dir();
  if (!dir) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(*dir, ec)) {
    if (!entry.path().filename().string().starts_with(kRunPrefix)) continue;
    // Whoever takes the lock owns the folder: a run is only ever made in one it holds.
    const int fd = lock_run(entry.path(), false);
    if (fd < 0) continue;
    std::error_code ignore;
    // The lock is held until the removal is over; what cannot be removed stays for a later sweep.
    fs::remove_all(entry.path(), ignore);
    ::close(fd);
  }
}

DocumentWorld::DocumentWorld(fs::path base, int lock_fd, std::string main_text)
    : base_(std::move(base)), lock_fd_(lock_fd), root_(base_ / "root"), main_text_(std::move(main_text)) {}

// exchange leaves the source with an empty base_ and a lock_fd_ of -1, so its destructor neither
// deletes the folder nor closes the lock, which now belong to the new object. A plain move would
// not reset the int.
DocumentWorld::DocumentWorld(DocumentWorld&& other) noexcept
    : base_(std::exchange(other.base_, {})),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      root_(std::move(other.root_)),
      main_text_(std::move(other.main_text_)),
      sources_(std::move(other.sources_)) {}

DocumentWorld::~DocumentWorld() {
  // The folder goes first and the lock after it, so a sweep in another process cannot take the
  // folder while it is being removed.
  if (!base_.empty()) {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::expected<DocumentWorld, std::string> DocumentWorld::create(std::string_view main_text) {
  remove_leftover_runs();
  auto dir = typeset_dir();
  if (!dir) return std::unexpected(dir.error());
  std::string name;
  int lock_fd = -1;
  // A folder that another process's clean-up took between its making and its lock is
  // gone once the lock is ours: make another.
  for (int attempt = 0; attempt < 5 && lock_fd < 0; ++attempt) {
    // mkdtemp writes the chosen name over the X characters, so the template is rebuilt for each
    // attempt.
    name = (*dir / (std::string(kRunPrefix) + "XXXXXX")).string();
    if (::mkdtemp(name.data()) == nullptr) return std::unexpected(os_error("cannot create", name, errno));
    // Waits for the lock, since a sweep that got in first holds it only while it removes the
    // folder. Once the lock is ours, a link count of 0 tells that the folder is already gone, and
    // the next attempt makes another, up to five in all.
    lock_fd = lock_run(name, true);
    struct stat st {};
    if (lock_fd >= 0 && (::fstat(lock_fd, &st) != 0 || st.st_nlink == 0)) {
      ::close(lock_fd);
      lock_fd = -1;
    }
  }
  if (lock_fd < 0) return std::unexpected(os_error("cannot lock", name, errno));
  // From here the world owns folder and lock, so an early return below also removes the folder and
  // frees the lock.
  DocumentWorld world{fs::path(name), lock_fd, std::string(main_text)};
  for (const char* sub : {"root", "cache", "data", "out"}) {
    if (auto made = make_dir(world.base_ / sub); !made) return std::unexpected(made.error());
  }
  // The engine drops one leading byte-order mark of the file it reads; the one put in
  // front here keeps the text exactly as given, marks of its own included.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(main_text.data());
  if (auto written = write_file(world.root_ / kMainName, kBom, {bytes, main_text.size()}); !written)
    return std::unexpected(written.error());
  host::stop_point("typeset-source-written");
  return world;
}

std::expected<void, std::string> DocumentWorld::add_virtual_file(std::string_view path,
                                                                 std::span<const std::uint8_t> bytes) {
  const auto parts = project_path(path);
  // The test runs on the resolved path, so "x/../main.typ" is left out too, while "sub/main.typ"
  // is an ordinary file. A path left out counts as success.
  if (parts.empty() || (parts.size() == 1 && parts[0] == kMainName)) return {};
  fs::path target = root_;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    target /= parts[i];
    if (auto made = make_dir(target); !made) return made;
  }
  target /= parts.back();

  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::string_view without_boms = strip_boms(text);
  // Sources lose all their leading byte-order marks; the engine strips one, so a run
  // of them is cut down to a single mark.
  const bool several = text.size() - without_boms.size() > kBom.size();
  // Three marks take 9 bytes, more than the 3 of one, so the body starts after all of them and a
  // single mark is written in front. With one mark or none the bytes are written untouched.
  const auto body = several ? bytes.subspan(text.size() - without_boms.size()) : bytes;
  if (auto written = write_file(target, several ? kBom : std::string_view{}, body); !written) return written;

  // The key is built from the resolved parts, so "a/b.typ" and "./a//b.typ" share one entry and
  // the later text replaces the earlier.
  std::string key = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) key += "/" + parts[i];
  if (key.ends_with(".typ")) {
    sources_[key] = std::string(without_boms);
  } else {
    sources_.erase(key);
  }
  return {};
}

std::vector<Diagnostic> DocumentWorld::check_sources() const {
  // The main source comes first, then the virtual ones in the map's path order, whatever order
  // they were added in.
  std::vector<Diagnostic> found = check_markup(kMainName, main_text_);
  for (const auto& [path, text] : sources_) {
    auto more = check_markup(path, text);
    found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return found;
}

std::expected<host::ProcessResult, std::string> DocumentWorld::typeset(Output output,
                                                                       std::chrono::milliseconds time_limit) const {
  host::ProcessRequest request;
  request.program = typesetter_program();
  // "out" lies beside "root", not below it, so the output stays outside the folder given as
  // --root. The engine puts the page number in place of {n}, which gives one file per page.
  const fs::path out = base_ / "out" / (output == Output::Pdf ? std::string(kPdfName) : std::string("page-{n}.svg"));
  request.args = {"compile",      "--diagnostic-format",        "human",     "--root",
                  root_.string(), (root_ / kMainName).string(), out.string()};
  // Only what the engine needs: UTC for today's date, empty package folders of its own,
  // and HOME for the fonts installed in the user's folder.
  request.env = {"TZ=UTC", "XDG_CACHE_HOME=" + (base_ / "cache").string(),
                 "XDG_DATA_HOME=" + (base_ / "data").string()};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    request.env.push_back(std::string("HOME=") + home);
  request.cwd = root_;
  request.timeout = time_limit;
  request.deny_network = true;
  // What it writes stays the owner's, and it ends with the program: a typesetter that
  // went on after a crash would write the document into a folder no one cleans up.
  request.private_files = true;
  request.die_with_parent = true;
  auto run = host::run_process(request);
  host::stop_point("typeset-output-written");
  return run;
}

std::expected<std::vector<std::uint8_t>, std::string> DocumentWorld::read_pdf() const {
  auto data = read_file(base_ / "out" / kPdfName);
  if (!data) return std::unexpected(data.error());
  return std::vector<std::uint8_t>(data->begin(), data->end());
}

std::expected<std::vector<std::string>, std::string> DocumentWorld::read_svg_pages() const {
  // The engine numbers the pages from 1, zero-padded to the width of the last number.
  std::vector<std::pair<unsigned, fs::path>> pages;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(base_ / "out", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("page-") || !name.ends_with(".svg")) continue;
    // For "page-03.svg" the digits lie between the 5 characters of "page-" and the 4 of ".svg" and
    // give 3. A name with anything else there, or nothing, is skipped.
    unsigned n = 0;
    const char* first = name.data() + 5;
    const char* last = name.data() + name.size() - 4;
    if (auto [p, e] = std::from_chars(first, last, n); e == std::errc() && p == last)
      pages.emplace_back(n, entry.path());
  }
  if (ec) return std::unexpected(os_error("cannot list", base_ / "out", ec.value()));
  // A folder lists its entries in no fixed order; sorting by number puts page 9 before page 10.
  std::sort(pages.begin(), pages.end());
  std::vector<std::string> svgs;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Page numbers must run from 1 without a gap: with pages 1, 2 and 4, the entry at index 2
    // holds 4 instead of 3, and page 3 is reported missing.
    if (pages[i].first != i + 1) return std::unexpected(fmt::format("page {} of the SVG output is missing", i + 1));
    auto svg = read_file(pages[i].second);
    if (!svg) return std::unexpected(svg.error());
    svgs.push_back(std::move(*svg));
  }
  if (svgs.empty()) return std::unexpected(std::string("the SVG output has no pages"));
  return svgs;
}

}  // namespace velmoran::typeset
