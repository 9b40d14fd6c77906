#include "host/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/paths.hpp"

namespace velmoran::host {

namespace {

// Abstract socket name: nothing to clean up on disk, gone with the process.
sockaddr_un address_for(const std::filesystem::path& app_data, socklen_t& len) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = "velmoran-" + std::to_string(std::hash<std::string>{}(app_data.string()));
  std::memcpy(addr.sun_path + 1, name.data(), std::min(name.size(), sizeof(addr.sun_path) - 2));
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return addr;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& app_data) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  (void)paths::create_private_dir(app_data);
  self->lock_fd_ = ::open((app_data / "velmoran.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  socklen_t len = 0;
  const sockaddr_un addr = address_for(app_data, len);
  if (self->lock_fd_ >= 0 && ::flock(self->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // Another start owns the files: ask it to show its window.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) (void)!::send(fd, "A", 1, MSG_NOSIGNAL);
      ::close(fd);
    }
    return nullptr;
  }
  // Without a lock file (unwritable folder) the program still runs; the store reports its own errors.
  self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (self->listen_fd_ >= 0 && ::bind(self->listen_fd_, reinterpret_cast<const sockaddr*>(&addr), len) == 0 &&
      ::listen(self->listen_fd_, 4) == 0) {
    self->watch_ =
        g_unix_fd_add(self->listen_fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&on_readable), self.get());
  }
  return self;
}

int SingleInstance::on_readable(int fd, unsigned, void* data) {
  auto* self = static_cast<SingleInstance*>(data);
  const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer >= 0) ::close(peer);
  if (self->on_activate_) self->on_activate_();
  return G_SOURCE_CONTINUE;
}

SingleInstance::~SingleInstance() {
  if (watch_ != 0) g_source_remove(watch_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

}  // namespace velmoran::host
