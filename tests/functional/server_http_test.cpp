#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include "json/json.h"
#include "server/allowed_hosts.h"
#include "server/port_notice.h"
#include "server_support.h"

namespace qelo::test {
namespace {

constexpr const char* kHealth = R"({"name":"QELO App","status":"ok","version":"0.1.0"})";

// A data folder (APPDATA) with app.qelo/qelo.db as the desktop window leaves it, a web folder with a few files, and a secret file beside
// the web folder that no request may reach.
class ServerHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    make_migrated_db(db_file());
    write_file(dist() / "index.html", "<!doctype html><title>QELO</title>");
    write_file(dist() / "assets" / "app.js", "console.log('qelo')");
    write_file(dist() / "sub" / "index.html", "sub index");
    write_file(dir_.path() / "secret.txt", "outside secret");
    fs::create_symlink(dir_.path() / "secret.txt", dist() / "escape.txt");
  }

  fs::path data() const { return dir_.path() / "data"; }
  fs::path dist() const { return dir_.path() / "dist"; }
  fs::path db_file() const { return data() / "app.qelo" / "qelo.db"; }

  std::unique_ptr<ServerProcess> start(std::map<std::string, std::optional<std::string>> env = {},
                                       fs::path binary = QELO_BINARY) {
    env.emplace("APPDATA", data().string());
    env.emplace("QELO_FRONTEND_DIST", dist().string());
    env.emplace("QELO_SERVER_TOKEN", "clave-de-prueba");
    env.emplace("QELO_LOG", std::nullopt);
    env.emplace("QELO_SERVE", std::nullopt);
    auto p = std::make_unique<ServerProcess>(ServerProcess::Options{
        {"--serve", "--port", "0"}, std::move(env), dir_.path(), std::move(binary)});
    return p;
  }

  std::unique_ptr<ServerProcess> start_serving(std::map<std::string, std::optional<std::string>> env = {},
                                               fs::path binary = QELO_BINARY) {
    auto p = start(std::move(env), std::move(binary));
    const auto port = p->serving_port();
    EXPECT_TRUE(port) << p->out() << p->err();
    port_ = port.value_or(0);
    return p;
  }

  TempDir dir_;
  std::uint16_t port_ = 0;
};

TEST_F(ServerHttp, StartUpLinesBoxAndHealth) {
  auto server = start_serving({{"QELO_SERVER_TOKEN", std::nullopt}});
  auto out = server->out();
  EXPECT_NE(out.find(" INFO qelo::server: DB path: " + db_file().string() + "\n"), std::string::npos) << out;
  std::smatch token;
  EXPECT_TRUE(std::regex_search(
      out, token,
      std::regex(
          " WARN qelo::server: ⚠  QELO_SERVER_TOKEN no seteada\\. Se generó una temporal:\n"
          ".* WARN qelo::server:     [0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\n"
          ".* WARN qelo::server:    Usá este token en el header 'x-api-key' para autenticarte\\.\n")))
      << out;
  EXPECT_NE(out.find(" INFO qelo::server: Sirviendo frontend desde " + dist().string() + "\n"),
            std::string::npos);
  auto local = "│  En este PC:  http://127.0.0.1:" + std::to_string(port_);
  EXPECT_NE(out.find(local), std::string::npos) << out;
  EXPECT_NE(out.find("│  Health:      /api/health                      │\n╰"), std::string::npos);

  auto r = http_get(port_, "/api/health");
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(r.body(), kHealth);
  EXPECT_EQ(header(r, http::field::content_type), "application/json");
  EXPECT_EQ(header(r, http::field::access_control_allow_origin), "<absent>");
  EXPECT_EQ(header(r, http::field::vary),
            "origin, access-control-request-method, access-control-request-headers");

  auto head = http_request(port_, http::verb::head, "/api/health");
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(header(head, http::field::content_length), "51");
  EXPECT_EQ(head.body(), "");

  server->signal(SIGINT);
  EXPECT_EQ(server->wait_exit(), 0);
  EXPECT_NE(server->final_out().find(" INFO qelo::server: Apagando servidor…\n"), std::string::npos);
}

// The desktop window on the same database learns the port a server really listens on (here one
// the system gave it, not the default) from beside the database; a server that was killed tells
// nothing any more, and one that stops cleanly takes its notice away.
TEST_F(ServerHttp, TheServerTellsItsPortBesideTheDatabase) {
  auto killed = start_serving();
  EXPECT_EQ(server::running_server_port(db_file()), port_);
  killed->signal(SIGKILL);
  killed->wait_exit();
  EXPECT_EQ(server::running_server_port(db_file()), std::nullopt);

  auto next = start_serving();
  EXPECT_EQ(server::running_server_port(db_file()), port_) << next->out();
  next->signal(SIGINT);
  EXPECT_EQ(next->wait_exit(), 0);
  EXPECT_EQ(server::running_server_port(db_file()), std::nullopt);
  EXPECT_FALSE(fs::exists(server::port_notice_file(db_file())));
}

TEST_F(ServerHttp, AnEmptyTokenVariableStillGeneratesAToken) {
  auto server = start_serving({{"QELO_SERVER_TOKEN", ""}});
  EXPECT_NE(server->out().find("QELO_SERVER_TOKEN no seteada"), std::string::npos);
}

// Without the generated key nobody can use the keyed routes of this run: it is shown whatever the
// log filter lets through. A filter with nothing readable in it keeps the defaults (the DB path
// shows), after one warning line.
TEST_F(ServerHttp, TheGeneratedKeyShowsAtEveryLogLevel) {
  const std::regex key_lines(
      " WARN qelo::server: ⚠  QELO_SERVER_TOKEN no seteada\\. Se generó una temporal:\n"
      ".* WARN qelo::server:     ([0-9a-f-]{36})\n"
      ".* WARN qelo::server:    Usá este token en el header 'x-api-key' para autenticarte\\.\n");
  struct Case {
    const char* filter;
    bool db_path_shown;
    std::string warning;
  };
  const Case cases[] = {
      {"error", false, ""},
      {"off", false, ""},
      {"", false, ""},
      {"qelo=inof", true, "aviso: directiva de registro inválida ignorada: qelo=inof\n"},
      // A word that names nothing the server logs under would hide every line.
      {"inof", true, "aviso: directiva de registro inválida ignorada: inof\n"},
  };
  for (const auto& c : cases) {
    auto server = start_serving({{"QELO_SERVER_TOKEN", std::nullopt}, {"QELO_LOG", c.filter}});
    std::string out = server->out();
    std::smatch key;
    ASSERT_TRUE(std::regex_search(out, key, key_lines)) << c.filter << "\n" << out;
    // The key shown is the one the server asks for.
    auto query = [&](const std::string& given) {
      return http_request(port_, http::verb::post, "/api/query", R"({"sql":"SELECT 1 AS uno"})",
                          {{"x-api-key", given}, {"Content-Type", "application/json"}})
          .result_int();
    };
    EXPECT_EQ(query(key[1].str()), 200) << c.filter;
    EXPECT_EQ(query("otra"), 401) << c.filter;
    server->signal(SIGINT);
    EXPECT_EQ(server->wait_exit(), 0) << c.filter;
    out = server->final_out();
    EXPECT_EQ(out.find("DB path: ") != std::string::npos, c.db_path_shown) << c.filter << "\n" << out;
    EXPECT_EQ(server->final_err(), c.warning) << c.filter;
  }
}

// A port the system picks is shown, in the box and beside the database, as the one really bound.
TEST_F(ServerHttp, PortZeroShowsThePortTheSystemGave) {
  auto server = std::make_unique<ServerProcess>(ServerProcess::Options{
      {"--serve", "--port", "0"},
      {{"APPDATA", data().string()}, {"QELO_SERVER_TOKEN", "x"}, {"QELO_SERVE", std::nullopt}, {"QELO_LOG", std::nullopt}},
      dir_.path()});
  ASSERT_TRUE(server->wait_for_stdout("╰")) << server->out() << server->err();
  std::smatch shown;
  const std::string out = server->out();
  ASSERT_TRUE(std::regex_search(out, shown, std::regex("│  En este PC:  http://127\\.0\\.0\\.1:([0-9]+) +│\n")))
      << out;
  const int port = std::stoi(shown[1]);
  EXPECT_GT(port, 0);
  EXPECT_EQ(server::running_server_port(db_file()), port);
  EXPECT_EQ(http_get(static_cast<std::uint16_t>(port), "/api/health").body(), kHealth);
  server->signal(SIGINT);
  EXPECT_EQ(server->wait_exit(), 0);
}

