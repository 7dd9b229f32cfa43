#include "server/port_notice.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace qelo::server {

namespace fs = std::filesystem;

fs::path port_notice_file(const fs::path& db_file) {
  fs::path file = db_file;
  file += "-servidor";
  return file;
}

std::optional<PortNotice> PortNotice::publish(const fs::path& db_file, std::uint16_t port) {
  const fs::path file = port_notice_file(db_file);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::nullopt;
  // The lock lasts as long as the process: a server that is killed lets go of it by dying.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string text = std::to_string(port) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    ::unlink(file.c_str());
    ::close(fd);
    return std::nullopt;
  }
  return PortNotice(fd, file);
}

PortNotice::PortNotice(PortNotice&& other) noexcept : fd_(other.fd_), file_(std::move(other.file_)) {
  other.fd_ = -1;
}

PortNotice& PortNotice::operator=(PortNotice&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    file_ = std::move(other.file_);
    other.fd_ = -1;
  }
  return *this;
}

PortNotice::~PortNotice() {
  release();
}

void PortNotice::release() {
  if (fd_ < 0) return;
  // Removed while still locked: a reader finds either the live notice or none.
  ::unlink(file_.c_str());
  ::close(fd_);
  fd_ = -1;
}

std::optional<std::uint16_t> running_server_port(const fs::path& db_file) {
  const fs::path file = port_notice_file(db_file);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::optional<std::uint16_t> port;
  // Unlocked: no server holds it (it ended without removing it). Locked: read what it says.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    char text[16] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::uint32_t value = 0;
    if (n > 0) {
      auto [end, ec] = std::from_chars(text, text + n, value);
      const bool whole = ec == std::errc() && (end == text + n || *end == '\n');
      if (whole && value >= 1 && value <= 65535) port = static_cast<std::uint16_t>(value);
    }
  }
  ::close(fd);
  return port;
}

}  // namespace qelo::server
