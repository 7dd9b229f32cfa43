// The public menu's routes for guests' phones, against the real server process and a shop file
// with the desktop app's schema: what the menu shows, an order written as the shop prices it,
// forged and refused orders that write nothing, table service off, and the download page.
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "json/json.h"
#include "server_support.h"

namespace qelo::test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Two companies share the file and company 1 is the active one, so product 6 belongs to the other.
// Each product stands for one case: 1 is taxed at 19% and has a required option group, 2 is
// untaxed with an optional group, 3 is inactive, 4 is an ingredient at price 0, and 5 tracks its
// stock and has none left. Products 1 and 2 also have stock 0 but do not track it, so they stay on
// sale. The tests below count on these ids, names and prices.
constexpr const char* kShop = R"(
  INSERT INTO empresa (id, nit, dv, razon_social, nombre_comercial, regimen, tipo_negocio, subtipo_negocio, modulos)
  VALUES (1, '900123456', '7', 'Sabores SAS', 'La Brasa', 'comun', 'restaurante', 'restaurante', NULL),
         (2, '800111222', '1', 'Otra SAS', NULL, 'comun', 'restaurante', 'restaurante', NULL);
  INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('empresa_activa_id', '1'), ('carta_color', '#10b981');
  INSERT INTO mesa (id, empresa_id, nombre) VALUES (1, 1, 'Mesa 1'), (2, 1, 'Mesa 2');
  INSERT INTO producto (id, empresa_id, nombre, tipo, precio_venta, costo, iva_id, inventariable, stock, categoria_menu, activo)
  VALUES (1, 1, 'Hamburguesa', 'producto', 20000, 7000, 1, 0, 0, 'Platos', 1),
         (2, 1, 'Jugo', 'producto', 5000, 1000, 3, 0, 0, 'Bebidas', 1),
         (3, 1, 'Viejo', 'producto', 9000, 0, 1, 0, 0, 'Platos', 0),
         (4, 1, 'Carne de res', 'producto', 0, 18000, 3, 1, 40, 'Carnes', 1),
         (5, 1, 'Arepa', 'producto', 3000, 0, 3, 1, 0, 'Platos', 1),
         (6, 2, 'Ajeno', 'producto', 1000, 0, 3, 0, 0, 'Platos', 1);
  INSERT INTO modificador_grupo (id, empresa_id, nombre, min_seleccion, max_seleccion)
  VALUES (1, 1, 'Término', 1, 1), (2, 1, 'Hielo', 0, 1);
  INSERT INTO modificador (id, grupo_id, nombre, precio_extra) VALUES (1, 1, 'Medio', 0), (2, 1, 'Bien asado', 1500), (3, 2, 'Con hielo', 0);
  INSERT INTO producto_modificador_grupo (producto_id, grupo_id) VALUES (1, 1), (2, 2);
)";

// Gives each test its own temporary directory, shop file, web folder and server process, so orders
// written by one test cannot change the counts in another. Tests reach the shop in two ways: over
// HTTP through the order helpers, and straight in the database file through run_sql and scalar,
// while the server is running.
class GuestRoutes : public ::testing::Test {
 protected:
  // The database and the web files are in place before the server process starts. A failed
  // assertion here is fatal, so googletest skips the test body instead of sending requests to port
  // 0.
  void SetUp() override {
    make_migrated_db(db_file());
    run_sql(db_file(), kShop);
    write_file(web_ / "index.html", "<!doctype html><title>QELO App</title>");
    // The page carries two installer cards, each between marker comments that name its file. Only
    // app.msi is written next to it, so one card has its file and the other does not, which is
    // what the download page test compares.
    write_file(web_ / "download" / "index.html",
               "<div class=\"cards\">\n"
               "<!--instalador app.msi--><a class=\"card\" href=\"/download/app.msi\" download>"
               "<span class=\"card-title\">MSI</span><span class=\"action\">Descargar →</span></a><!--/instalador-->\n"
               "<!--instalador app-setup.exe--><a class=\"card\" href=\"/download/app-setup.exe\" download>"
               "<span class=\"card-title\">EXE</span><span class=\"action\">Descargar →</span></a><!--/instalador-->\n"
               "</div>");
    write_file(web_ / "download" / "app.msi", "MSI");
    // APPDATA points at the same data directory that db_file() builds its path from, so the server
    // and the tests work on one file. The token is the x-api-key value that the keyed requests
    // send.
    server_ = std::make_unique<ServerProcess>(ServerProcess::Options{
        {"--serve", "--port", "0"},
        {{"APPDATA", (dir_.path() / "data").string()},
         {"QELO_SERVER_TOKEN", "clave"},
         {"QELO_FRONTEND_DIST", web_.string()},
         {"QELO_LOG", std::nullopt}},
        dir_.path()});
    // The server was started with port 0, so the number it really listens on has to be read back
    // from the process before any request can be made.
    const auto port = server_->serving_port();
    ASSERT_TRUE(port) << server_->out() << server_->err();
    port_ = *port;
  }

  // Has to agree with the APPDATA value given to the server in SetUp: the file lies in app.qelo
  // below that directory.
  fs::path db_file() const { return dir_.path() / "data" / "app.qelo" / "qelo.db"; }