// A port that cannot be read gives the default, and the operator is told so on one line.
TEST_F(ServerHttp, AnUnreadablePortIsNamedBeforeTheDefaultIsUsed) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--serve", "--port", "abc"}, std::vector<std::string>{"--serve", "--port=70000"}}) {
    ServerProcess server(ServerProcess::Options{
        args, {{"APPDATA", data().string()}, {"QELO_SERVER_TOKEN", "x"}, {"QELO_SERVE", std::nullopt}}, dir_.path()});
    // The default port may be taken on this machine: then the server stops, naming it.
    if (server.wait_for_stdout("╰")) {
      EXPECT_NE(server.out().find("│  En este PC:  http://127.0.0.1:8787 "), std::string::npos);
      server.signal(SIGINT);
      server.wait_exit();
    } else {
      EXPECT_NE(server.final_err().find("Error servidor: El puerto 8787 ya está en uso"), std::string::npos)
          << server.final_err();
    }
    const std::string rejected = args.back() == "abc" ? "abc" : "70000";
    EXPECT_EQ(server.final_err().substr(0, server.final_err().find('\n') + 1),
              "aviso: el puerto \"" + rejected +
                  "\" no es válido (tiene que ser un número de 0 a 65535); se usa el 8787.\n");
  }
}

// Without APPDATA (Linux) the server opens the file the desktop window keeps: qelo.db under the
// XDG configuration folder, ~/.config by default. An empty APPDATA counts as unset, as for the window.
TEST_F(ServerHttp, WithoutAppDataTheServerOpensTheWindowsOwnDatabase) {
  const fs::path home = dir_.path() / "casa";
  const fs::path xdg = dir_.path() / "xdg";
  struct Case {
    std::optional<std::string> appdata;
    std::optional<std::string> xdg_config;
    fs::path expected;
  };
  const Case cases[] = {
      {std::nullopt, xdg.string(), xdg / "app.qelo" / "qelo.db"},
      {std::nullopt, std::nullopt, home / ".config" / "app.qelo" / "qelo.db"},
      {"", xdg.string(), xdg / "app.qelo" / "qelo.db"},
  };
  make_migrated_db(xdg / "app.qelo" / "qelo.db");
  make_migrated_db(home / ".config" / "app.qelo" / "qelo.db");
  run_sql(xdg / "app.qelo" / "qelo.db", "INSERT INTO empresa(nit, razon_social, regimen) VALUES ('1', 'Xdg', 'simple');");
  run_sql(home / ".config" / "app.qelo" / "qelo.db",
          "INSERT INTO empresa(nit, razon_social, regimen) VALUES ('2', 'Casa', 'simple');");
  for (const auto& c : cases) {
    auto server = start_serving({{"APPDATA", c.appdata}, {"XDG_CONFIG_HOME", c.xdg_config}, {"HOME", home.string()}});
    EXPECT_NE(server->out().find(" INFO qelo::server: DB path: " + c.expected.string() + "\n"), std::string::npos)
        << server->out();
    const std::string empresa = http_get(port_, "/api/empresa").body();
    EXPECT_NE(empresa.find(c.expected.string().find("xdg") != std::string::npos ? "\"Xdg\"" : "\"Casa\""),
              std::string::npos)
        << empresa;
    EXPECT_EQ(server::running_server_port(c.expected), port_);
    server->signal(SIGINT);
    EXPECT_EQ(server->wait_exit(), 0);
  }
}

TEST_F(ServerHttp, RoutesMethodsCorsAndTheWebApp) {
  auto server = start_serving();
  HttpConnection c(port_);  // one keep-alive connection for all of these

  auto client_route = c.request(http::verb::get, "/clientes/7");
  EXPECT_EQ(client_route.result_int(), 200);
  EXPECT_EQ(client_route.body(), "<!doctype html><title>QELO</title>");
  EXPECT_EQ(header(client_route, http::field::content_type), "text/html");
  EXPECT_EQ(header(client_route, http::field::access_control_allow_origin), "<absent>");
  auto assets = c.request(http::verb::get, "/assets/");
  EXPECT_EQ(assets.result_int(), 200);
  EXPECT_EQ(assets.body(), "<!doctype html><title>QELO</title>");
  // A path of the API that is no route is not the web app's: it is told so, in JSON, whatever the
  // method, never handed the start page as if it were data.
  for (const char* target : {"/api/nope", "/api/health/", "/api/clientes/7", "/api/query/x?y=1"}) {
    for (auto method : {http::verb::get, http::verb::head, http::verb::post, http::verb::put, http::verb::delete_,
                        http::verb::options}) {
      auto r = c.request(method, target, method == http::verb::post || method == http::verb::put ? "{}" : "");
      EXPECT_EQ(r.result_int(), 404) << target << " " << http::to_string(method);
      if (method == http::verb::head) continue;
      EXPECT_EQ(error_of(r), "No existe la ruta " + std::string(target).substr(0, std::string(target).find('?')) +
                                 " en este servidor.")
          << target << " " << http::to_string(method);
      EXPECT_EQ(detail_of(r), "<absent>");
    }
  }

  auto js = c.request(http::verb::get, "/assets/app.js");
  EXPECT_EQ(js.body(), "console.log('qelo')");
  EXPECT_EQ(header(js, http::field::content_type), "text/javascript");
  EXPECT_EQ(c.request(http::verb::get, "/sub/").body(), "sub index");

  auto preflight = c.request(http::verb::options, "/api/execute", "",
                             {{"Origin", "http://tablet.local"},
                              {"Access-Control-Request-Method", "POST"},
                              {"Access-Control-Request-Headers", "x-api-key, content-type"}});
  EXPECT_EQ(preflight.result_int(), 200);
  EXPECT_EQ(preflight.body(), "");
  EXPECT_EQ(header(preflight, http::field::access_control_allow_origin), "*");
  EXPECT_EQ(header(preflight, http::field::access_control_allow_methods), "*");
  EXPECT_EQ(header(preflight, http::field::access_control_allow_headers), "*");
  EXPECT_EQ(header(preflight, http::field::vary),
            "origin, access-control-request-method, access-control-request-headers");
  EXPECT_EQ(header(preflight, http::field::access_control_allow_credentials), "<absent>");

  auto post_static = c.request(http::verb::post, "/assets/app.js", "x");
  EXPECT_EQ(post_static.result_int(), 405);
  EXPECT_EQ(header(post_static, http::field::allow), "GET,HEAD");
  EXPECT_EQ(post_static.body(), "");
  auto get_query = c.request(http::verb::get, "/api/query");
  EXPECT_EQ(get_query.result_int(), 405);
  EXPECT_EQ(header(get_query, http::field::allow), "POST");
  auto post_health = c.request(http::verb::post, "/api/health", "x");
  EXPECT_EQ(header(post_health, http::field::allow), "GET,HEAD");

  auto folder = c.request(http::verb::get, "/assets");
  EXPECT_EQ(folder.result_int(), 307);
  EXPECT_EQ(header(folder, http::field::location), "/assets/");
  EXPECT_EQ(header(folder, http::field::access_control_allow_origin), "<absent>");
}

