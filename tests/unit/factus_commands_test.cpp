/*
 * Drives the Factus commands through their JSON arguments, partly by name through the
 * spawned-command table and partly by direct call. With Factus off or a credential blank, the
 * answers are simulated. The configured tests start a local fake HTTP server, put its address in
 * the config and hand the command options that point to a token cache of their own, then compare
 * the answers and, in one test, the recorded requests. The last test forks children to check which
 * process ids are reported as alive. Errors are compared by their whole message, so any change of
 * wording shows up here.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "commands/command.h"
#include "commands/factus_commands.h"
#include "factus/tokens.h"
#include "test_http_server.h"

namespace qelo::commands {
namespace {

using nlohmann::json;
using qelo::testing::CannedResponse;
using qelo::testing::RecordedRequest;
using qelo::testing::TestHttpServer;

// The credential keys are left out on purpose, because they may be absent, while `enabled` and
// `ambiente` must be present. With `enabled` false the empty `base_url` does no harm, since the
// answer is simulated.
json off_config() {
  return json::parse(R"({"enabled":false,"base_url":"","ambiente":"habilitacion"})");
}

// Optional keys such as `observation` and the customer's `dv` are missing here.
// ConfiguredCommandTalksToTheApi expects them as null in the sent body, so a change to this text
// must be carried over to the body expected there.
json invoice() {
  return json::parse(
      R"({"numbering_range_id":1,"reference_code":"SETP9","payment_form":"1","payment_method_code":"10",
    "customer":{"identification":"222222222222","company":"Consumidor Final","legal_organization_id":"2",
                "tribute_id":"21","identification_document_id":"6","municipality_id":"11001"},
    "items":[]})");
}

TEST(FactusCommands, RegisteredAsSpawnedCommands) {
  for (const char* name : {"factus_emitir_factura", "factus_emitir_nota", "factus_emitir_nomina",
                           "factus_probar_conexion", "factus_estado_documento"}) {
    // An unknown name gives a null pointer, so the test has to stop here before it reads `name`
    // through it.
    const SpawnedCommand* command = find_spawned_command(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->name, name);
  }
  // The lookup is exact: neither a different first letter case nor a trailing space finds the
  // command.
  EXPECT_EQ(find_spawned_command("Factus_emitir_factura"), nullptr);
  EXPECT_EQ(find_spawned_command("factus_emitir_factura "), nullptr);
  // Through the table, with Factus off: the simulated invoice.
  auto answer =
      find_spawned_command("factus_emitir_factura")->run({{"config", off_config()}, {"payload", invoice()}});
  ASSERT_TRUE(answer.ok()) << answer.message();
  const std::string head =
      R"x({"status":"MOCK","message":"Factura simulada localmente (configura Factus en Ajustes)",)x"
      R"x("data":{"bill":{"cufe":"MOCK-CUFE-)x";
  // Only the fixed beginning is compared, and what follows `MOCK-CUFE-` is left open. An answer
  // shorter than `head` makes `substr` return less text, which fails the comparison instead of
  // throwing.
  EXPECT_EQ(answer->substr(0, head.size()), head);
}

// `config` is checked before `payload`: the cases with a bad or absent config and no payload name
// `config`. An absent key and a key holding null are different errors, the first a missing
// required key and the second a wrong type.
TEST(FactusCommands, ArgumentErrorsNameTheKeyAndStopTheCommand) {
  struct Case {
    const char* command;
    json args;
    const char* message;
  };
  json no_enabled = off_config();
  no_enabled.erase("enabled");
  // The status command takes its id under the exact key `factusId`. Given `factus_id` instead, it
  // reports the key as missing, and given the number 5 it refuses the type instead of turning it
  // into text.
  const Case cases[] = {
      {"factus_emitir_factura",
       {{"config", off_config()}},
       "invalid args `payload` for command `factus_emitir_factura`: command factus_emitir_factura missing "
       "required "
       "key payload"},
      {"factus_emitir_factura",
       {{"config", no_enabled}},
       "invalid args `config` for command `factus_emitir_factura`: missing field `enabled`"},
      {"factus_emitir_factura", json::object(),
       "invalid args `config` for command `factus_emitir_factura`: command factus_emitir_factura missing "
       "required "
       "key config"},
      {"factus_emitir_factura",
       {{"config", off_config()}, {"payload", nullptr}},
       "invalid args `payload` for command `factus_emitir_factura`: invalid type: null, expected struct "
       "FacturaPayload"},
      {"factus_emitir_factura",
       {{"config", nullptr}, {"payload", invoice()}},
       "invalid args `config` for command `factus_emitir_factura`: invalid type: null, expected struct "
       "FactusConfig"},
      {"factus_emitir_nota",
       {{"config", off_config()}, {"payload", "x"}},
       "invalid args `payload` for command `factus_emitir_nota`: invalid type: string \"x\", expected struct "
       "NotaPayload"},
      {"factus_emitir_nomina",
       {{"config", off_config()}, {"payload", json::array()}},
       "invalid args `payload` for command `factus_emitir_nomina`: invalid length 0, expected struct "
       "NominaPayload "
       "with 9 elements"},
      {"factus_estado_documento",
       {{"config", off_config()}, {"factusId", 5}},
       "invalid args `factusId` for command `factus_estado_documento`: invalid type: integer `5`, expected a "
       "string"},
      {"factus_estado_documento",
       {{"config", off_config()}, {"factus_id", "5"}},
       "invalid args `factusId` for command `factus_estado_documento`: command factus_estado_documento "
       "missing "
       "required key factusId"},
      {"factus_probar_conexion",
       {{"config", {{"enabled", "1"}, {"base_url", ""}, {"ambiente", ""}}}},
       "invalid args `config` for command `factus_probar_conexion`: invalid type: string \"1\", expected a "
       "boolean"},
  };
  for (const Case& c : cases) {
    // The lookup result is used at once, so each command name in the table above must be a
    // registered one.
    auto r = find_spawned_command(c.command)->run(c.args);
    ASSERT_FALSE(r.ok()) << c.command << " " << c.args;
    EXPECT_EQ(r.message(), c.message) << c.args;
  }
}

TEST(FactusCommands, SimulatedAnswersOfEveryCommand) {
  // The customer is given as a list of 12 values in field order instead of an object; the nulls
  // fill the places of optional fields.
  json nota =
      json::parse(R"({"tipo":"debito","factura_numero":"S1","motivo_codigo":"2","motivo_descripcion":"d",
    "reference_code":"NC3","customer":["1",null,"C",null,null,null,null,null,"2","21","6","1"],"items":[]})");
  auto n = factus_emitir_nota({{"config", off_config()}, {"payload", nota}});
  ASSERT_TRUE(n.ok()) << n.message();
  // The `tipo` of the note is carried into the simulated message, here `debito`.
  EXPECT_EQ(json::parse(*n)["message"], "Nota debito simulada");

  // Credentials present but blank: still simulated, also for the connection test.
  json blank = off_config();
  blank["enabled"] = true;
  blank["client_id"] = "id";
  blank["client_secret"] = "s";
  // A space and a tab, so the text is not empty and a plain emptiness check would take it as
  // filled in.
  blank["email"] = " \t";
  blank["password"] = "p";
  auto p = factus_probar_conexion({{"config", blank}});
  ASSERT_TRUE(p.ok());
  // An unconfigured connection test succeeds with the JSON text `false`. It is not an error, so
  // callers must look at the answer and not just at `ok()`.
  EXPECT_EQ(*p, "false");
  auto s = factus_estado_documento({{"config", blank}, {"factusId", "abc"}});
  ASSERT_TRUE(s.ok());
  // The id that was asked for comes back in `data.id`, although no server was contacted.
  EXPECT_EQ(*s, R"({"status":"MOCK","message":"Estado simulado","data":{"id":"abc","status":"aceptada"}})");
}

// The fake server answers by request path, and the four calls share one cache. The expected five
// requests are token, validate, show SETP1, show x and token again: the first token serves three
// commands, while the connection test asks for a new one.
TEST(FactusCommands, ConfiguredCommandTalksToTheApi) {
  TestHttpServer server([](const RecordedRequest& r) {
    if (r.target == "/oauth/token") return CannedResponse{200, R"({"access_token":"tk"})"};
    if (r.target == "/v1/bills/validate") {
      // `qr` stands before `cufe` and the number is written 1.50, so the answer shows that `data`
      // is parsed and written anew: keys sorted, 1.50 as 1.5.
      return CannedResponse{200, R"({"status":"OK","message":"m","data":{"bill":{"qr":"q","cufe":1.50}}})"};
    }
    if (r.target == "/v1/bills/show/SETP1") {
      // This 404 has the `status` and `message` of a provider reply, whereas the fallback below is
      // plain text. That difference alone decides between the answer null and a failure.
      return CannedResponse{404, R"({"status":"Not Found","message":"No se encontró la factura"})"};
    }
    return CannedResponse{404, "no existe"};
  });
  json config = {{"enabled", true},
                 {"base_url", server.base_url() + "/"},
                 {"ambiente", "habilitacion"},
                 {"client_id", "id"},
                 {"client_secret", "s"},
                 {"email", "e@x.co"},
                 {"password", "p"},
                 {"api_key", "k"}};
  // `options` holds a pointer to this cache, so it must live as long as the options are used. A
  // fresh one also makes the first command ask for a token, which the request count relies on.
  factus::TokenCache cache;
  factus::ClientOptions options;
  options.connect_timeout = options.timeout = std::chrono::milliseconds(0);  // the fake answers when it can
  options.cache = &cache;
  auto answer = factus_emitir_factura({{"config", config}, {"payload", invoice()}}, options);
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(*answer, R"({"status":"OK","message":"m","data":{"bill":{"cufe":1.5,"qr":"q"}}})");
  // The provider's own "no such document" is an answer (null); a 404 that is not its reply is a failure.
  auto unknown = factus_estado_documento({{"config", config}, {"factusId", "SETP1"}}, options);
  ASSERT_TRUE(unknown.ok()) << unknown.message();
  EXPECT_EQ(*unknown, "null");
  auto missing = factus_estado_documento({{"config", config}, {"factusId", "x"}}, options);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "api: 404 — no existe");
  auto connected = factus_probar_conexion({{"config", config}}, options);
  ASSERT_TRUE(connected.ok());
  EXPECT_EQ(*connected, "true");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  // Request 0 was the token, so index 1 is the invoice. The body follows the record's field order,
  // not sorted keys, and writes absent optional fields as null.
  EXPECT_EQ(requests[1].body,
            R"({"numbering_range_id":1,"reference_code":"SETP9","observation":null,"payment_form":"1",)"
            R"("payment_method_code":"10","customer":{"identification":"222222222222","dv":null,)"
            R"("company":"Consumidor Final","trade_name":null,"names":null,"address":null,"email":null,)"
            R"("phone":null,"legal_organization_id":"2","tribute_id":"21","identification_document_id":"6",)"
            R"("municipality_id":"11001"},"items":[]})");
  EXPECT_EQ(requests[2].target, "/v1/bills/show/SETP1");
  EXPECT_EQ(requests[3].target, "/v1/bills/show/x");
  EXPECT_EQ(requests[4].target, "/oauth/token");
}

// The provider's own refusal of a note's number is the note command's answer, the refusal kept as
// its text; a 409 that is not the provider's reply (a proxy's page) is a failure, as for any other
// status. An invoice's refusal stays the failure it always was.
TEST(FactusCommands, TheProvidersOwnRefusalOfANoteNumberIsAnAnswer) {
  // Both bodies come with status 409 and differ in form: the first is a JSON reply in the
  // provider's shape, the second an HTML page.
  const std::string taken = R"({"status":"Conflict","message":"La nota NC3 ya existe","data":{"note":{"cufe":"c3"}}})";
  const std::string page = "<html><head><title>409 Conflict</title></head><body><h1>409 Conflict</h1></body></html>";
  // Atomic because the handler reads it on the server's side while the test body sets it.
  std::atomic<bool> proxy{false};
  TestHttpServer server([&](const RecordedRequest& r) {
    if (r.target == "/oauth/token") return CannedResponse{200, R"({"access_token":"tk"})"};
    if (proxy) return CannedResponse{.status = 409, .body = page, .content_type = "text/html"};
    return CannedResponse{409, taken};
  });
  json config = {{"enabled", true},       {"base_url", server.base_url()}, {"ambiente", "habilitacion"},
                 {"client_id", "id"},     {"client_secret", "s"},          {"email", "e@x.co"},
                 {"password", "p"},       {"api_key", "k"}};
  json nota =
      json::parse(R"({"tipo":"credito","factura_numero":"S1","motivo_codigo":"2","motivo_descripcion":"d",
    "reference_code":"NC3","customer":["1",null,"C",null,null,null,null,null,"2","21","6","1"],"items":[]})");
  factus::TokenCache cache;
  factus::ClientOptions options;
  options.connect_timeout = options.timeout = std::chrono::milliseconds(0);  // the fake answers when it can
  options.cache = &cache;

  auto held = factus_emitir_nota({{"config", config}, {"payload", nota}}, options);
  ASSERT_TRUE(held.ok()) << held.message();
  // The refusal is kept as a string inside `conflicto`, not as nested JSON, and includes the `api:
  // 409 — ` prefix. A reader has to remove that prefix before parsing the rest.
  EXPECT_EQ(json::parse(*held), json({{"conflicto", "api: 409 — " + taken}}));
  auto invoice_taken = factus_emitir_factura({{"config", config}, {"payload", invoice()}}, options);
  ASSERT_FALSE(invoice_taken.ok());
  EXPECT_EQ(invoice_taken.message(), "api: 409 — " + taken);

  // From here on the same status comes with the HTML page. Token requests are unaffected, since
  // the handler tests that path first.
  proxy = true;
  auto proxied = factus_emitir_nota({{"config", config}, {"payload", nota}}, options);
  ASSERT_FALSE(proxied.ok());
  EXPECT_EQ(proxied.message(), "api: 409 — " + page);
}

}  // namespace
}  // namespace qelo::commands

namespace qelo::commands {
namespace {

// Field 22 of /proc/<pid>/stat, the process's start time, read as the command reads it.
std::string stat_start_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name is in parentheses and may itself contain spaces or `)`, so the split has to
  // be at the last `)`.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Fields 1 and 2, the pid and the name, lie before the split. The first word read is therefore
  // field 3, and after 20 reads `field` holds field 22.
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return {};
  }
  return field;
}

// A process id here is text of the form pid, colon, start time. The start time tells a process
// from a later one that was given the same pid, so both parts must match for an id to count as
// alive.
TEST(FactusCommands, ProcessIdsTellLiveProcessesFromGoneOnes) {
  auto self = find_spawned_command("factus_proceso")->run(json::object());
  ASSERT_TRUE(self.ok()) << self.message();
  const std::string id = json::parse(*self).get<std::string>();
  ASSERT_NE(id.find(':'), std::string::npos);

  // A child that has exited and been reaped is gone; its id never comes back as alive.
  const pid_t child = fork();
  // `_exit` ends the child without running the exit handlers or flushing the buffers it copied
  // from the test process.
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  // The form is valid and the start time is a real one, taken from this process, so the id can be
  // dropped only because of what is known about its pid.
  const std::string gone = std::to_string(child) + ":" + id.substr(id.find(':') + 1);

  // This pid is certainly running, but the start time 1 is not its own, which is the case of a
  // reused pid.
  const std::string same_pid_other_start = id.substr(0, id.find(':')) + ":1";
  // The last four entries are malformed: no colon, both parts empty, a pid that is no number, an
  // empty start time. They are left out of the answer without failing the command.
  auto alive = find_spawned_command("factus_procesos_vivos")
                   ->run({{"procesos", {id, gone, same_pid_other_start, "web", ":", "abc:1", "1:"}}});
  ASSERT_TRUE(alive.ok()) << alive.message();
  EXPECT_EQ(json::parse(*alive), json::array({id}));

  // A child that was killed but not yet collected by its parent (a zombie) is gone too: a window
  // killed mid-emission must not hold its claims until whoever started it gets round to that.
  const pid_t killed = fork();
  if (killed == 0) {
    pause();
    _exit(0);
  }
  std::string killed_id;
  while (killed_id.empty()) {
    killed_id = stat_start_ticks(killed);
  }
  killed_id = std::to_string(killed) + ":" + killed_id;
  auto before = find_spawned_command("factus_procesos_vivos")->run({{"procesos", {killed_id}}});
  ASSERT_TRUE(before.ok()) << before.message();
  // Shows that the id is built correctly and counts as alive first. Otherwise the empty list after
  // the kill would prove nothing.
  EXPECT_EQ(json::parse(*before), json::array({killed_id}));
  kill(killed, SIGKILL);
  siginfo_t info{};
  // `kill` can return before the process has ended, so this waits for the end. `WNOWAIT` keeps the
  // zombie in place; its stat entry still shows the same start time, so the command has to look at
  // the process state as well.
  waitid(P_PID, static_cast<id_t>(killed), &info, WEXITED | WNOWAIT);  // ended, left uncollected
  auto zombie = find_spawned_command("factus_procesos_vivos")->run({{"procesos", {killed_id}}});
  // Collects the child before the assertions, so that a failed one does not leave a zombie behind.
  waitpid(killed, &status, 0);
  ASSERT_TRUE(zombie.ok()) << zombie.message();
  EXPECT_EQ(json::parse(*zombie), json::array());

  // An absent list is an error, not an empty answer.
  auto missing = find_spawned_command("factus_procesos_vivos")->run(json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(),
            "invalid args `procesos` for command `factus_procesos_vivos`: command factus_procesos_vivos missing "
            "required key procesos");
}

}  // namespace
}  // namespace qelo::commands
