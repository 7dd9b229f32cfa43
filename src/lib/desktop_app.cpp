#include "lib/desktop_app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/app_context.h"
#include "host/embedded_files.h"
#include "host/sql_bridge.h"
#include "host/window_host.h"
#include "lib/dispatch.h"
#include "lib/migrations.h"

namespace qelo {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// The process's own arguments; the entry point hands desktop mode none, and only the driver's
// `--automation` switch matters here.
bool started_for_automation() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = all.find('\0');  // skip the program path
  while (start != std::string::npos && start + 1 < all.size()) {
    std::size_t end = all.find('\0', start + 1);
    if (all.compare(start + 1, end - start - 1, "--automation") == 0) return true;
    start = end;
  }
  return false;
}

struct ContextJob {
  const host::EmbeddedTable* files;
  std::optional<host::AppContext> context;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->context = host::build_app_context(*job->files);
  return nullptr;
}

[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

int run_desktop_app() {
  // 1. The migration list, 2–4. the SQL bridge with it as the set of the main database (the shell
  // plug-in is part of the host), 5. the command table.
  std::vector<host::MigrationSet> sets;
  sets.push_back({std::string(host::kMainDatabase), build_migrations()});
  host::SqlBridge sql(std::move(sets));
  host::CommandHandler handler = [](CommandRequest& request, boost::asio::thread_pool& workers) {
    return dispatch_command(request, workers);
  };

  // 6. The application context, built on its own thread with a large stack and joined.
  ContextJob job{&host::embedded_web_files(), std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStack);
  pthread_t thread;
  int created = pthread_create(&thread, &attributes, &build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  pthread_setname_np(thread, "qelo-context");
  pthread_join(thread, nullptr);
  if (!job.context) fail("no se pudo crear el contexto de la aplicación");

  // 7. The host: window runtime, application protocol, command bridge, the database opened and
  // migrated; then the event loop and the window.
  host::WindowHost window_host(*job.context, sql, std::move(handler),
                               host::HostOptions{.automation = started_for_automation()});
  if (auto built = window_host.build(); !built) fail("error al iniciar QELO App: " + built.message());
  int code = window_host.run();

  // The host ends the process: commands still waiting on the network are not waited for.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace qelo