  // Orders carry no x-api-key, as a guest's phone has none. The content type is a parameter so
  // that a test can send one the route refuses.
  Response order(const std::string& body, const std::string& content_type = "application/json") {
    return http_request(port_, http::verb::post, "/api/carta/pedido", body, Headers{{"Content-Type", content_type}});
  }

  // An order from another guest's phone: a loopback address of its own (127.0.0.n).
  Response order_from(int phone, const std::string& body) {
    HttpConnection c(port_, "127.0.0." + std::to_string(phone));
    return c.request(http::verb::post, "/api/carta/pedido", body, Headers{{"Content-Type", "application/json"}});
  }

  // One value of the shop's file, read as the desktop app would.
  std::string scalar(const std::string& sql) {
    // Opened read-only on a connection of its own for each call, so a check cannot alter the file
    // and sees what the server has committed by then.
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    // Three outcomes stay distinct: this text when the query gives no row, the word NULL when the
    // value is SQL NULL, and otherwise the value as text. A statement that fails to prepare leaves
    // st null, and stepping it gives no row, so a mistake in the SQL also shows up as this text.
    std::string out = "<none>";
    if (sqlite3_step(st) == SQLITE_ROW) {
      const auto* t = sqlite3_column_text(st, 0);
      // The text belongs to the statement and is gone once it is finalized, so it is copied into
      // the string first. Numbers are converted by SQLite, which is why tests compare a count with
      // "0" and a real total with "56170.0".
      out = t ? reinterpret_cast<const char*>(t) : "NULL";
    }
    // The statement goes before the connection: sqlite3_close refuses to close while a statement
    // is still open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  // Takes the sentence the guest would read out of a refusal. When the reply is not a JSON object
  // with an error member, the raw body comes back in angle brackets, so the failed comparison
  // prints what the server really sent.
  static std::string error_of(const Response& r) {
    auto v = json::parse(r.body());
    return v && v->is_object() && v->contains("error") ? (*v)["error"].get<std::string>() : "<" + r.body() + ">";
  }

  // The order of these members matters. web_ is built from dir_, so dir_ comes first; and members
  // are destroyed in reverse, so server_, declared last, goes before the directory its process
  // works in.
  TempDir dir_;
  fs::path web_ = dir_.path() / "web";
  std::uint16_t port_ = 0;
  std::unique_ptr<ServerProcess> server_;
};

// Reads the menu as a guest does, without a key, and checks it from both sides: the dishes and
// settings that must be there, and the private fields that must not.
TEST_F(GuestRoutes, MenuShowsOnlyWhatTheMenuShows) {
  Response r = http_get(port_, "/api/carta");
  ASSERT_EQ(r.result_int(), 200) << r.body();
  EXPECT_EQ(header(r, http::field::content_type), "application/json");
  auto menu = json::parse(r.body());
  ASSERT_TRUE(menu) << r.body();
  EXPECT_EQ((*menu)["empresa"]["nombre_comercial"], "La Brasa");
  EXPECT_EQ((*menu)["config"]["carta_color"], "#10b981");
  // The shop sets no carta_envio, and the reply is expected to give it as null. The fee of 3000 in
  // the delivery order of the next test therefore comes from a default.
  EXPECT_TRUE((*menu)["config"]["carta_envio"].is_null());
  std::vector<std::string> names;
  for (const auto& p : (*menu)["productos"]) names.push_back(p["nombre"].get<std::string>());
  // For sale only: no inactive product, no ingredient at price 0, nothing of another company.
  EXPECT_EQ(names, (std::vector<std::string>{"Jugo", "Arepa", "Hamburguesa"}));
  // The index holds because the list of names was just checked: dishes come by section, Bebidas
  // before Platos, and by name within a section, which puts Hamburguesa third.
  const auto& hamburguesa = (*menu)["productos"][2];
  // Comparing the whole dish as text makes a field added by mistake fail here, not just a wrong
  // value. The members are written in alphabetical order, so a new field changes this string at
  // its alphabetical place.
  EXPECT_EQ(json::write_value(hamburguesa),
            R"({"agotado":false,"categoria_menu":"Platos","descripcion":null,"grupos":[{"id":1,"max_seleccion":1,)"
            R"("min_seleccion":1,"nombre":"Término","opciones":[{"id":1,"nombre":"Medio","precio_extra":0},)"
            R"({"id":2,"nombre":"Bien asado","precio_extra":1500}]}],"id":1,"iva_tarifa":19,"nombre":"Hamburguesa",)"
            R"("precio_venta":20000})");
  // Arepa is the one dish that tracks its stock and has 0 left. Hamburguesa also has 0 but does
  // not track it, so its agotado is false above.
  EXPECT_EQ((*menu)["productos"][1]["agotado"], true);
  // No cost, stock, customers or settings beyond the menu's leave the server this way.
  EXPECT_EQ(r.body().find("costo"), std::string::npos);
  // The search runs over the raw reply, so the word is found at any depth and in any member, not
  // just in the products.
  EXPECT_EQ(r.body().find("stock"), std::string::npos);
  EXPECT_EQ(r.body().find("empresa_activa_id"), std::string::npos);
}

// The request names products, quantities and option ids but no price. The expected rows therefore
// show what the server worked out from the shop's own tables.
TEST_F(GuestRoutes, AnOrderIsWrittenAtTheShopsPricesAndSentToTheKitchen) {
  Response r = order(R"({"tipo":"mesa","mesaNombre":"Mesa 1","cliente_nombre":null,"nota":"Sin cebolla",)"
                     R"("items":[{"producto_id":1,"cantidad":2,"opciones":[2]},{"producto_id":2,"cantidad":1,"opciones":null}]})");
  ASSERT_EQ(r.result_int(), 200) << r.body();
  auto placed = json::parse(r.body());
  ASSERT_TRUE(placed);
  const std::string id = std::to_string((*placed)["id"].get<std::int64_t>());
  // The total includes tax. Hamburguesa at 20000 plus 1500 for option 2 is 21500, twice is 43000,
  // and 19% on that is 8170, giving 51170. The untaxed Jugo adds 5000, which makes 56170.
  EXPECT_EQ(scalar("SELECT mesa_id || '|' || tipo || '|' || canal || '|' || estado || '|' || nota || '|' || total FROM orden WHERE id = " + id),
            "1|mesa|web|en_cocina|Sin cebolla|56170.0");
  // The inner query orders the lines by id so that the joined text is stable. COALESCE is needed
  // because joining with NULL gives NULL and group_concat leaves NULLs out, so the Jugo line,
  // which has no options, would vanish from the result.
  EXPECT_EQ(scalar("SELECT group_concat(descripcion || '|' || precio_unitario || '|' || iva_tarifa || '|' || "
                   "COALESCE(modificadores, 'NULL') || '|' || estado_cocina || '|' || (enviado_at IS NOT NULL), ' ; ') "
                   "FROM (SELECT * FROM orden_item WHERE orden_id = " + id + " ORDER BY id)"),
            "Hamburguesa (Bien asado)|21500.0|19.0|[{\"grupo\":\"Término\",\"nombre\":\"Bien asado\",\"precio\":1500}]"
            "|preparando|1 ; Jugo|5000.0|0.0|NULL|preparando|1");

  // Delivery under the free-delivery threshold: the shop's fee is on the account.
  r = order(R"({"tipo":"domicilio","cliente_nombre":"Ana","cliente_telefono":"300","direccion":"Calle 1",)"
            R"("items":[{"producto_id":2,"cantidad":5}]})");
  ASSERT_EQ(r.result_int(), 200) << r.body();
  const std::string delivery = std::to_string((*json::parse(r.body()))["id"].get<std::int64_t>());
  // Five Jugo at 5000 are 25000, and the fee of 3000 makes 28000, so the fee carries no tax. An
  // order without a table has the customer's name, phone and address gathered in its note.
  EXPECT_EQ(scalar("SELECT nota || '|' || total FROM orden WHERE id = " + delivery), "Cliente: Ana · Tel: 300 · Dir: Calle 1|28000.0");
  // The fee is a line without a product, which is how this query finds it: the order before it has
  // no such line. It is written as already delivered, while dishes start as preparando, so the
  // kitchen has nothing to do for it.
  EXPECT_EQ(scalar("SELECT descripcion || '|' || precio_unitario || '|' || estado_cocina FROM orden_item WHERE producto_id IS NULL"),
            "Envío a domicilio|3000.0|entregado");
}

// Staff have Mesa 1's account open, then ask for the bill: each guest order for that table opens an
// account of its own and leaves theirs as it was (lines, total, state and note).
TEST_F(GuestRoutes, AGuestOrderOnATableWithAnOpenAccountOpensItsOwn) {
  // The staff's account: two Hamburguesa at 20000 are 40000, and 47600 with 19% tax. Its fixed id
  // of 50 lets the test tell it apart from the accounts that guest orders open.
  run_sql(db_file(),
          "INSERT INTO orden (id, empresa_id, mesa_id, tipo, canal, estado, nota, subtotal, total) "
          "VALUES (50, 1, 1, 'mesa', 'local', 'abierta', 'Cumpleaños', 40000, 47600);"
          "INSERT INTO orden_item (orden_id, producto_id, descripcion, cantidad, precio_unitario, iva_tarifa, estado_cocina) "
          "VALUES (50, 1, 'Hamburguesa', 2, 20000, 19, 'entregado');");
  // One text that covers the account and its lines, updated_at included, so even a write that
  // leaves the amounts alone can show up as a difference.
  const std::string staff =
      "SELECT estado || '|' || nota || '|' || total || '|' || (SELECT COUNT(*) || '|' || SUM(cantidad) FROM orden_item "
      "WHERE orden_id = 50) || '|' || updated_at FROM orden WHERE id = 50";
  const std::string guest_order =
      R"({"tipo":"mesa","mesaNombre":"Mesa 1","nota":"Sin hielo","items":[{"producto_id":2,"cantidad":3}]})";
  std::set<std::string> accounts;
  for (const char* estado : {"abierta", "por_cobrar"}) {
    run_sql(db_file(), std::string("UPDATE orden SET estado = '") + estado + "' WHERE id = 50");
    // Taken after the state is set and again in each pass, so the comparison covers just what the
    // guest's order does and not the change made by the test itself.
    const std::string before = scalar(staff);
    Response r = order(guest_order);
    ASSERT_EQ(r.result_int(), 200) << r.body();
    const std::string id = std::to_string((*json::parse(r.body()))["id"].get<std::int64_t>());
    EXPECT_NE(id, "50") << estado;
    accounts.insert(id);
    EXPECT_EQ(scalar(staff), before) << estado;
    EXPECT_EQ(scalar("SELECT mesa_id || '|' || canal || '|' || estado || '|' || nota || '|' || total || '|' || "
                     "(SELECT group_concat(descripcion || ' ' || cantidad) FROM orden_item WHERE orden_id = orden.id) "
                     "FROM orden WHERE id = " + id),
              "1|web|en_cocina|Sin hielo|15000.0|Jugo 3.0")
        << estado;
  }
  // The second guest order must not join the account opened by the first one either, so two orders
  // leave two different ids.
  EXPECT_EQ(accounts.size(), 2u);
}

// The same server receives one refused order after another, and the tables are counted once at the
// end. A row left behind by any of the cases would make those counts differ from zero.
TEST_F(GuestRoutes, RefusedOrdersWriteNothing) {
  // Raises the fee to 10000 and puts free delivery out of reach. Without the second setting a
  // delivery of 4 995 000 might go free and stay under the cap, and that case would no longer test
  // the fee.
  run_sql(db_file(), "INSERT OR REPLACE INTO configuracion (clave, valor) VALUES ('carta_envio', '10000'), ('carta_envio_gratis', '99000000')");
  // Spaces after a JSON value are still valid JSON, so the body that gets these 70 KiB added is a
  // good order in all but its size, and 413 can come from the size alone.
  const std::string big(70 * 1024, ' ');
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string error;
  };
  // Each case spoils an order in one respect, so its sentence tells which rule refused it. For
  // example, option 3 exists but belongs to the ice group of product 2, so product 1 must not take
  // it; and 999 plus 2 Jugo come to 5 005 000, just past the cap of 5 000 000, though each line is
  // within the limit of 999.
  const Case cases[] = {
      {"a forged price", R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":2,"cantidad":1,"precio_unitario":1}]})",
       422, "El pedido no se pudo leer. Recargá la carta."},
      {"an inactive product", R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":3,"cantidad":1}]})", 422,
       "Un producto de tu pedido ya no está disponible. Recargá la carta."},
      {"an ingredient at price 0", R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":4,"cantidad":1}]})", 422,
       "Un producto de tu pedido ya no está disponible. Recargá la carta."},
      {"another company's product", R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":6,"cantidad":1}]})", 422,
       "Un producto de tu pedido ya no está disponible. Recargá la carta."},
      {"sold out", R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":5,"cantidad":1}]})", 422,
       "Arepa está agotado."},
      {"an option of another group", R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":1,"cantidad":1,"opciones":[3]}]})",
       422, "Una opción de Hamburguesa ya no está disponible. Recargá la carta."},
      {"a required group left out", R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":1,"cantidad":1}]})", 422,
       "Elegí Término para Hamburguesa."},
      {"options that are no list", R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":1,"cantidad":1,"opciones":"1"}]})",
       422, "Las opciones de Hamburguesa no son válidas. Recargá la carta."},
      {"a second line that fails after a good one",
       R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":2,"cantidad":1},{"producto_id":2,"cantidad":1000}]})", 422,
       "Cada cantidad debe ser un número entero entre 1 y 999."},
      {"too many lines",
       R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[)" + [] {
         // Builds 101 good lines, one more than the 100 allowed. The comma is left out before the
         // first line so that the list stays valid JSON and the refusal is about the number of
         // lines.
         std::string s;
         for (int i = 0; i < 101; ++i) s += std::string(i ? "," : "") + R"({"producto_id":2,"cantidad":1})";
         return s;
       }() + "]}",
       422, "Un pedido tiene como máximo 100 líneas."},
      {"a total over the cap", R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":2,"cantidad":999},{"producto_id":2,"cantidad":2}]})",
       422, "Un pedido desde la carta puede sumar hasta $\u00a05.000.000. Para uno más grande, hablá con el mesero."},
      {"a delivery whose fee passes the cap (4 995 000 and a fee of 10 000)",
       R"({"tipo":"domicilio","cliente_nombre":"Ana","cliente_telefono":"300","direccion":"Calle 1","items":[{"producto_id":2,"cantidad":999}]})",
       422, "Un pedido desde la carta puede sumar hasta $\u00a05.000.000. Para uno más grande, hablá con el mesero."},
      {"a long note", R"({"tipo":"mesa","mesaNombre":"Mesa 1","nota":")" + std::string(501, 'x') + R"(","items":[{"producto_id":2,"cantidad":1}]})",
       422, "La nota admite como máximo 500 caracteres."},
      {"a name of ideographic spaces only, which the page takes for none",
       "{\"tipo\":\"domicilio\",\"cliente_nombre\":\"\u3000\u3000\",\"cliente_telefono\":\"300\",\"direccion\":\"Calle 1\","
       "\"items\":[{\"producto_id\":2,\"cantidad\":1}]}",
       422, "Completá nombre, teléfono y dirección para el domicilio."},
      {"delivery without an address", R"({"tipo":"domicilio","cliente_nombre":"Ana","cliente_telefono":"300","items":[{"producto_id":2,"cantidad":1}]})",
       422, "Completá nombre, teléfono y dirección para el domicilio."},
      {"an oversized body", R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":2,"cantidad":1}]})" + big, 413,
       "El pedido es demasiado grande."},
      {"not JSON", "tipo=mesa", 400, "El pedido no se pudo leer. Recargá la carta."},
  };
  for (const auto& c : cases) {
    Response r = order(c.body);
    EXPECT_EQ(r.result_int(), c.status) << c.what << ": " << r.body();
    EXPECT_EQ(error_of(r), c.error) << c.what;
  }
  // The content type is judged apart from the body: "{}" is valid JSON, yet the answer is 415
  // because it is sent as plain text.
  EXPECT_EQ(order("{}", "text/plain").result_int(), 415);
  // Both tables are counted because an order is more than one row. The case with a good line
  // followed by a bad one would show here if the first line, or the account itself, had been kept.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orden"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orden_item"), "0");
}

