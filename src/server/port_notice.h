#pragma once

// Where a running LAN server tells other programs of this computer the port it listens on: a small
// file beside its database (`qelo.db-servidor`), locked for as long as the server runs. The desktop
// window, on the same database, reads it to give guests' phones the address that really opens the
// menu. A file left behind by a server that was killed is not locked, and counts for nothing.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qelo::server {

// The notice file of the database `db_file`.
std::filesystem::path port_notice_file(const std::filesystem::path& db_file);

// The notice of the running server: written when it starts serving, removed when it ends.
class PortNotice {
 public:
  // Writes `port` into the notice of `db_file` and holds it; nothing when the file cannot be
  // written or another running server holds it already (that one keeps telling its own port).
  static std::optional<PortNotice> publish(const std::filesystem::path& db_file, std::uint16_t port);

  PortNotice(PortNotice&& other) noexcept;
  PortNotice& operator=(PortNotice&& other) noexcept;
  PortNotice(const PortNotice&) = delete;
  PortNotice& operator=(const PortNotice&) = delete;
  ~PortNotice();

 private:
  PortNotice(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {}
  void release();
  int fd_ = -1;
  std::filesystem::path file_;
};

// The port of the server running on `db_file`, as its notice tells it; nothing when no running
// server holds a notice.
std::optional<std::uint16_t> running_server_port(const std::filesystem::path& db_file);

}  // namespace qelo::server