// A page of another origin, open in a browser on the shop's network, may call the keyed routes
// (they need the key anyway) and nothing else: what needs no key refuses it, grants it nothing,
// and approves none of its preflights. The pages the server serves itself are answered as ever.
TEST_F(ServerHttp, OnlyTheKeyedRoutesAnswerPagesOfAnotherOrigin) {
  auto server = start_serving();
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const Headers preflight{{"Access-Control-Request-Method", "POST"},
                          {"Access-Control-Request-Headers", "content-type"}};
  struct Case {
    const char* what;
    http::verb method;
    const char* target;
    const char* origin;  // nullptr: no Origin header
    bool with_preflight;
    int status;
    bool granted;
  };
  const Case cases[] = {
      {"customers read by another page", http::verb::get, "/api/clientes", "http://evil.example", false, 403,
       false},
      {"products read by another page", http::verb::get, "/api/productos", "http://evil.example", false, 403,
       false},
      {"a sandboxed frame or a file", http::verb::get, "/api/empresa", "null", false, 403, false},
      {"same host, another port", http::verb::get, "/api/health", "http://127.0.0.1:9", false, 403, false},
      {"a guest order from another page", http::verb::post, "/api/carta/pedido", "http://evil.example", false,
       403, false},
      {"its preflight", http::verb::options, "/api/carta/pedido", "http://evil.example", true, 403, false},
      {"a preflight for the read routes", http::verb::options, "/api/clientes", "http://evil.example", true,
       403, false},
      {"the web files for another page", http::verb::get, "/index.html", "http://evil.example", false, 403,
       false},
      {"a page this server served", http::verb::get, "/api/health", "http://127.0.0.1", false, 200, false},
      {"a preflight from its own page", http::verb::options, "/api/carta", "http://127.0.0.1", true, 200,
       false},
      {"no Origin (not a page's request)", http::verb::get, "/api/health", nullptr, false, 200, false},
      {"a keyed route's preflight", http::verb::options, "/api/query", "http://evil.example", true, 200,
       true},
      {"a keyed route without its key", http::verb::post, "/api/execute", "http://evil.example", false, 401,
       true},
  };
  for (const auto& c : cases) {
    Headers headers;
    if (c.origin) headers.emplace_back("Origin", c.origin);
    if (c.with_preflight) headers.insert(headers.end(), preflight.begin(), preflight.end());
    auto r = http_request(port_, c.method, c.target, c.method == http::verb::post ? "{}" : "", headers);
    EXPECT_EQ(r.result_int(), c.status) << c.what;
    EXPECT_EQ(header(r, http::field::access_control_allow_origin), c.granted ? "*" : "<absent>") << c.what;
    EXPECT_EQ(header(r, http::field::access_control_allow_methods),
              c.granted && c.with_preflight ? "*" : "<absent>")
        << c.what;
    EXPECT_EQ(header(r, http::field::access_control_allow_headers),
              c.granted && c.with_preflight ? "*" : "<absent>")
        << c.what;
    if (c.status == 403 && std::string(c.target).rfind("/api/", 0) == 0) {
      EXPECT_EQ(error_of(r), server::kOtherOrigin) << c.what;
    } else if (c.status == 403) {
      EXPECT_EQ(r.body(), server::kOtherOrigin) << c.what;
      EXPECT_EQ(header(r, http::field::content_type), "text/plain; charset=utf-8") << c.what;
    }
  }
}

// The first IPv4 address of this machine's interfaces other than loopback, if any.
std::optional<std::string> an_interface_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string(text).rfind("127.", 0) != 0) found = text;
  }
  freeifaddrs(list);
  return found;
}

