#pragma once

// The server's database connections: one writer, with a thread of its own, for the routes that
// change the file; a pool of read-only connections in WAL mode for the read routes and
// /api/query, so that a write waiting for a lock held elsewhere never holds up a read. Each kind
// has a bounded queue; every statement runs under the statement deadline.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "server/limits.h"
#include "server/workers.h"
#include "sqlite/sqlite.h"

namespace qelo::server {

// The tables the server's routes read. The server never creates or changes tables: the desktop
// window's migrations do.
inline constexpr std::string_view kRequiredTables[] = {"configuracion", "empresa", "impuesto", "cliente",
                                                        "producto",      "factura", "gasto"};

// Whether `path` is a database the desktop window has prepared: the file exists and holds
// kRequiredTables. The failure says, in Spanish, what is missing and what to do; nothing is
// created.
Result<void> check_schema(const std::filesystem::path& path);

class Database {
 public:
  enum class Access { read, write };
  using Job = std::function<void(const sqlite::Connection&)>;

  // Opens the writer (creating the file, never the folder: foreign keys on, WAL, 5 s busy
  // timeout, the LAN clients' guard), then the readers. The error text is the engine's.
  static Result<std::unique_ptr<Database>> open(const std::filesystem::path& path, const Limits& limits);
  ~Database();

  // Runs `job` on a connection of that kind. Its statements stop at the deadline, when `*gone`
  // turns true (the client left) or after `abort`. False when that kind's queue is full.
  bool run(Access access, Job job, std::shared_ptr<const std::atomic<bool>> gone);
  // The same for a read, but on the read-only connection of the calling thread (the one `try_here`
  // uses), taken as soon as that thread lets go of it: what the job leaves on that connection (a
  // kept reply) is there for the calling thread's next request.
  bool run_on_callers_connection(Job job, std::shared_ptr<const std::atomic<bool>> gone);

  // Runs `job` on the calling thread when a connection of that kind is free at once, its
  // statements stopped after `budget`. True when it ran to its end; false when no connection was
  // free or the budget stopped it, and nothing of it remains (a stopped statement is undone): run
  // it with `run` then. Each calling thread has a read-only connection of its own.
  bool try_here(Access access, std::chrono::milliseconds budget, const Job& job);

  // Every statement under way or to come stops at once (the end of a shutdown drain).
  void abort() { aborted_.store(true); }
  // Finishes the queued work and ends the database threads (see Workers::stop).
  void stop();

  // Gives back the page cache that idle connections hold.
  void release_memory();

  // The server has gone quiet: a write-ahead log that writes (committed, stopped or rolled back)
  // left larger than kWalLimitBytes is copied into the file and cut to nothing, on the writer's
  // thread. Tried again at the next quiet moment when a reader of another process is in the way.
  void settle();
  // The same at once, when the writer is free: the end of a drain that cut requests short.
  void settle_now();

  static constexpr std::int64_t kWalLimitBytes = 8 * 1024 * 1024;

 private:
  struct Slot {
    explicit Slot(sqlite::Connection c) : db(std::move(c)) {}
    std::mutex lock;  // held while a job uses `db`; release_memory only tries it
    sqlite::Connection db;
  };
  Database(const Limits& limits, std::filesystem::path wal_path, std::vector<std::unique_ptr<Slot>> readers,
           std::vector<std::unique_ptr<Slot>> locals, std::unique_ptr<Slot> writer);
  Slot* local_slot();
  void run_on(Slot& slot, const Job& job, const std::atomic<bool>* gone);
  bool wal_grown() const;
  // On the writer, its lock held: the truncating checkpoint, waiting for readers at most `wait`.
  void truncate_wal(std::chrono::milliseconds wait);

  Limits limits_;
  std::filesystem::path wal_path_;
  std::atomic<bool> aborted_{false};
  std::atomic<bool> written_{false};  // the writer ran something since the last settle
  bool stopped_ = false;
  std::vector<std::unique_ptr<Slot>> readers_;  // one per reader thread
  std::vector<std::unique_ptr<Slot>> locals_;   // one per calling thread of `try_here`
  std::atomic<std::size_t> next_local_{0};
  std::unique_ptr<Slot> writer_;
  // Declared last: their threads end (finishing queued jobs) before the connections close.
  std::unique_ptr<Workers> read_workers_;
  std::unique_ptr<Workers> write_worker_;
};

}  // namespace qelo::server
