// The program's command table: exact name matching, the two immediate commands, spawned commands
// on the worker pool, and the argument error texts.

#include <utility>

#include <gtest/gtest.h>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "commands/command.h"
#include "lib/dispatch.h"
#include "lib/migrations.h"

namespace {

using qelo::CommandRequest;
using qelo::commands::CommandResult;
using qelo::commands::SpawnedCommand;

// The future is drawn from the promise in its initializer, so the promise must stay declared
// before it.
struct Answer {
  std::promise<CommandResult> promise;
  std::future<CommandResult> future = promise.get_future();
  std::thread::id thread;
};

// The callback shares ownership of the answer, so a late reply from a pool thread still has
// somewhere to go if the test has already returned. It may be called once only: a second
// `set_value` would throw.
CommandRequest request_for(std::string name, nlohmann::json args, std::shared_ptr<Answer> answer) {
  return CommandRequest{std::move(name), std::move(args), [answer](CommandResult result) {
                          // Written before the promise is fulfilled. A test that reads the id
                          // after `get()` returns therefore sees it without a lock.
                          answer->thread = std::this_thread::get_id();
                          answer->promise.set_value(std::move(result));
                        }};
}

CommandResult wait(Answer& answer) {
  // However long it takes: an answer that never comes is a hang the run's own time limit ends.
  return answer.future.get();
}

// A lookup that finds nothing, which leaves only the immediate commands able to answer.
const SpawnedCommand* no_services(std::string_view) {
  return nullptr;
}

TEST(Dispatch, PingAnswersPongAtOnceOnTheCallingThread) {
  boost::asio::thread_pool pool(2);
  auto answer = std::make_shared<Answer>();
  auto request = request_for("ping", nlohmann::json::object(), answer);
  ASSERT_TRUE(qelo::dispatch_command(request, pool, &no_services));
  // A wait of zero seconds only looks: the answer must already be there when `dispatch_command`
  // returns, not arrive soon after.
  ASSERT_EQ(answer->future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(answer->thread, std::this_thread::get_id());
  auto result = answer->future.get();
  ASSERT_TRUE(result.ok());
  // Results are JSON text, so the quotes are part of the expected answer.
  EXPECT_EQ(*result, "\"pong\"");
}

TEST(Dispatch, MigrationsTextIsTheSameOnEveryCall) {
  boost::asio::thread_pool pool(2);
  std::string first;
  for (int i = 0; i < 2; ++i) {
    auto answer = std::make_shared<Answer>();
    // Null arguments are enough, as this command needs none.
    auto request = request_for("sync_migrations_sql", nullptr, answer);
    ASSERT_TRUE(qelo::dispatch_command(request, pool, &no_services));
    auto result = answer->future.get();
    ASSERT_TRUE(result.ok());
    // The answer is a JSON string, so it is parsed before it is compared with the raw text. The
    // check after it compares the two answers undecoded, byte for byte.
    EXPECT_EQ(nlohmann::json::parse(*result).get<std::string>(), qelo::migrations_sql_text());
    if (i == 0)
      first = *result;
    else
      EXPECT_EQ(*result, first);
  }
}

// Neither case, spaces, a missing or extra letter nor a trailing newline is forgiven, and a plugin
// name is unknown to this table.
TEST(Dispatch, NamesMatchExactly) {
  boost::asio::thread_pool pool(2);
  for (std::string name : {"Ping", "PING", "ping ", " ping", "pin", "pingg", "sync_migrations_SQL",
                           "sync_migrations_sql\n", "", "plugin:sql|select", "factus_emitir_factura_"}) {
    bool answered = false;
    CommandRequest request{name, nlohmann::json::object(), [&](CommandResult) { answered = true; }};
    EXPECT_FALSE(qelo::dispatch_command(request, pool, &no_services)) << "'" << name << "'";
    // A false return goes with a callback that was not called, so the caller still has to answer
    // the request.
    EXPECT_FALSE(answered);
  }
}

// The name is spelled correctly, but the lookup returns null for it, and the outcome is the same
// as for a name nobody knows.
TEST(Dispatch, SpawnedCommandWithoutItsServiceIsUnknown) {
  boost::asio::thread_pool pool(2);
  bool answered = false;
  CommandRequest request{"factus_emitir_factura", nlohmann::json::object(),
                         [&](CommandResult) { answered = true; }};
  EXPECT_FALSE(qelo::dispatch_command(request, pool, &no_services));
  EXPECT_FALSE(answered);
}

// A stand-in service that reads its arguments as the real ones do.
CommandResult estado_documento(const nlohmann::json& args) {
  // Read first, so when both arguments are missing the error names `config`, as the cases with
  // empty and null arguments expect.
  auto config = qelo::commands::require_arg(args, "factus_estado_documento", "config");
  if (!config) return config.error();
  auto id = qelo::commands::require_arg(args, "factus_estado_documento", "factusId");
  if (!id) return id.error();
  return nlohmann::json{{"id", **id}}.dump();
}

// Lives as long as the program, so the pointer that the lookup hands out stays valid while a pool
// thread uses it.
const SpawnedCommand kEstado{"factus_estado_documento", &estado_documento};

const SpawnedCommand* estado_only(std::string_view name) {
  return name == kEstado.name ? &kEstado : nullptr;
}

TEST(Dispatch, SpawnedCommandRunsOnTheWorkerPool) {
  boost::asio::thread_pool pool(2);
  auto answer = std::make_shared<Answer>();
  auto request = request_for("factus_estado_documento",
                             {{"config", nlohmann::json::object()}, {"factusId", "F-1"}}, answer);
  ASSERT_TRUE(qelo::dispatch_command(request, pool, &estado_only));
  auto result = wait(*answer);
  // Compared only after the wait, because the pool thread writes the id just before it answers.
  EXPECT_NE(answer->thread, std::this_thread::get_id());
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(*result, R"({"id":"F-1"})");
}

// The key must match exactly: "factus_id" does not stand in for "factusId". Null arguments give
// the same error as an empty object.
TEST(Dispatch, ArgumentErrors) {
  boost::asio::thread_pool pool(2);
  struct Case {
    nlohmann::json args;
    std::string_view text;
  };
  const Case cases[] = {
      {{{"config", nlohmann::json::object()}, {"factus_id", "F-1"}},
       "invalid args `factusId` for command `factus_estado_documento`: command factus_estado_documento "
       "missing "
       "required key factusId"},
      {nlohmann::json::object(),
       "invalid args `config` for command `factus_estado_documento`: command factus_estado_documento missing "
       "required key config"},
      {nullptr,
       "invalid args `config` for command `factus_estado_documento`: command factus_estado_documento missing "
       "required key config"},
  };
  for (const Case& c : cases) {
    auto answer = std::make_shared<Answer>();
    auto request = request_for("factus_estado_documento", c.args, answer);
    // Still true with bad arguments: the command was found, and its complaint arrives through the
    // answer.
    ASSERT_TRUE(qelo::dispatch_command(request, pool, &estado_only));
    auto result = wait(*answer);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), c.text);
  }
}