// A page of another site whose name was made to resolve to the shop's server (DNS rebinding)
// sends its own name as Host, and a matching Origin: only the server's own names are answered,
// on every kind of route. The request is sent as bytes, so that Host can be anything (or absent).
TEST_F(ServerHttp, AnswersOnlyRequestsSentToItsOwnNames) {
  run_sql(db_file(),
          "INSERT INTO cliente (tipo_documento, numero_documento, nombre, email, telefono) "
          "VALUES ('CC', '1', 'Ana Secreta', 'ana@correo.co', '3001234567')");
  auto server = start_serving({{"QELO_ALLOWED_HOSTS", " caja.local ,Tienda.Example:8080,,"}});
  const std::string port = std::to_string(port_);
  struct Route {
    const char* method;
    const char* target;
    std::string extra;  // header lines and body
  };
  const std::string query = R"({"sql":"SELECT nombre FROM cliente"})";
  const std::string order = R"({"tipo":"mesa","mesaNombre":"1","items":[{"producto_id":1,"cantidad":1}]})";
  const Route routes[] = {
      {"GET", "/api/clientes", "\r\n"},
      {"GET", "/api/empresa", "\r\n"},
      {"HEAD", "/api/health", "\r\n"},
      {"POST", "/api/query",
       "x-api-key: clave-de-prueba\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(query.size()) + "\r\n\r\n" + query},
      {"OPTIONS", "/api/execute", "Access-Control-Request-Method: POST\r\n\r\n"},
      {"GET", "/", "\r\n"},
      {"GET", "/assets/app.js", "\r\n"},
      {"GET", "/carta/Mesa%201", "\r\n"},
      {"GET", "/api/carta", "\r\n"},
      {"POST", "/api/carta/pedido",
       "Content-Type: application/json\r\nContent-Length: " + std::to_string(order.size()) + "\r\n\r\n" + order},
  };
  // Each request on a connection of its own, with the Host lines given ("" for none).
  auto send = [&](const Route& route, const std::string& version, const std::string& host_lines,
                  const std::string& other = "") {
    HttpConnection c(port_);
    c.send_raw(std::string(route.method) + " " + route.target + " " + version + "\r\n" + host_lines + other +
               "Connection: close\r\n" + route.extra);
    return c.read_response(std::string(route.method) == "HEAD");
  };

  struct Forged {
    const char* what;
    std::string lines;
  };
  const Forged forged[] = {
      {"another name with the port", "Host: evil.example:" + port + "\r\n"},
      {"another name", "Host: evil.example\r\n"},
      {"the address with a trailing dot", "Host: 127.0.0.1.:" + port + "\r\n"},
      {"localhost with a trailing dot", "Host: localhost.:" + port + "\r\n"},
      {"a short form of the address", "Host: 127.1:" + port + "\r\n"},
      {"the address as one number", "Host: 2130706433:" + port + "\r\n"},
      {"a name under a listed one", "Host: evil.caja.local\r\n"},
      {"a name that ends in a listed one", "Host: caja.local.evil.example\r\n"},
      {"a user part", "Host: 127.0.0.1@evil.example\r\n"},
      {"a port out of range", "Host: 127.0.0.1:99999\r\n"},
      {"an empty port", "Host: 127.0.0.1:\r\n"},
      {"an empty Host", "Host: \r\n"},
      {"no Host on HTTP/1.1", ""},
      {"two Hosts", "Host: 127.0.0.1\r\nHost: evil.example\r\n"},
  };
  for (const auto& route : routes) {
    for (const auto& f : forged) {
      const std::string what = std::string(route.method) + " " + route.target + ", " + f.what;
      auto r = send(route, "HTTP/1.1", f.lines, "Origin: http://evil.example:" + port + "\r\n");
      EXPECT_EQ(r.result_int(), 403) << what;
      if (std::string(route.method) == "HEAD") continue;
      EXPECT_EQ(r.body().find("Ana Secreta"), std::string::npos) << what;
      const bool api = std::string(route.target).rfind("/api/", 0) == 0;
      if (api) {
        EXPECT_EQ(error_of(r), std::string(server::kOtherHost)) << what;
      } else {
        EXPECT_EQ(r.body(), server::kOtherHost) << what;
      }
    }
    // The server's own names, with or without the port.
    std::vector<std::string> own = {"127.0.0.1:" + port, "127.0.0.1", "localhost:" + port, "LocalHost",
                                    "127.0.0.2:" + port, "[::1]:" + port, "[::ffff:127.0.0.1]", "caja.local:" + port,
                                    "CAJA.LOCAL", "tienda.example"};
    if (auto lan = an_interface_address()) own.push_back(*lan + ":" + port);
    for (const auto& name : own) {
      auto r = send(route, "HTTP/1.1", "Host: " + name + "\r\n");
      EXPECT_NE(r.result_int(), 403) << route.method << " " << route.target << " as " << name << ": " << r.body();
    }
    // HTTP/1.0 may leave Host out.
    EXPECT_NE(send(route, "HTTP/1.0", "").result_int(), 403) << route.target;
  }

  // What the rebinding page would have read, and the same read under the server's own name.
  auto own_read = send(routes[0], "HTTP/1.1", "Host: 127.0.0.1:" + port + "\r\n");
  EXPECT_EQ(own_read.result_int(), 200);
  EXPECT_NE(own_read.body().find("Ana Secreta"), std::string::npos);
}

// A page the server served under one of its names may call it under another; any other origin,
// another port of the same machine included, is another site.
TEST_F(ServerHttp, OriginsAreComparedWithTheServersOwnNames) {
  auto server = start_serving({{"QELO_ALLOWED_HOSTS", "caja.local"}});
  const std::string port = std::to_string(port_);
  const std::string host = "127.0.0.1:" + port;
  const std::pair<std::string, int> cases[] = {
      {"http://127.0.0.1:" + port, 200},
      {"http://localhost:" + port, 200},
      {"http://caja.local:" + port, 200},
      {"HTTP://CAJA.LOCAL:" + port, 200},
      {"https://caja.local:" + port, 200},
      {"http://evil.example:" + port, 403},
      {"http://127.0.0.1.:" + port, 403},
      {"http://127.0.0.1:1", 403},
      {"http://127.0.0.1", 403},
      {"http://caja.local", 403},
      {"null", 403},
      {"file://", 403},
      {"http://127.0.0.1:" + port + "/", 403},
  };
  for (const auto& [origin, status] : cases) {
    auto r = http_request(port_, http::verb::get, "/api/health", "", {{"Host", host}, {"Origin", origin}});
    EXPECT_EQ(r.result_int(), status) << origin;
    if (status == 403) {
      EXPECT_EQ(error_of(r), server::kOtherOrigin) << origin;
    }
  }
}

TEST_F(ServerHttp, RangesAndConditionalRequests) {
  auto server = start_serving();
  HttpConnection c(port_);
  auto part = c.request(http::verb::get, "/assets/app.js", "", {{"Range", "bytes=0-6"}});
  EXPECT_EQ(part.result_int(), 206);
  EXPECT_EQ(part.body(), "console");
  EXPECT_EQ(header(part, http::field::content_range), "bytes 0-6/19");
  auto past = c.request(http::verb::get, "/assets/app.js", "", {{"Range", "bytes=50-"}});
  EXPECT_EQ(past.result_int(), 416);
  EXPECT_EQ(header(past, http::field::content_range), "bytes */19");

  auto whole = c.request(http::verb::get, "/assets/app.js");
  auto modified = header(whole, http::field::last_modified);
  auto same = c.request(http::verb::get, "/assets/app.js", "", {{"If-Modified-Since", modified}});
  EXPECT_EQ(same.result_int(), 304);
  EXPECT_EQ(same.body(), "");
  auto older = c.request(http::verb::get, "/assets/app.js", "",
                         {{"If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}});
  EXPECT_EQ(older.result_int(), 200);
  auto unmodified = c.request(http::verb::get, "/assets/app.js", "",
                              {{"If-Unmodified-Since", "Sun, 06 Nov 1994 08:49:37 GMT"}});
  EXPECT_EQ(unmodified.result_int(), 412);
}

TEST_F(ServerHttp, TraversalNeverServesAFileOutsideTheWebFolder) {
  auto server = start_serving();
  for (const char* target :
       {"/../secret.txt", "/..%2fsecret.txt", "/%2e%2e/secret.txt", "/%2e%2e%2fsecret.txt",
        "/assets/..%2F..%2Fsecret.txt", "/escape.txt", "/assets/../../secret.txt", "/%2Fetc%2Fpasswd",
        "/index.html%00", "/..%5csecret.txt"}) {
    HttpConnection c(port_);
    // Raw bytes: a client library might normalise the path before sending it.
    c.send_raw(std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    auto r = c.read_response();
    EXPECT_EQ(r.result_int(), 404) << target;
    EXPECT_EQ(r.body().find("outside secret"), std::string::npos) << target;
    EXPECT_EQ(header(r, http::field::access_control_allow_origin), "<absent>") << target;
  }
  for (const char* target : {"//etc/passwd", "/etc/passwd"}) {
    HttpConnection c(port_);
    c.send_raw(std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    auto r = c.read_response();
    EXPECT_EQ(r.body(), "<!doctype html><title>QELO</title>") << target;  // inside the folder: the app
  }
}

// The route table and the web folder read one path: decoded, dot segments resolved and repeated
// slashes collapsed. Any spelling of an API path is that path (a route, or a 404 in JSON), never
// the start page; a target that names no path is nothing at all.
TEST_F(ServerHttp, EverySpellingOfAPathIsReadAsTheRouterReadsIt) {
  auto server = start_serving();
  const std::string start_page = "<!doctype html><title>QELO</title>";
  auto no_route = [](const char* path) { return std::string("No existe la ruta ") + path + " en este servidor."; };
  struct Case {
    http::verb method;
    const char* target;
    int status;
    std::string body;  // "": empty; otherwise the body, or the error sentence of a JSON reply
  };
  const Case cases[] = {
      {http::verb::get, "/%61pi/nope", 404, no_route("/api/nope")},
      {http::verb::get, "//api/nope", 404, no_route("/api/nope")},
      {http::verb::get, "/./api/nope", 404, no_route("/api/nope")},
      {http::verb::get, "/api/./nope", 404, no_route("/api/nope")},
      {http::verb::get, "/api//nope?x=1", 404, no_route("/api/nope")},
      {http::verb::get, "/clientes/../api/nope", 404, no_route("/api/nope")},
      {http::verb::get, "/%2e/%41PI/../%61pi/nope", 404, no_route("/api/nope")},
      {http::verb::head, "//api/nope", 404, ""},
      {http::verb::options, "/%61pi/nope", 404, no_route("/api/nope")},
      {http::verb::get, "/api/health/.", 404, no_route("/api/health/")},
      {http::verb::get, "/%61pi/health", 200, kHealth},
      {http::verb::get, "//api//health", 200, kHealth},
      {http::verb::get, "/./api/health", 200, kHealth},
      {http::verb::get, "/assets/../api/health", 200, kHealth},
      {http::verb::post, "/%61pi/execute", 401, ""},  // the keyed route, and its key
      {http::verb::get, "/%61pi/execute", 405, ""},
      {http::verb::get, "//assets//app.js", 200, "console.log('qelo')"},
      {http::verb::get, "/x/../%61ssets/./app.js", 200, "console.log('qelo')"},
      {http::verb::get, "/clientes//7", 200, start_page},
      // Names no path: an encoded separator, a ".." above the root, a malformed escape.
      {http::verb::get, "/%61pi%2fnope", 404, ""},
      {http::verb::get, "/api%2Fhealth", 404, ""},
      {http::verb::get, "/..%2f..%2fetc/passwd", 404, ""},
      {http::verb::get, "/api/..%2f..%2fetc/passwd", 404, ""},
      {http::verb::get, "/%2e%2e/%2e%2e/etc/passwd", 404, ""},
      {http::verb::get, "/api/../../secret.txt", 404, ""},
      {http::verb::get, "/api/%zz", 404, ""},
      {http::verb::get, "/%5capi%5cnope", 404, ""},
  };
  HttpConnection c(port_);
  for (const auto& k : cases) {
    const std::string what = std::string(http::to_string(k.method)) + " " + k.target;
    auto r = c.request(k.method, k.target, k.method == http::verb::post ? "{}" : "");
    EXPECT_EQ(r.result_int(), k.status) << what;
    EXPECT_EQ(r.body().find("outside secret"), std::string::npos) << what;
    if (k.body.empty()) {
      EXPECT_EQ(r.body(), "") << what;
    } else if (header(r, http::field::content_type) == "application/json" && k.status != 200) {
      EXPECT_EQ(error_of(r), k.body) << what;
    } else {
      EXPECT_EQ(r.body(), k.body) << what;
    }
  }
  // A folder named with its slashes doubled is sent to the path it names, never to "//assets/",
  // which a browser reads as another host.
  auto folder = c.request(http::verb::get, "//assets");
  EXPECT_EQ(folder.result_int(), 307);
  EXPECT_EQ(header(folder, http::field::location), "/assets/");
  auto named = c.request(http::verb::get, "/./%61ssets?v=1");
  EXPECT_EQ(header(named, http::field::location), "/assets/?v=1");
}

TEST_F(ServerHttp, ProductsComeWithSortedKeysAndRealsKeepTheirPoint) {
  run_sql(db_file(),
          "INSERT INTO impuesto(codigo_dian, nombre, tipo, tarifa) VALUES ('01', 'IVA prueba', 'iva', 7.5);"
          "INSERT INTO producto(codigo, nombre, tipo, precio_venta, costo, stock, iva_id) VALUES "
          "('P1', 'café', 'producto', 3, 1.25, 10, (SELECT id FROM impuesto WHERE tarifa = 7.5 AND nombre = "
          "'IVA prueba')),"
          "('P2', 'Zanahoria', 'producto', 2500, 1000, 0, NULL),"
          "('P3', 'arroz', 'servicio', 100, 0, 0, 9999);"
          "INSERT INTO producto(codigo, nombre, tipo, activo) VALUES ('P4', 'inactivo', 'producto', 0);");
  auto server = start_serving();
  auto r = http_get(port_, "/api/productos");
  EXPECT_EQ(r.result_int(), 200);
  EXPECT_EQ(header(r, http::field::content_type), "application/json");
  // Byte order: upper case before lower case, accented letters after z. A missing rate is 0.
  EXPECT_EQ(r.body(),
            "[{\"codigo\":\"P2\",\"costo\":1000.0,\"id\":2,\"iva_tarifa\":0,\"nombre\":\"Zanahoria\","
            "\"precio_venta\":2500.0,\"stock\":0.0,\"tipo\":\"producto\"},"
            "{\"codigo\":\"P3\",\"costo\":0.0,\"id\":3,\"iva_tarifa\":0,\"nombre\":\"arroz\","
            "\"precio_venta\":100.0,\"stock\":0.0,\"tipo\":\"servicio\"},"
            "{\"codigo\":\"P1\",\"costo\":1.25,\"id\":1,\"iva_tarifa\":7.5,\"nombre\":\"café\","
            "\"precio_venta\":3.0,\"stock\":10.0,\"tipo\":\"producto\"}]");
}

TEST_F(ServerHttp, ReadRoutesOverTheRealSchema) {
  auto server = start_serving();
  EXPECT_EQ(http_get(port_, "/api/empresa").body(), "null");
  EXPECT_EQ(http_get(port_, "/api/facturas").body(), "[]");

  run_sql(
      db_file(),
      "INSERT INTO empresa(nit, razon_social, regimen) VALUES ('900', 'Tienda', 'simple');"
      "INSERT INTO cliente(tipo_documento, numero_documento, nombre, email) VALUES ('CC', '1', 'Ana', NULL);"
      "INSERT INTO factura(numero, consecutivo, fecha, cliente_id, total) VALUES "
      "('F1', 1, '2026-01-01', 1, 1000), ('F2', 2, '2026-01-02', NULL, 50.5), ('F3', 3, '2026-01-02', 77, 1);"
      "INSERT INTO gasto(fecha, descripcion, total) VALUES ('2026-01-03', 'luz', 20);");
  auto empresa = http_get(port_, "/api/empresa").body();
  EXPECT_EQ(empresa.substr(0, 1), "{");
  EXPECT_NE(empresa.find("\"nit\":\"900\""), std::string::npos);
  EXPECT_EQ(
      http_get(port_, "/api/facturas").body(),
      "[{\"cliente\":null,\"cufe\":null,\"estado_dian\":\"borrador\",\"fecha\":\"2026-01-02\",\"id\":3,"
      "\"numero\":\"F3\",\"total\":1.0},"
      "{\"cliente\":null,\"cufe\":null,\"estado_dian\":\"borrador\",\"fecha\":\"2026-01-02\",\"id\":2,"
      "\"numero\":\"F2\",\"total\":50.5},"
      "{\"cliente\":\"Ana\",\"cufe\":null,\"estado_dian\":\"borrador\",\"fecha\":\"2026-01-01\",\"id\":1,"
      "\"numero\":\"F1\",\"total\":1000.0}]");
  EXPECT_EQ(http_get(port_, "/api/clientes").body(),
            "[{\"email\":null,\"id\":1,\"nombre\":\"Ana\",\"numero_documento\":\"1\",\"telefono\":null,"
            "\"tipo_documento\":\"CC\"}]");
  EXPECT_EQ(
      http_get(port_, "/api/gastos").body(),
      "[{\"categoria\":null,\"descripcion\":\"luz\",\"estado_dian\":\"no_aplica\",\"fecha\":\"2026-01-03\","
      "\"id\":1,\"iva_valor\":0.0,\"retencion\":0.0,\"subtotal\":0.0,\"tipo_documento\":\"gasto\","
      "\"total\":20.0}]");
}

// The server never creates or changes tables: on a file the desktop window has not prepared it
// says so in Spanish and stops before taking a connection, instead of answering "no such table".
TEST_F(ServerHttp, ADatabaseWithoutTheTablesStopsTheServerWithASpanishSentence) {
  const std::string advice =
      ": abrí QELO App de escritorio una vez con este mismo usuario (prepara la base de datos) y volvé a iniciar "
      "el servidor";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string error;
  };
  const Case cases[] = {
      {"an empty file", [&] { write_file(db_file(), ""); },
       "La base de datos " + db_file().string() +
           " no tiene las tablas de QELO App (falta configuracion, empresa, impuesto, cliente, producto, factura, "
           "gasto)" + advice + ". El servidor no crea ni cambia tablas."},
      {"a database of something else", [&] { run_sql(db_file(), "CREATE TABLE empresa(id INTEGER); CREATE TABLE otra(x);"); },
       "La base de datos " + db_file().string() +
           " no tiene las tablas de QELO App (falta configuracion, impuesto, cliente, producto, factura, gasto)" +
           advice + ". El servidor no crea ni cambia tablas."},
      {"no file at all", [] {}, "No hay base de datos en " + db_file().string() + advice + "."},
      {"a file that is no database", [&] { write_file(db_file(), std::string(4096, 'x')); },
       "No se pudo leer la base de datos " + db_file().string() +
           " (¿es un archivo de QELO App?). Detalle: file is not a database"},
  };
  for (const auto& c : cases) {
    fs::remove_all(data() / "app.qelo");
    fs::create_directories(data() / "app.qelo");
    c.prepare();
    const bool existed = fs::exists(db_file());
    auto server = start();
    EXPECT_EQ(server->wait_exit(), 1) << c.what;
    EXPECT_EQ(server->final_err(), "Error servidor: " + c.error + "\n") << c.what;
    const std::string out = server->final_out();
    EXPECT_NE(out.find("DB path: " + db_file().string()), std::string::npos) << c.what;
    EXPECT_EQ(out.find("╰"), std::string::npos) << c.what;  // stopped before the box and the port
    EXPECT_EQ(fs::exists(db_file()), existed) << c.what;   // nothing created
  }
}

TEST_F(ServerHttp, WithoutWebFilesUnmatchedPathsAre404) {
  // A copy of the program far from any dist/ folder.
  const fs::path bin = dir_.path() / "a" / "b" / "c";
  fs::create_directories(bin);
  fs::copy_file(QELO_BINARY, bin / "qelo");
  auto server = start_serving({{"QELO_FRONTEND_DIST", std::nullopt}}, bin / "qelo");
  EXPECT_NE(server->out().find(" WARN qelo::server: No se encontró el bundle del frontend (dist/). La app "
                               "web no estará disponible.\n"),
            std::string::npos);
  for (auto method : {http::verb::get, http::verb::post}) {
    auto r = http_request(port_, method, "/clientes");
    EXPECT_EQ(r.result_int(), 404);
    EXPECT_EQ(r.body(), "");
    EXPECT_EQ(header(r, http::field::access_control_allow_origin), "<absent>");
    auto api = http_request(port_, method, "/api/nope");
    EXPECT_EQ(api.result_int(), 404);
    EXPECT_EQ(error_of(api), "No existe la ruta /api/nope en este servidor.");
    EXPECT_EQ(header(api, http::field::access_control_allow_origin), "<absent>");
  }
}

// A request the server cannot read is answered (why, and with the status made for it) before its
// connection closes; the client is not left with a connection closed for no reason it can see.
TEST_F(ServerHttp, UnreadableRequestsAreAnsweredThenClosed) {
  auto server = start_serving();
  const std::string host = "Host: 127.0.0.1\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string sentence;
  };
  const std::string malformed = "La petición HTTP está mal formada y el servidor no pudo leerla.";
  const Case cases[] = {
      {"a 100 KB header", "GET /api/health HTTP/1.1\r\n" + host + "X-Relleno: " + std::string(100 * 1024, 'a') + "\r\n\r\n",
       431, "Los encabezados de la petición pasan de 64 KB, lo más que acepta el servidor."},
      {"a length that is no number", "POST /api/query HTTP/1.1\r\n" + host + "Content-Length: abc\r\n\r\n", 400,
       malformed},
      {"a length and chunks", "POST /api/query HTTP/1.1\r\n" + host +
                                  "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhola!\r\n0\r\n\r\n",
       400, malformed},
      {"chunks and a length", "POST /api/query HTTP/1.1\r\n" + host +
                                  "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nhola!\r\n0\r\n\r\n",
       400, malformed},
      {"two lengths that differ", "POST /api/query HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       400, malformed},
      {"a request line without version", "GET /api/health\r\n" + host + "\r\n", 400, malformed},
      {"a header without a colon", "GET /api/health HTTP/1.1\r\n" + host + "Sin dos puntos\r\n\r\n", 400, malformed},
      {"HTTP/2.0", "GET /api/health HTTP/2.0\r\n" + host + "\r\n", 400,
       "La petición no es HTTP/1.1 ni HTTP/1.0, las versiones que atiende el servidor."},
      {"HTTP/0.9", "GET /api/health HTTP/0.9\r\n" + host + "\r\n", 400,
       "La petición no es HTTP/1.1 ni HTTP/1.0, las versiones que atiende el servidor."},
  };
  for (const auto& c : cases) {
    HttpConnection conn(port_);
    boost::system::error_code sent;
    asio::write(conn.socket(), asio::buffer(c.request), sent);  // the server may stop reading first
    auto r = conn.read_response();
    EXPECT_EQ(r.result_int(), c.status) << c.what;
    EXPECT_EQ(error_of(r), c.sentence) << c.what;
    EXPECT_EQ(header(r, http::field::connection), "close") << c.what;
    EXPECT_TRUE(conn.closed_by_peer()) << c.what;
  }
  EXPECT_EQ(http_get(port_, "/api/health").body(), kHealth);
}

// A keyed INSERT as one whole request, with its body's length.
std::string keyed_insert(const std::string& numero, const std::string& nombre) {
  const std::string body = R"j({"sql":"INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', ?, ?)",)j"
                           R"("args":[")" + numero + R"(",")" + nombre + R"("]})";
  return "POST /api/execute HTTP/1.1\r\nHost: 127.0.0.1\r\nx-api-key: clave-de-prueba\r\n"
         "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A body framed by anything but Content-Length or a Transfer-Encoding of chunked alone is not read
// as the parser would guess it (as empty, for one): the request is refused and its connection
// closed, so a request written in its body never runs, on any route.
TEST_F(ServerHttp, ARequestHiddenInABodyNeverRuns) {
  auto server = start_serving();
  struct Case {
    const char* what;
    std::string fields;  // the framing header lines, each ending in CR LF
    const char* version = "HTTP/1.1";
  };
  const std::string host = "Host: 127.0.0.1\r\n";
  const std::string smuggled = keyed_insert("colado", "colado");
  const Case cases[] = {
      {"an unknown coding", "Transfer-Encoding: xchunked\r\n"},
      {"identity", "Transfer-Encoding: identity\r\n"},
      {"gzip", "Transfer-Encoding: gzip\r\n"},
      {"deflate", "Transfer-Encoding: deflate\r\n"},
      {"upper case, unknown", "TRANSFER-ENCODING: XCHUNKED\r\n"},
      {"chunked not last", "Transfer-Encoding: chunked, identity\r\n"},
      {"chunked after another coding", "Transfer-Encoding: identity, chunked\r\n"},
      {"gzip then chunked", "Transfer-Encoding: gzip, chunked\r\n"},
      {"chunked twice in a list", "Transfer-Encoding: chunked, chunked\r\n"},
      {"an empty element after", "Transfer-Encoding: chunked,\r\n"},
      {"an empty element before", "Transfer-Encoding: , chunked\r\n"},
      {"a parameter", "Transfer-Encoding: chunked;x=1\r\n"},
      {"quoted", "Transfer-Encoding: \"chunked\"\r\n"},
      {"blank", "Transfer-Encoding: \r\n"},
      {"blanks only", "Transfer-Encoding:  \t \r\n"},
      {"two lines, chunked last", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"},
      {"two lines, chunked first", "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n"},
      {"two lines, no chunked", "Transfer-Encoding: identity\r\ntransfer-encoding: identity\r\n"},
      {"a coding and a length", "Transfer-Encoding: identity\r\nContent-Length: " + std::to_string(smuggled.size()) +
                                    "\r\n"},
      {"chunked in HTTP/1.0", "Transfer-Encoding: chunked\r\n", "HTTP/1.0"},
      {"identity in HTTP/1.0", "Transfer-Encoding: identity\r\n", "HTTP/1.0"},
  };
  const std::vector<std::string> requests = {"GET /api/health", "GET /assets/app.js", "GET /clientes/7",
                                             "POST /api/query"};
  for (const auto& c : cases) {
    for (const auto& request : requests) {
      const std::string what = std::string(c.what) + ", " + request;
      std::string head = request + " " + c.version + "\r\n" + host + c.fields;
      if (request.starts_with("POST")) head += "x-api-key: clave-de-prueba\r\nContent-Type: application/json\r\n";
      HttpConnection conn(port_);
      boost::system::error_code sent;
      asio::write(conn.socket(), asio::buffer(head + "\r\n" + smuggled), sent);
      auto r = conn.read_response();
      EXPECT_EQ(r.result_int(), 400) << what;
      EXPECT_EQ(error_of(r).rfind("<no es", 0), std::string::npos) << what;
      if (std::string(c.version) == "HTTP/1.1") {
        EXPECT_EQ(header(r, http::field::connection), "close") << what;
      }
      EXPECT_TRUE(conn.closed_by_peer()) << what;
    }
  }

  // The hidden request is a sound one: sent as itself, it writes its row.
  HttpConnection direct(port_);
  direct.send_raw(keyed_insert("directo", "directo"));
  EXPECT_EQ(direct.read_response().body(), R"({"rows_affected":1,"last_insert_id":1})");
  // Chunked alone, in any case and with blanks around it, is read as chunks; the connection stays.
  auto hex = [](std::size_t n) {
    std::ostringstream out;
    out << std::hex << n;
    return out.str();
  };
  int numero = 0;
  for (const char* chunked : {"chunked", "Chunked", " CHUNKED\t"}) {
    const std::string body = R"({"sql":"INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES )"
                             R"j(('CC', ?, 'troceado')","args":[")j" + std::to_string(++numero) + R"("]})";
    HttpConnection conn(port_);
    conn.send_raw("POST /api/execute HTTP/1.1\r\n" + host +
                  "x-api-key: clave-de-prueba\r\nContent-Type: application/json\r\nTransfer-Encoding: " + chunked +
                  "\r\n\r\na\r\n" + body.substr(0, 10) + "\r\n" + hex(body.size() - 10) + "\r\n" +
                  body.substr(10) + "\r\n0\r\n\r\n");
    auto r = conn.read_response();
    EXPECT_EQ(r.result_int(), 200) << chunked << ": " << r.body();
    EXPECT_EQ(conn.request(http::verb::get, "/api/health").body(), kHealth) << chunked;
  }
  auto names = http_request(port_, http::verb::post, "/api/query",
                            R"(["SELECT nombre, count(*) AS n FROM cliente GROUP BY nombre ORDER BY nombre"])",
                            {{"x-api-key", "clave-de-prueba"}, {"Content-Type", "application/json"}});
  EXPECT_EQ(names.body(), R"([{"n":1,"nombre":"directo"},{"n":3,"nombre":"troceado"}])");
}

// Fields after a chunked body's last chunk are no part of the request's header: they never give a
// key or a Host, never stand beside the header's own, and never say how the body is read or what
// it is. Each request is answered as it would be without them, and nothing is written where that
// answer is a refusal.
TEST_F(ServerHttp, FieldsAfterTheLastChunkAreNotHeaders) {
  auto server = start_serving();
  struct Case {
    const char* what;
    const char* route;
    std::string fields;   // the header's lines besides the request line and the chunked framing
    std::string trailer;  // lines after the last chunk
    int status;
  };
  const std::string host = "Host: 127.0.0.1\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  const std::string key = "x-api-key: clave-de-prueba\r\n";
  const Case cases[] = {
      {"the key only after the body, execute", "/api/execute", host + json, key, 401},
      {"the key only after the body, query", "/api/query", host + json, key, 401},
      {"a wrong key, the right one after the body", "/api/execute", host + json + "x-api-key: mala\r\n", key, 401},
      {"the right key, a wrong one after the body", "/api/execute", host + json + key, "x-api-key: mala\r\n", 200},
      {"the Host only after the body", "/api/execute", json + key, host, 403},
      {"another site's Host after the body", "/api/execute", host + json + key, "Host: otro.example\r\n", 200},
      {"another site's Host, ours after the body", "/api/execute", "Host: otro.example\r\n" + json + key, host, 403},
      {"the content type only after the body", "/api/execute", host + key, json, 415},
      {"a length after the body", "/api/execute", host + json + key, "Content-Length: 5\r\n", 400},
      {"a transfer coding after the body", "/api/execute", host + json + key, "Transfer-Encoding: chunked\r\n", 400},
  };
  auto hex = [](std::size_t n) {
    std::ostringstream out;
    out << std::hex << n;
    return out.str();
  };
  std::string written;  // the numbers of the rows the cases answered 200 wrote, in order
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string numero = "t" + std::to_string(i);
    const std::string body =
        std::string(c.route) == "/api/query"
            ? R"({"sql":"SELECT 1 AS a"})"
            : R"j({"sql":"INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', ?, 'tras')",)j"
              R"("args":[")" + numero + R"("]})";
    HttpConnection conn(port_);
    boost::system::error_code sent;  // a refusal may come before the server reads the rest
    asio::write(conn.socket(),
                asio::buffer("POST " + std::string(c.route) + " HTTP/1.1\r\n" + c.fields +
                             "Transfer-Encoding: chunked\r\n\r\n" + hex(body.size()) + "\r\n" + body + "\r\n0\r\n" +
                             c.trailer + "\r\n"),
                sent);
    auto r = conn.read_response();
    EXPECT_EQ(r.result_int(), c.status) << c.what << ": " << r.body();
    if (c.status == 200 && std::string(c.route) == "/api/execute") written += numero + ",";
  }
  auto rows = http_request(port_, http::verb::post, "/api/query",
                           "[\"SELECT group_concat(n, '') AS n FROM (SELECT numero_documento || ',' AS n FROM cliente "
                           "WHERE nombre = 'tras' ORDER BY id)\"]",
                           {{"x-api-key", "clave-de-prueba"}, {"Content-Type", "application/json"}});
  EXPECT_EQ(rows.body(), R"([{"n":")" + written + R"("}])");
  EXPECT_EQ(written, "t3,t5,");
}

// The fields after a chunked body's last chunk have the room the header has: past it, the request is
// answered as a header past it is (431, then the connection closes), is refused before anything of
// it runs, and is no internal fault of the server. Within it, the request runs as ever.
TEST_F(ServerHttp, FieldsAfterTheLastChunkPastTheHeaderLimitAreRefusedAsAHeaderIs) {
  auto server = start_serving();
  struct Case {
    const char* what;
    std::string trailer;  // lines after the last chunk
    int status;
    std::size_t blanks = 0;  // after the JSON, in its one chunk: a chunk larger than any header
  };
  auto fields = [](std::size_t count, std::size_t size) {
    std::string lines;
    for (std::size_t i = 0; i < count; ++i)
      lines += "X-Relleno-" + std::to_string(i) + ": " + std::string(size, 'a') + "\r\n";
    return lines;
  };
  const Case cases[] = {
      {"one field of 70 KB", fields(1, 70 * 1024), 431},
      {"one field of 100 KB", fields(1, 100 * 1024), 431},
      {"one field of 200 KB", fields(1, 200 * 1024), 431},
      {"a hundred fields of 1 KB", fields(100, 1024), 431},
      {"one field of 1 KB", fields(1, 1024), 200},
      {"sixty fields of 1000 bytes", fields(60, 1000), 200},
      {"one field of 1 KB after a chunk of 300 KB", fields(1, 1024), 200, 300 * 1024},
  };
  auto hex = [](std::size_t n) {
    std::ostringstream out;
    out << std::hex << n;
    return out.str();
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string numero = "r" + std::to_string(i);
    const std::string body =
        R"j({"sql":"INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', ?, 'remolque')",)j"
        R"("args":[")" +
        numero + R"("]})" + std::string(c.blanks, ' ');
    HttpConnection conn(port_);
    boost::system::error_code sent;  // the server may stop reading before the rest is sent
    asio::write(conn.socket(),
                asio::buffer("POST /api/execute HTTP/1.1\r\nHost: 127.0.0.1\r\nx-api-key: clave-de-prueba\r\n"
                             "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
                             hex(body.size()) + "\r\n" + body + "\r\n0\r\n" + c.trailer + "\r\n"),
                sent);
    http::response_parser<http::string_body> reply;
    boost::system::error_code read;
    http::read(conn.socket(), conn.buffer(), reply, read);
    EXPECT_FALSE(read) << c.what << ": " << read.message();
    if (read) continue;
    const Response r = reply.release();
    EXPECT_EQ(r.result_int(), c.status) << c.what << ": " << r.body();
    if (c.status == 200) {
      EXPECT_EQ(conn.request(http::verb::get, "/api/health").body(), kHealth) << c.what;
      continue;
    }
    EXPECT_EQ(error_of(r), "Los encabezados de la petición pasan de 64 KB, lo más que acepta el servidor.")
        << c.what;
    EXPECT_EQ(header(r, http::field::connection), "close") << c.what;
    EXPECT_TRUE(conn.closed_by_peer()) << c.what;
  }
  auto rows = http_request(
      port_, http::verb::post, "/api/query",
      "[\"SELECT group_concat(n, '') AS n FROM (SELECT numero_documento || ',' AS n FROM cliente "
      "WHERE nombre = 'remolque' ORDER BY id)\"]",
      {{"x-api-key", "clave-de-prueba"}, {"Content-Type", "application/json"}});
  EXPECT_EQ(rows.body(), R"([{"n":"r4,r5,r6,"}])");  // the rows of the cases within the room alone
  server->signal(SIGINT);
  EXPECT_EQ(server->wait_exit(), 0);
  const std::string log = server->final_out() + server->final_err();
  EXPECT_EQ(log.find("fallo interno"), std::string::npos) << log;
}