// At the cap exactly an order is taken: the total is what the account charges.
TEST_F(GuestRoutes, AnOrderOfExactlyTheCapIsTaken) {
  // A line takes at most 999, so the 1000 Jugo that make 5000 x 1000 = 5 000 000 are split over
  // two lines. Together with the refused order of 1001, this fixes the limit as inclusive.
  Response r = order(R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":2,"cantidad":999},{"producto_id":2,"cantidad":1}]})");
  ASSERT_EQ(r.result_int(), 200) << r.body();
  EXPECT_EQ(scalar("SELECT total FROM orden"), "5000000.0");
}

// Phones at a table may leave at most ten accounts that staff have not taken up; past that the
// table's guests are sent to the waiter, whatever phone they use, until staff take one up (the
// kitchen marks it ready or hands it over, a waiter is put on it, it is charged, cancelled, or its
// dishes are removed). Other tables, and orders without a table, count apart.
TEST_F(GuestRoutes, ATableHoldsTenGuestAccountsStaffHaveNotTakenUp) {
  const std::string mesa1 = R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":2,"cantidad":1}]})";
  const std::string llena = "Esta mesa ya tiene varios pedidos esperando: llamá al mesero.";
  int phone = 2;
  auto next_phone = [&] { return phone = phone == 9 ? 2 : phone + 1; };
  for (int i = 0; i < 10; ++i) {
    Response r = order_from(next_phone(), mesa1);
    ASSERT_EQ(r.result_int(), 200) << i << ": " << r.body();
  }
  for (int i = 0; i < 3; ++i) {
    Response r = order_from(next_phone(), mesa1);
    EXPECT_EQ(r.result_int(), 422) << r.body();
    EXPECT_EQ(error_of(r), llena);
  }
  // The three refused orders left no account behind. This is counted before the staff account is
  // added to the same table, which would make it eleven.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orden WHERE mesa_id = 1"), "10");
  // Another table is not held up by this one.
  EXPECT_EQ(order_from(next_phone(), R"({"tipo":"mesa","mesaNombre":"Mesa 2","items":[{"producto_id":2,"cantidad":1}]})")
                .result_int(),
            200);
  // A staff account on the table counts for nothing here.
  run_sql(db_file(), "INSERT INTO orden (empresa_id, mesa_id, tipo, canal, estado) VALUES (1, 1, 'mesa', 'local', 'en_cocina')");
  // The ten guest accounts still fill the table: an account with canal local does not free a
  // place.
  EXPECT_EQ(order_from(next_phone(), mesa1).result_int(), 422);

  // Each way staff take an account up frees one place, and only one.
  const std::pair<const char*, std::string> taken[] = {
      {"the kitchen marks it ready",
       "UPDATE orden_item SET estado_cocina = 'listo', listo_at = datetime('now') WHERE orden_id = (SELECT MIN(id) FROM orden WHERE mesa_id = 1 AND canal = 'web')"},
      {"the kitchen hands it over",
       "UPDATE orden_item SET estado_cocina = 'entregado' WHERE orden_id = (SELECT MIN(id) + 1 FROM orden WHERE mesa_id = 1 AND canal = 'web')"},
      {"a waiter is put on it",
       "INSERT INTO usuario (id, nombre, email, rol) VALUES (7, 'Mesero', 'mesero@local.co', 'cajero');"
       "UPDATE orden SET mesero_id = 7 WHERE id = (SELECT MIN(id) + 2 FROM orden WHERE mesa_id = 1 AND canal = 'web')"},
      {"it is charged", "UPDATE orden SET estado = 'cerrada' WHERE id = (SELECT MIN(id) + 3 FROM orden WHERE mesa_id = 1 AND canal = 'web')"},
      {"it is cancelled", "UPDATE orden SET estado = 'anulada' WHERE id = (SELECT MIN(id) + 4 FROM orden WHERE mesa_id = 1 AND canal = 'web')"},
      {"its dishes are removed",
       "DELETE FROM orden_item WHERE orden_id = (SELECT MIN(id) + 5 FROM orden WHERE mesa_id = 1 AND canal = 'web')"},
  };
  // The first ten accounts were written one after another, so the smallest id plus 0 to 5 names a
  // different one in each step. No step deletes an account row, which keeps that smallest id
  // fixed. After each step the first order fills the freed place and the second must be refused,
  // which shows that exactly one place came free.
  for (const auto& [what, sql] : taken) {
    run_sql(db_file(), sql);
    Response r = order_from(next_phone(), mesa1);
    EXPECT_EQ(r.result_int(), 200) << what << ": " << r.body();
    EXPECT_EQ(order_from(next_phone(), mesa1).result_int(), 422) << what;
  }

  // Orders without a table (deliveries, a table name the shop does not have) share a cap of their own.
  const std::string domicilio =
      R"({"tipo":"domicilio","cliente_nombre":"Ana","cliente_telefono":"300","direccion":"Calle 1","items":[{"producto_id":2,"cantidad":1}]})";
  // The shop has no table called 5. The order is still taken, but without a mesa_id, so it counts
  // with the deliveries.
  const std::string sin_mesa = R"({"tipo":"mesa","mesaNombre":"5","items":[{"producto_id":2,"cantidad":1}]})";
  // Ten of each kind, taking turns. Twenty are accepted together, and then one more of either kind
  // is refused, so both draw on the same limit. The full Mesa 1 does not hold them back.
  for (int i = 0; i < 20; ++i) {
    Response r = order_from(next_phone(), i % 2 ? domicilio : sin_mesa);
    ASSERT_EQ(r.result_int(), 200) << i << ": " << r.body();
  }
  for (const auto& body : {domicilio, sin_mesa}) {
    Response r = order_from(next_phone(), body);
    EXPECT_EQ(r.result_int(), 422) << r.body();
    EXPECT_EQ(error_of(r), "Ya hay varios pedidos esperando: llamá al mesero.");
  }
  // Confirms that the unknown table name was stored as no table at all, and that the two refused
  // orders wrote nothing.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orden WHERE mesa_id IS NULL"), "20");
}