// Each call waits until the other has started too; calls run one after the other would never meet.
struct Meeting {
  std::mutex mutex;
  std::condition_variable arrived;
  int count = 0;
};
// The command function receives nothing but its arguments, so it reaches the running test's
// Meeting through this pointer, which must be set before the first dispatch.
Meeting* g_meeting = nullptr;

CommandResult meets_the_other(const nlohmann::json&) {
  // The first call raises the count to 1 and gives up the lock while it waits. The second raises
  // it to 2, wakes the first and goes straight through, since its own condition already holds. The
  // test is for exactly 2, so each Meeting serves one pair of calls.
  std::unique_lock lock(g_meeting->mutex);
  ++g_meeting->count;
  g_meeting->arrived.notify_all();
  // Calls run one after the other never meet: the first waits until the run's time limit.
  g_meeting->arrived.wait(lock, [] { return g_meeting->count == 2; });
  return CommandResult(std::string("true"));
}

const SpawnedCommand kMeets{"factus_emitir_factura", &meets_the_other};

TEST(Dispatch, TwoSpawnedCallsRunTogether) {
  Meeting meeting;
  g_meeting = &meeting;
  // Two threads are the least that will do, as one call holds a thread while it waits for the
  // other. The pool is declared after the Meeting and so is destroyed, with its threads joined,
  // while the Meeting still exists.
  boost::asio::thread_pool pool(2);
  auto lookup = [](std::string_view name) -> const SpawnedCommand* {
    return name == kMeets.name ? &kMeets : nullptr;
  };
  auto first = std::make_shared<Answer>();
  auto second = std::make_shared<Answer>();
  auto r1 = request_for("factus_emitir_factura", nlohmann::json::object(), first);
  auto r2 = request_for("factus_emitir_factura", nlohmann::json::object(), second);
  ASSERT_TRUE(qelo::dispatch_command(r1, pool, lookup));
  ASSERT_TRUE(qelo::dispatch_command(r2, pool, lookup));
  auto a = wait(*first);
  auto b = wait(*second);
  EXPECT_TRUE(a.ok()) << a.message();
  EXPECT_TRUE(b.ok()) << b.message();
}

}  // namespace