TEST_F(ServerHttp, HttpTwoPrefaceIsClosedWithoutAnswer) {
  auto server = start_serving();
  HttpConnection c(port_);
  c.send_raw("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
  EXPECT_TRUE(c.closed_by_peer());
  EXPECT_EQ(http_get(port_, "/api/health").body(), kHealth);
}

// Requests sent one after another in a single write, more of them than one turn of a network thread
// answers: every one is answered, in order, whatever route it takes (a body, the database, a file,
// a header that comes in two pieces).
TEST_F(ServerHttp, RequestsSentTogetherAreAnsweredInOrder) {
  run_sql(db_file(), "INSERT INTO cliente (tipo_documento, numero_documento, nombre) VALUES ('CC', '1', 'Ana')");
  auto server = start_serving();
  HttpConnection c(port_);
  const std::string query = R"({"sql":"SELECT nombre FROM cliente"})";
  const std::string post = "POST /api/query HTTP/1.1\r\nHost: 127.0.0.1\r\nx-api-key: clave-de-prueba\r\n"
                           "Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(query.size()) + "\r\n\r\n" + query;
  const std::vector<std::pair<std::string, std::string>> kinds{
      {"GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kHealth},
      {post, R"([{"nombre":"Ana"}])"},
      {"GET /api/clientes HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "Ana"},
      {"GET /assets/app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "console.log('qelo')"},
  };
  std::string all;
  std::vector<std::string> expected;
  for (int i = 0; i < 30; ++i) {
    all += kinds[i % kinds.size()].first;
    expected.push_back(kinds[i % kinds.size()].second);
  }
  // The last request's header comes in two pieces.
  const std::string last = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  c.send_raw(all + last.substr(0, 20));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto r = c.read_response();
    EXPECT_EQ(r.result_int(), 200) << i;
    EXPECT_NE(r.body().find(expected[i]), std::string::npos) << i << ": " << r.body();
  }
  c.send_raw(last.substr(20));
  EXPECT_EQ(c.read_response().body(), kHealth);
}

// Many clients at once, each sending its requests together on its own connection, over every way a
// reply is made (at once, from the database with a value of that client's own, a kept reply large
// enough to go out in pieces, a file): every client gets its own replies, each whole, in the order
// it asked, while one more client asks for the large reply and never reads it.
TEST_F(ServerHttp, ManyClientsSendingTogetherGetTheirOwnRepliesInOrder) {
  run_sql(db_file(),
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
          "INSERT INTO producto (codigo, nombre, tipo, precio_venta, costo, stock) "
          "SELECT 'P' || i, 'Producto ' || i, 'producto', 1000 + i, 600, i % 37 FROM n");
  auto server = start_serving();
  const std::string products = http_get(port_, "/api/productos").body();
  ASSERT_GT(products.size(), 256u * 1024);  // more than the socket takes at once

  HttpConnection stalled(port_);
  std::string unread;
  for (int i = 0; i < 20; ++i) unread += "GET /api/productos HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  stalled.send_raw(unread);

  auto query = [](int value) {
    const std::string body = R"({"sql":"SELECT ? AS n","args":[)" + std::to_string(value) + "]}";
    return "POST /api/query HTTP/1.1\r\nHost: 127.0.0.1\r\nx-api-key: clave-de-prueba\r\n"
           "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  constexpr int kClients = 24;
  constexpr int kRounds = 3;
  constexpr int kEach = 24;
  std::vector<std::string> failures(kClients);
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      try {
        HttpConnection c(port_);
        for (int round = 0; round < kRounds; ++round) {
          std::string all;
          std::vector<std::string> expected;
          for (int i = 0; i < kEach; ++i) {
            const int value = (client * kRounds + round) * kEach + i;
            switch (i % 4) {
              case 0:
                all += query(value);
                expected.push_back("[{\"n\":" + std::to_string(value) + "}]");
                break;
              case 1:
                all += "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                expected.emplace_back(kHealth);
                break;
              case 2:
                all += "GET /api/productos HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                expected.push_back(products);
                break;
              default:
                all += "GET /assets/app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                expected.emplace_back("console.log('qelo')");
            }
          }
          c.send_raw(all);
          for (std::size_t i = 0; i < expected.size(); ++i) {
            auto r = c.read_response();
            if (r.result_int() != 200 || r.body() != expected[i]) {
              failures[client] = "round " + std::to_string(round) + ", reply " + std::to_string(i) + ": " +
                                 std::to_string(r.result_int()) + " " + r.body().substr(0, 80);
              return;
            }
          }
        }
      } catch (const std::exception& e) {
        failures[client] = e.what();
      }
    });
  }
  for (auto& t : clients) t.join();
  for (int client = 0; client < kClients; ++client) EXPECT_EQ(failures[client], "") << "client " << client;
}

// Shutdown while many clients have requests under way, sent together: each client gets whole
// replies to its first requests, in order, and then its connection closes; none gets a reply cut
// short or another's; the server ends cleanly.
TEST_F(ServerHttp, ShutdownWithRequestsUnderWayAnswersWholeRepliesInOrderThenCloses) {
  auto server = start_serving();
  constexpr int kClients = 16;
  constexpr int kEach = 40;
  std::vector<std::unique_ptr<HttpConnection>> connections;
  std::vector<std::vector<std::string>> expected(kClients);
  for (int client = 0; client < kClients; ++client) {
    connections.push_back(std::make_unique<HttpConnection>(port_));
    std::string all;
    for (int i = 0; i < kEach; ++i) {
      const std::string body = R"({"sql":"SELECT ? AS n","args":[)" + std::to_string(client * kEach + i) + "]}";
      all += "POST /api/query HTTP/1.1\r\nHost: 127.0.0.1\r\nx-api-key: clave-de-prueba\r\n"
             "Content-Type: application/json\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body;
      expected[client].push_back("[{\"n\":" + std::to_string(client * kEach + i) + "}]");
    }
    connections.back()->send_raw(all);
  }
  // Every client has had its first reply: the server is at work on all of them.
  for (int client = 0; client < kClients; ++client) {
    EXPECT_EQ(connections[client]->read_response().body(), expected[client][0]) << "client " << client;
  }
  server->signal(SIGTERM);
  for (int client = 0; client < kClients; ++client) {
    auto& c = *connections[client];
    std::size_t answered = 1;
    for (;;) {
      http::response_parser<http::string_body> parser;
      beast::error_code ec;
      http::read(c.socket(), c.buffer(), parser, ec);
      if (ec == http::error::end_of_stream || ec == asio::error::connection_reset) break;
      ASSERT_FALSE(ec) << "client " << client << ", reply " << answered << ": " << ec.message();
      ASSERT_LT(answered, expected[client].size());
      EXPECT_EQ(parser.get().body(), expected[client][answered]) << "client " << client;
      ++answered;
    }
  }
  EXPECT_EQ(server->wait_exit(), 0);
}

TEST_F(ServerHttp, HttpOneZeroKeepAliveWhenAsked) {
  auto server = start_serving();
  HttpConnection c(port_);
  c.send_raw("GET /api/health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  auto first = c.read_response();
  EXPECT_EQ(first.version(), 10u);
  EXPECT_EQ(first.body(), kHealth);
  c.send_raw("GET /api/health HTTP/1.0\r\n\r\n");
  EXPECT_EQ(c.read_response().body(), kHealth);
  EXPECT_TRUE(c.closed_by_peer());
}

TEST_F(ServerHttp, ASecondServerOnTheSamePortSaysTheSystemsTextInSpanish) {
  auto first = start_serving();
  auto second = std::make_unique<ServerProcess>(ServerProcess::Options{
      {"--serve", "--port", std::to_string(port_)},
      {{"APPDATA", data().string()}, {"QELO_SERVER_TOKEN", "x"}, {"QELO_SERVE", std::nullopt}},
      dir_.path()});
  EXPECT_EQ(second->wait_exit(), 1);
  EXPECT_EQ(second->final_err(), "Error servidor: El puerto " + std::to_string(port_) +
                                     " ya está en uso: otro programa (quizás otro servidor de QELO App) lo tiene "
                                     "abierto. Cerralo o elegí otro puerto con --port. Detalle: Address already in "
                                     "use\n");
  // The box tells where to connect: a server that never listened prints none.
  EXPECT_EQ(second->final_out().find("╰"), std::string::npos) << second->final_out();
  EXPECT_EQ(second->final_out().find("http://"), std::string::npos) << second->final_out();
  EXPECT_EQ(http_get(port_, "/api/health").body(), kHealth);    // the first one still serves
}

// `make serve PORT=N` starts the server on that port, and on the default one without it. Only
// what make would run is looked at (-n): nothing is built, and the build folder is a scratch one.
TEST_F(ServerHttp, MakeServeTakesAPort) {
  auto last_command = [&](const std::string& port) {
    const std::string command = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -n -C '" +
                                std::string(QELO_SOURCE_DIR) + "' serve BUILD='" + (dir_.path() / "build").string() +
                                "' PORT='" + port + "' 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe == nullptr) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out.substr(out.rfind('\n') + 1);
  };
  const std::string serve = "/qelo --serve";
  const std::string given = last_command("9123");
  EXPECT_TRUE(given.ends_with(serve + " --port '9123'")) << given;
  const std::string plain = last_command("");
  EXPECT_TRUE(plain.ends_with(serve)) << plain;
}

TEST_F(ServerHttp, AMissingDataFolderStopsTheServerAndCreatesNothing) {
  fs::remove_all(data() / "app.qelo");
  auto server = start();
  EXPECT_EQ(server->wait_exit(), 1);
  EXPECT_EQ(server->final_err(), "Error servidor: No hay base de datos en " + db_file().string() +
                                     ": abrí QELO App de escritorio una vez con este mismo usuario (prepara la base "
                                     "de datos) y volvé a iniciar el servidor.\n");
  EXPECT_NE(server->final_out().find("DB path: " + db_file().string()), std::string::npos);
  EXPECT_FALSE(fs::exists(data() / "app.qelo"));  // no folder is created
}

TEST_F(ServerHttp, StandardOutputWithoutAReaderDoesNotStopTheServer) {
  ServerProcess server(ServerProcess::Options{{"--serve", "--port", "0"},
                                              {{"APPDATA", data().string()}, {"QELO_SERVER_TOKEN", "x"}},
                                              dir_.path(),
                                              QELO_BINARY,
                                              true});
  // Its box goes nowhere: the port it was given is read where the desktop window reads it.
  std::optional<std::uint16_t> port;
  ASSERT_TRUE(server.wait_until([&] { return (port = server::running_server_port(db_file())).has_value(); })) << server.err();
  port_ = *port;
  ASSERT_TRUE(server.wait_until_serving(port_)) << server.err();
  EXPECT_EQ(http_get(port_, "/api/health").body(), kHealth);
  server.signal(SIGINT);
  EXPECT_EQ(server.wait_exit(), 0);
}

TEST_F(ServerHttp, InterruptDuringASlowDownloadFinishesItThenExitsZero) {
  const std::size_t size = 32u * 1024 * 1024;
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  std::string big;
  big.reserve(size);
  while (big.size() + alphabet.size() <= size) big += alphabet;
  big.append(alphabet, 0, size - big.size());
  write_file(dist() / "big.bin", big);
  auto server = start_serving();

  HttpConnection downloading(port_);
  HttpConnection idle(port_);
  EXPECT_EQ(idle.request(http::verb::get, "/api/health").body(), kHealth);

  downloading.send_raw("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  http::response_parser<http::string_body> parser;
  parser.body_limit(size + 1);
  // Read the header and a first piece, then stop reading: the server is now blocked mid-body.
  http::read_header(downloading.socket(), downloading.buffer(), parser);
  ASSERT_EQ(parser.get().result_int(), 200);
  ASSERT_EQ(parser.content_length().value_or(0), size);

  server->signal(SIGINT);
  ASSERT_TRUE(server->wait_for_stdout("Apagando servidor…"));
  EXPECT_TRUE(idle.closed_by_peer());  // idle keep-alive connections close at once

  http::read(downloading.socket(), downloading.buffer(), parser);
  EXPECT_EQ(parser.get().body().size(), size);
  EXPECT_TRUE(parser.get().body() == big);
  EXPECT_TRUE(downloading.closed_by_peer());
  EXPECT_EQ(server->wait_exit(), 0);
  EXPECT_FALSE(can_connect(port_));
}

}  // namespace
}  // namespace qelo::test