// A menu of 250 dishes in 12 sections besides the shop's own: the first 200 sent hold none of
// sections 11 and 12. A section, a search or both reach every dish offered, over the whole menu;
// the dish past the 200th is then ordered. A request that names no filter is answered as before.
TEST_F(GuestRoutes, EveryDishOfALargeMenuIsFoundAndOrdered) {
  // Dish i goes to section (i - 1) % 12 + 1, so dish 240 falls in section 12. The 250 dishes make
  // 20 full rounds and 10 more, which gives sections 1 to 10 21 dishes each and sections 11 and 12
  // 20 each. Pan has no section, and Plato viejo is inactive and must not be counted.
  run_sql(db_file(), R"(
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
    INSERT INTO producto (empresa_id, nombre, descripcion, tipo, precio_venta, iva_id, inventariable, categoria_menu)
    SELECT 1, 'Plato ' || printf('%03d', i), 'Receta ' || i, 'producto', 9000, 1, 0, 'Sección ' || printf('%02d', (i - 1) % 12 + 1)
      FROM n;
    UPDATE producto SET descripcion = 'Ají 100% casero' WHERE nombre = 'Plato 240';
    INSERT INTO producto (empresa_id, nombre, tipo, precio_venta, iva_id, inventariable, categoria_menu)
    VALUES (1, 'Pan', 'producto', 2000, 3, 0, NULL), (1, 'Plato viejo', 'producto', 9000, 1, 0, 'Sección 12');
    UPDATE producto SET activo = 0 WHERE nombre = 'Plato viejo';
  )");

  Response legacy = http_get(port_, "/api/carta");
  ASSERT_EQ(legacy.result_int(), 200) << legacy.body();
  auto first = json::parse(legacy.body());
  ASSERT_TRUE(first);
  // 254 dishes are on offer: the shop's 3, the 250 and Pan. The first 200 are 4 from Menú, Bebidas
  // and Platos, then 9 sections of 21, which is 189, and 7 of section 10.
  EXPECT_EQ((*first)["productos"].size(), 200u);
  EXPECT_FALSE(first->contains("total"));
  EXPECT_FALSE(first->contains("categorias"));
  for (const auto& p : (*first)["productos"]) EXPECT_NE(p["categoria_menu"], "Sección 12") << p["nombre"];

  // The same first drawing, with every section counted and the whole menu's count around it.
  std::string sections = R"({"nombre":"Menú","productos":1},{"nombre":"Bebidas","productos":1},{"nombre":"Platos","productos":2})";
  // The sections are expected in menu order with their full counts, not the number of their dishes
  // among the 200 sent. Sections 11 and 12 therefore show 20 although none of their dishes is in
  // the reply.
  for (int i = 1; i <= 12; ++i) {
    sections += fmt::format(R"(,{{"nombre":"Sección {:02}","productos":{}}})", i, i <= 10 ? 21 : 20);
  }
  // Takes off the outer braces so that the unfiltered reply can be set inside the expected one.
  // This works as text because members are written in alphabetical order: categorias comes before
  // all the old members and total after them.
  const std::string legacy_members = legacy.body().substr(1, legacy.body().size() - 2);
  for (const char* target : {"/api/carta?buscar=&categoria=", "/api/carta?buscar=", "/api/carta?categoria="}) {
    Response whole = http_get(port_, target);
    ASSERT_EQ(whole.result_int(), 200) << target << ": " << whole.body();
    EXPECT_EQ(whole.body(), R"({"categorias":[)" + sections + "]," + legacy_members + R"(,"total":254})") << target;
  }
  // Parameters it does not know leave the reply as it always was.
  EXPECT_EQ(http_get(port_, "/api/carta?pagina=2").body(), legacy.body());

  // first holds just the leading names expected, not the whole list, while total counts every
  // match, even those beyond the 200 that a reply carries.
  struct Case {
    const char* what;
    std::string target;
    std::vector<std::string> first;
    std::int64_t total;
  };
  // The values mix both ways of writing a space, + and %20, and accented letters as UTF-8 bytes.
  // The percent sign and the underscore are there because SQL's LIKE takes them as wildcards: read
  // that way, the underscore would match every dish instead of none. The search for 24 in section
  // 12 finds 024 and 240 but not 124, which falls in section 4.
  const Case cases[] = {
      {"a section past the first 200", "/api/carta?buscar=&categoria=Secci%C3%B3n+12", {"Plato 012", "Plato 024"}, 20},
      {"the dishes without a section", "/api/carta?categoria=Men%C3%BA", {"Pan"}, 1},
      {"a name in another letter case", "/api/carta?buscar=+PLATO%20240+", {"Plato 240"}, 1},
      {"a text within a section", "/api/carta?buscar=24&categoria=Secci%C3%B3n%2012", {"Plato 024", "Plato 240"}, 2},
      {"a description with a capital of Spanish", "/api/carta?buscar=AJ%C3%8D", {"Plato 240"}, 1},
      {"a percent sign is a percent sign", "/api/carta?buscar=100%25", {"Plato 240"}, 1},
      {"an underscore is an underscore", "/api/carta?buscar=_", {}, 0},
      {"a quote changes no statement", "/api/carta?buscar=%27%20OR%201%3D1%20--", {}, 0},
      {"a section that does not exist", "/api/carta?categoria=Platos%27%20OR%20%271%27%3D%271", {}, 0},
      {"not another company's dish", "/api/carta?buscar=ajeno", {}, 0},
      {"not a dish taken off the menu", "/api/carta?buscar=viejo", {}, 0},
      {"the first of a repeated parameter", "/api/carta?buscar=Plato+240&buscar=Jugo", {"Plato 240"}, 1},
      {"a search that fills the cap", "/api/carta?buscar=plato", {"Plato 001"}, 250},
  };
  std::int64_t lejano = 0;
  for (const auto& c : cases) {
    Response r = http_get(port_, c.target);
    ASSERT_EQ(r.result_int(), 200) << c.what << ": " << r.body();
    auto menu = json::parse(r.body());
    ASSERT_TRUE(menu) << c.what;
    EXPECT_EQ((*menu)["total"], c.total) << c.what;
    const auto& productos = (*menu)["productos"];
    // The reply stops at 200 dishes while total goes on counting: the search for plato finds 250
    // and sends 200.
    EXPECT_EQ(productos.size(), static_cast<std::size_t>(std::min<std::int64_t>(c.total, 200))) << c.what;
    std::vector<std::string> names;
    // Cut to the number of names the case lists. When nothing should be found both lists are
    // empty, and the size check above is what proves it.
    for (std::size_t i = 0; i < std::min(productos.size(), c.first.size()); ++i) names.push_back(productos[i]["nombre"]);
    EXPECT_EQ(names, c.first) << c.what;
    for (const auto& p : productos) {
      // Notes the id of a dish that the unfiltered menu does not reach, as a guest's page would
      // learn it from a search, for the order at the end.
      if (p["nombre"] == "Plato 240") lejano = p["id"].get<std::int64_t>();
    }
  }
  ASSERT_NE(lejano, 0);

  // A value that is no text is refused in words; nothing is read.
  for (const char* target : {"/api/carta?buscar=%ZZ", "/api/carta?categoria=%C3", "/api/carta?buscar=%"}) {
    // The three values fail in different ways: %ZZ is not a hexadecimal escape, %C3 decodes to the
    // first byte of a two-byte UTF-8 character with nothing after it, and the last is a percent
    // sign without digits.
    Response r = http_get(port_, target);
    EXPECT_EQ(r.result_int(), 400) << target << ": " << r.body();
    EXPECT_EQ(error_of(r), "La búsqueda no se pudo leer. Recargá la carta.") << target;
  }

  // The guest orders the dish found past the 200th.
  Response r = order(fmt::format(R"({{"tipo":"mesa","mesaNombre":"Mesa 2","items":[{{"producto_id":{},"cantidad":2}}]}})", lejano));
  ASSERT_EQ(r.result_int(), 200) << r.body();
  const std::string id = std::to_string((*json::parse(r.body()))["id"].get<std::int64_t>());
  // The order goes through by product id alone, so a dish beyond the first 200 is sold like any
  // other. Mesa 2 has id 2, the first value expected.
  EXPECT_EQ(scalar("SELECT o.mesa_id || '|' || o.estado || '|' || i.producto_id || '|' || i.descripcion || '|' || i.cantidad || '|' || "
                   "i.estado_cocina FROM orden o JOIN orden_item i ON i.orden_id = o.id WHERE o.id = " + id),
            fmt::format("2|en_cocina|{}|Plato 240|2.0|preparando", lejano));
}

