/*
 * Checks that a database file holds the tables the server needs, and runs the server's jobs on
 * SQLite connections. Each connection sits in a slot whose lock is held while a job uses it, so
 * worker threads and calling threads can share slots without overlapping. A job either runs at
 * once on the caller's thread through try_here or is queued for a worker. Jobs on the writer raise
 * written_, which settle reads to decide whether the write-ahead log may need cutting.
 */
#include "server/database.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <thread>

namespace qelo::server {

namespace {

// The read routes serve whole tables (every product, every customer): room for them in each
// reader's page cache. The caches are given back when the server goes quiet (release_memory).
constexpr int kReaderCacheKib = 8 * 1024;

// A configured count is taken as it is; otherwise 1 processor gives 2 readers and 16 give 8.
std::size_t reader_count(const Limits& limits) {
  if (limits.readers > 0) return limits.readers;
  return std::clamp<std::size_t>(processors(), 2, 8);
}

}  // namespace

Result<void> check_schema(const std::filesystem::path& path) {
  constexpr std::string_view kOpenTheWindow =
      "abrí QELO App de escritorio una vez con este mismo usuario (prepara la base de datos) y volvé a iniciar el "
      "servidor";
  std::error_code ec;
  // This overload does not throw: a path that cannot be examined counts as absent.
  if (!std::filesystem::exists(path, ec)) {
    return make_error(fmt::format("No hay base de datos en {}: {}.", path.string(), kOpenTheWindow));
  }
  // If the file vanishes after the test above, this fails instead of leaving a new empty database
  // behind.
  auto db = sqlite::Connection::open(path, {.access = sqlite::Options::Access::read_only,
                                            .create = false,
                                            .foreign_keys = false,
                                            .wal = false,
                                            .guard = sqlite::Guard::lan_client});
  if (!db) {
    return make_error(fmt::format("No se pudo abrir la base de datos {}. Detalle: {}", path.string(), db.message()));
  }
  // Starts as the whole list, and each table found is struck off. A file with only cliente and
  // gasto leaves configuracion, empresa, impuesto, producto and factura for the message.
  std::vector<std::string_view> missing(std::begin(kRequiredTables), std::end(kRequiredTables));
  auto prepared = db->prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
  std::string failure = prepared ? "" : prepared.message();
  if (prepared && prepared->statement) {
    sqlite3_stmt* statement = prepared->statement.get();
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      // The text belongs to the statement and lasts only until the next step, so it is compared
      // here and not kept.
      if (name != nullptr) std::erase(missing, std::string_view(name));
    }
    if (rc != SQLITE_DONE) failure = db->message(rc);
  }
  // Tested before `missing`: a scan that broke off has not struck off every table, and the message
  // would blame tables that exist.
  if (!failure.empty()) {
    return make_error(fmt::format("No se pudo leer la base de datos {} (¿es un archivo de QELO App?). Detalle: {}",
                                  path.string(), failure));
  }
  if (!missing.empty()) {
    return make_error(fmt::format("La base de datos {} no tiene las tablas de QELO App (falta {}): {}. El servidor no "
                                  "crea ni cambia tablas.",
                                  path.string(), fmt::join(missing, ", "), kOpenTheWindow));
  }
  return {};
}

// When a connection fails to open, those already open close on return, readers before the writer,
// because locals are destroyed in reverse order.
Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& path, const Limits& limits) {
  // The writer first: it creates the file and switches it to WAL, which the readers rely on.
  auto writer = sqlite::Connection::open(
      path, {.uri = true,
             .own_mutex = false,
             .journal_limit_bytes = kWalLimitBytes,
             .guard = sqlite::Guard::lan_client});
  if (!writer) return writer.error();
  auto open_readers = [&](std::size_t count, std::vector<std::unique_ptr<Slot>>& into) -> Result<void> {
    for (std::size_t i = 0; i < count; ++i) {
      // own_mutex is off because the slot's lock already keeps a connection to one thread at a
      // time.
      auto reader = sqlite::Connection::open(path, {.access = sqlite::Options::Access::read_only,
                                                    .uri = true,
                                                    .own_mutex = false,
                                                    .foreign_keys = false,
                                                    .wal = false,
                                                    .cache_kib = kReaderCacheKib,
                                                    .guard = sqlite::Guard::lan_client});
      if (!reader) return reader.error();
      into.push_back(std::make_unique<Slot>(std::move(*reader)));
    }
    return {};
  };
  std::vector<std::unique_ptr<Slot>> readers;
  std::vector<std::unique_ptr<Slot>> locals;
  if (auto opened = open_readers(reader_count(limits), readers); !opened) return opened.error();
  if (auto opened = open_readers(processors(), locals); !opened) {
    return opened.error();
  }
  // With uri on, `path` need not be a plain file name, so the log's name is built from the
  // engine's own name for the file.
  const char* file = sqlite3_db_filename(writer->handle(), "main");
  std::filesystem::path wal = std::string(file != nullptr && *file != '\0' ? file : path.c_str()) + "-wal";
  return std::unique_ptr<Database>(new Database(limits, std::move(wal), std::move(readers), std::move(locals),
                                                std::make_unique<Slot>(std::move(*writer))));
}

Database::Database(const Limits& limits, std::filesystem::path wal_path, std::vector<std::unique_ptr<Slot>> readers,
                   std::vector<std::unique_ptr<Slot>> locals, std::unique_ptr<Slot> writer)
    : limits_(limits),
      wal_path_(std::move(wal_path)),
      readers_(std::move(readers)),
      locals_(std::move(locals)),
      writer_(std::move(writer)) {
  // run uses the worker's number as an index into readers_, so there must be exactly one thread
  // for each reader slot.
  read_workers_ = std::make_unique<Workers>(readers_.size(), limits_.queue);
  write_worker_ = std::make_unique<Workers>(1, limits_.queue);
}

Database::~Database() {
  stop();
  // The readers close first: the last connection to close takes the write-ahead log away, and
  // only the writer may.
  read_workers_.reset();
  write_worker_.reset();
  readers_.clear();
  locals_.clear();
  writer_.reset();
}

void Database::stop() {
  // The destructor calls stop again, so a second call has to do nothing.
  if (stopped_) return;
  stopped_ = true;
  // The workers end first, so that the cut below takes in what their last jobs wrote.
  read_workers_->stop();
  write_worker_->stop();
  // Whatever the writes of this run left in the log goes into the file, so that the log does not
  // outlive the server at the size its largest write gave it.
  std::unique_lock<std::mutex> hold(writer_->lock, std::try_to_lock);
  if (hold.owns_lock()) truncate_wal(std::chrono::seconds(2));
}

// A log that is missing or cannot be measured counts as not grown, and so does one of exactly
// 8388608 bytes.
bool Database::wal_grown() const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(wal_path_, ec);
  return !ec && size > static_cast<std::uintmax_t>(kWalLimitBytes);
}

// No stop flags are passed, so an earlier abort does not stop the cut. If it fails, written_ is
// raised for a later settle to retry.
void Database::truncate_wal(std::chrono::milliseconds wait) {
  writer_->db.limit(wait, {});
  const bool done = writer_->db.truncate_wal();
  writer_->db.unlimit();
  if (!done) written_.store(true);
}

void Database::settle() {
  // Cleared before the size is read, so a writer job that starts meanwhile raises it again for the
  // next call.
  if (!written_.exchange(false)) return;
  if (!wal_grown()) return;
  const bool queued = write_worker_->post([this](std::size_t) {
    std::lock_guard<std::mutex> hold(writer_->lock);
    // A moment only: a reader still at work is waited for at the next quiet moment instead.
    truncate_wal(std::chrono::milliseconds(200));
  });
  // The queue was full, so the flag cleared above is put back.
  if (!queued) written_.store(true);
}

// Works on the caller's thread without consulting written_.
void Database::settle_now() {
  std::unique_lock<std::mutex> hold(writer_->lock, std::try_to_lock);
  if (hold.owns_lock() && wal_grown()) truncate_wal(std::chrono::milliseconds(200));
}

// The closure owns `gone`, which keeps the flag alive while the job waits and runs; run_on gets
// only a bare pointer.
bool Database::run(Access access, Job job, std::shared_ptr<const std::atomic<bool>> gone) {
  if (access == Access::write) {
    return write_worker_->post([this, job = std::move(job), gone = std::move(gone)](std::size_t) {
      run_on(*writer_, job, gone.get());
    });
  }
  return read_workers_->post([this, job = std::move(job), gone = std::move(gone)](std::size_t thread) {
    run_on(*readers_[thread], job, gone.get());
  });
}

bool Database::run_on_callers_connection(Job job, std::shared_ptr<const std::atomic<bool>> gone) {
  // Looked up before posting, because local_slot answers for the thread that calls it, and inside
  // the closure that is a worker.
  Slot* slot = local_slot();
  if (slot == nullptr) return run(Access::read, std::move(job), std::move(gone));
  return read_workers_->post([this, slot, job = std::move(job), gone = std::move(gone)](std::size_t) {
    run_on(*slot, job, gone.get());
  });
}

void Database::run_on(Slot& slot, const Job& job, const std::atomic<bool>* gone) {
  std::lock_guard<std::mutex> hold(slot.lock);
  // Raised before the job, since even one that is stopped can have grown the log.
  if (&slot == writer_.get()) written_.store(true, std::memory_order_relaxed);
  slot.db.limit(limits_.statement, {&aborted_, gone});
  // Declared after `hold` and so destroyed before it: the limits come off while the slot is still
  // locked, also when the job throws.
  struct Unlimit {
    sqlite::Connection& db;
    ~Unlimit() { db.unlimit(); }
  } unlimit{slot.db};
  job(slot.db);
}

Database::Slot* Database::local_slot() {
  // The calling threads are the server's network threads, fixed for its life.
  thread_local std::size_t index = next_local_.fetch_add(1);
  // With 4 slots, the first four threads to call keep 0 to 3; a fifth gets 4 and therefore null,
  // and its reads go through the queue.
  return index < locals_.size() ? locals_[index].get() : nullptr;
}

// False can also come after the job has partly run, so a job passed on to run must be able to
// start over.
bool Database::try_here(Access access, std::chrono::milliseconds budget, const Job& job) {
  Slot* slot = access == Access::read ? local_slot() : writer_.get();
  if (slot == nullptr) return false;
  std::unique_lock<std::mutex> hold(slot->lock, std::try_to_lock);
  if (!hold.owns_lock()) return false;
  if (slot == writer_.get()) written_.store(true, std::memory_order_relaxed);
  slot->db.limit(budget, {&aborted_});
  job(slot->db);
  // Read before the limits come off and under the lock, so the answer belongs to this job.
  const bool stopped = slot->db.stopped();
  slot->db.unlimit();
  return !stopped;
}

void Database::release_memory() {
  auto release = [](Slot& slot) {
    // A slot in use is skipped, since its connection may be touched only by the holder of the
    // lock.
    std::unique_lock<std::mutex> hold(slot.lock, std::try_to_lock);
    if (hold.owns_lock()) sqlite3_db_release_memory(slot.db.handle());
  };
  for (auto& reader : readers_) release(*reader);
  for (auto& local : locals_) release(*local);
  release(*writer_);
}

}  // namespace qelo::server