TEST_F(GuestRoutes, WithoutTableServiceNothingIsServed) {
  // The list of modules now leaves table service out. With modulos NULL, as kShop sets it, this
  // same restaurant has it, as the other tests show. The change is made while the server runs and
  // must count from the next request.
  run_sql(db_file(), R"(UPDATE empresa SET modulos = '["pos","facturas"]' WHERE id = 1)");
  Response menu = http_get(port_, "/api/carta");
  EXPECT_EQ(menu.result_int(), 404);
  EXPECT_EQ(menu.body(), R"({"error":"La carta no está disponible en este momento."})");
  // The order route has to refuse by itself: a phone that loaded the menu earlier could still send
  // an order after the service was turned off.
  Response r = order(R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":2,"cantidad":1}]})");
  EXPECT_EQ(r.result_int(), 404) << r.body();
  // A company of another vertical, made active, has no table service either.
  run_sql(db_file(), R"(UPDATE empresa SET modulos = NULL, tipo_negocio = 'retail', subtipo_negocio = 'retail' WHERE id = 1)");
  EXPECT_EQ(http_get(port_, "/api/carta").result_int(), 404);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orden"), "0");
}

// Clients without the key, from the same address as the shop's keyed client, each declaring a
// body of 2 MiB and sending a byte of it: on a keyed route, on a web file and on the guests' order.
// None of them holds room for the bodies the keyed client and a guest then send: each is answered
// from its header alone. Each asks to be told to go on before sending its byte, so the test knows
// where every one of them stands before the others ask.
TEST_F(GuestRoutes, ClientsWithoutTheKeyHoldNoRoomForBodies) {
  struct Case {
    const char* request_line;
    int status;
    std::string error;  // the refusal's sentence, when it has a body
  };
  // Each route is expected to refuse in its own way: the keyed route for want of the key, without
  // a sentence, the web file because it takes no body, and the order route because 2 MiB is more
  // than an order may have.
  const Case cases[] = {
      {"POST /api/query", 401, ""},
      {"GET /index.html", 413, "Esta ruta no recibe cuerpo; mandá la petición sin él."},
      {"POST /api/carta/pedido", 413, "El pedido es demasiado grande."},
  };
  // 150 connections that declare 2 MiB each come to 300 MiB, far more than the small requests sent
  // afterwards need.
  constexpr int kHeld = 150;
  const std::string mesa1 = R"({"tipo":"mesa","mesaNombre":"Mesa 1","items":[{"producto_id":2,"cantidad":1}]})";
  for (const auto& c : cases) {
    // Declared inside the loop over the cases, so the 150 connections stay open through the
    // requests that follow and are closed before the next case begins.
    std::vector<std::unique_ptr<HttpConnection>> held;
    std::map<int, int> first_answers;  // status: how many of the connections got it
    std::set<std::string> errors;
    for (int i = 0; i < kHeld; ++i) {
      held.push_back(std::make_unique<HttpConnection>(port_));
      held.back()->send_raw(std::string(c.request_line) +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                            "Expect: 100-continue\r\nContent-Length: 2097152\r\n\r\n");
      Response first = held.back()->read_response();
      ++first_answers[first.result_int()];
      // A 100 would mean the server agreed to take the body. The byte is then sent, so that the
      // connection sits in the middle of its body, and the count below fails because 100 is not
      // among the expected statuses.
      if (first.result_int() == 100) {
        held.back()->send_raw("{");
      } else if (!first.body().empty()) {
        errors.insert(error_of(first));
      }
    }
    // The whole map is compared, so a single connection with another status is enough to fail, and
    // the message shows how many got which.
    EXPECT_EQ(first_answers, (std::map<int, int>{{c.status, kHeld}})) << c.request_line;
    EXPECT_EQ(errors, c.error.empty() ? std::set<std::string>{} : std::set<std::string>{c.error}) << c.request_line;
    EXPECT_EQ(http_get(port_, "/api/health").result_int(), 200) << c.request_line;
    Response query = http_request(port_, http::verb::post, "/api/query", R"(["SELECT 1 AS a"])",
                                  Headers{{"x-api-key", "clave"}, {"Content-Type", "application/json"}});
    EXPECT_EQ(query.result_int(), 200) << c.request_line << ": " << query.body();
    EXPECT_EQ(query.body(), R"([{"a":1}])") << c.request_line;
    Response placed = order(mesa1);
    EXPECT_EQ(placed.result_int(), 200) << c.request_line << ": " << placed.body();
  }
  // One order was placed after each of the three groups of connections, and the refused ones wrote
  // none. Three is also well under the ten accounts a table may hold, so that limit plays no part
  // here.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM orden"), "3");
}

// The page is written with a link for both installers. The server is expected to keep the card
// whose file exists and to turn the other, whole, into a disabled one without a link.
TEST_F(GuestRoutes, TheDownloadPageOffersOnlyTheInstallersOnTheServer) {
  Response r = http_get(port_, "/download/");
  ASSERT_EQ(r.result_int(), 200);
  EXPECT_NE(r.body().find(R"(<a class="card" href="/download/app.msi" download>)"), std::string::npos) << r.body();
  EXPECT_EQ(r.body().find("/download/app-setup.exe"), std::string::npos) << r.body();
  EXPECT_NE(r.body().find(R"(<div class="card disabled" aria-disabled="true"><span class="card-title">EXE</span>)"
                          R"(<span class="action">No disponible aquí</span></div>)"),
            std::string::npos)
      << r.body();
  // The folder address and the file's own name must give the same adapted page; otherwise the link
  // to the absent installer would still be reachable under the second one.
  EXPECT_EQ(http_get(port_, "/download/index.html").body(), r.body());
}

}  // namespace
}  // namespace qelo::test
