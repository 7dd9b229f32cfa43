/*
 * Checks the Spanish sentences that clients read in place of raw error texts. Each of the three
 * functions under test takes a raw message, recognises its pattern and builds a sentence from the
 * useful parts: one for database errors, one for request bodies of the wrong shape and one for
 * failures of the electronic invoicing provider. The last also needs to know whether a document
 * was being sent, because that changes what the user should do next. The tables hold exact texts,
 * so a change of wording in either place shows up here.
 */
#include <gtest/gtest.h>

#include "server/failure_text.h"

namespace qelo::server {
namespace {

TEST(ServerFailureText, DatabaseTextsReadAsSpanishSentences) {
  // The parts worth showing are lifted out of the message: the token after "near", the table or
  // column, the rule of a CHECK. The SQL and offset that follow are dropped. The counts swap
  // places, so "Got 3, needed 2" becomes "espera 2 parámetros y recibió 3". Messages already in
  // Spanish only gain a capital and a full stop. An unrecognised or empty text gives the general
  // sentence, which does not repeat the raw one, as "disk I/O error" shows.
  const std::pair<const char*, const char*> cases[] = {
      {"near \"SELEC\": syntax error in SELEC 1 at offset 0", "La sentencia SQL tiene un error de sintaxis cerca de «SELEC»."},
      {"NOT NULL constraint failed: cliente.tipo_documento",
       "Falta un dato obligatorio: cliente.tipo_documento no puede quedar vacío."},
      {"UNIQUE constraint failed: usuario.email",
       "Ya existe un registro con esos datos: usuario.email no admite valores repetidos."},
      {"CHECK constraint failed: estado IN ('a','b')", "Un valor no cumple las reglas de la tabla (estado IN ('a','b'))."},
      {"FOREIGN KEY constraint failed",
       "La sentencia apunta a un registro que no existe, o borra uno del que dependen otros."},
      {"Execute returned results - did you mean to call query?",
       "/api/execute no ejecuta sentencias que devuelven filas (SELECT, RETURNING) y esta no se ejecutó: para leer usá "
       "/api/query; para escribir, quitá el RETURNING."},
      {"Wrong number of parameters passed to query. Got 3, needed 2", "La sentencia espera 2 parámetros y recibió 3."},
      {"no such table: clientes", "No existe la tabla clientes."},
      {"no such column: x in SELECT x FROM t at offset 7", "No existe la columna x."},
      {"incomplete input", "La sentencia SQL está incompleta."},
      {"database is locked", "La base de datos está ocupada por otro programa; intentá de nuevo en un momento."},
      {"transacciones no permitidas", "Transacciones no permitidas."},
      {"la consulta superó el tiempo máximo de 15 s y se detuvo",
       "La consulta superó el tiempo máximo de 15 s y se detuvo."},
      {"no se permite la función load_extension", "No se permite la función load_extension."},
      {"disk I/O error", "La base de datos no pudo ejecutar la sentencia."},
      {"", "La base de datos no pudo ejecutar la sentencia."},
  };
  for (const auto& [raw, sentence] : cases) EXPECT_EQ(database_sentence(raw), sentence) << raw;
}

TEST(ServerFailureText, BodyShapesNameTheirField) {
  // A path before the message is joined to the field it lacks: "config: missing field `base_url`"
  // names «config.base_url». The line and column are dropped. With no path there is no field to
  // name, and the sentence speaks of the body as a whole. The last row has a colon inside the
  // quoted value, which must not be taken for the end of a path.
  const std::pair<const char*, const char*> cases[] = {
      {"missing field `sql` at line 1 column 2", "Al cuerpo le falta el campo «sql»."},
      {"config: missing field `base_url` at line 1 column 40", "Al cuerpo le falta el campo «config.base_url»."},
      {"duplicate field `sql` at line 1 column 19", "El campo «sql» está repetido en el cuerpo."},
      {"payload.items[0].price: invalid type: string \"x\", expected f64 at line 1 column 9",
       "El campo «payload.items[0].price» no tiene el tipo o el valor esperado."},
      {"invalid length 0, expected struct QueryBody with 2 elements at line 1 column 2",
       "El cuerpo no tiene la forma que espera esta ruta."},
      {"invalid type: string \"a: b\", expected struct QueryBody", "El cuerpo no tiene la forma que espera esta ruta."},
  };
  for (const auto& [raw, sentence] : cases) EXPECT_EQ(body_shape_sentence(raw), sentence) << raw;
}

TEST(ServerFailureText, ServiceFailuresSayWhetherTheDocumentMayHaveArrived) {
  // Begins with a space because it is appended to a finished sentence.
  const std::string maybe =
      " Puede que lo haya recibido: preguntá por él en /api/factus/estado antes de enviarlo de nuevo.";
  struct Case {
    const char* raw;
    // True when the failed operation was sending a document. It does not settle the warning alone:
    // the step that failed must also be one where the document could have gone out.
    bool sent_document;
    std::string sentence;
  };
  // The warning that the document may have arrived needs both the flag and a failure after which
  // that is possible. A timeout on /v1/bills/validate carries it, while the same timeout on
  // /oauth/token does not, since only the login was under way. "builder error" carries none
  // either, as no request could be built. For a 404 or 409 the flag picks the closing advice
  // instead: ask for the document before sending it again, or ask later without sending. A 422
  // quotes the provider's message when the body is JSON that has one, and otherwise gives the
  // number.
  const Case cases[] = {
      {"http: operation timed out for url (https://f/v1/bills/validate)", true,
       "El proveedor de facturación electrónica no respondió a tiempo." + maybe},
      {"http: operation timed out for url (https://f/oauth/token)", true,
       "El proveedor de facturación electrónica no respondió a tiempo."},
      {"http: operation timed out for url (https://f/v1/bills/show/1)", false,
       "El proveedor de facturación electrónica no respondió a tiempo."},
      {"http: error sending request for url (https://f/v1/bills/validate)", true,
       "No hubo conexión con el proveedor de facturación electrónica." + maybe},
      {"http: builder error", true, "La dirección del proveedor de facturación electrónica (base_url) no es válida."},
      {"autenticación Factus falló: 401 — {\"error\":\"invalid_grant\"}", true,
       "El proveedor de facturación electrónica rechazó las credenciales (client_id, client_secret, email, password)."},
      {"autenticación Factus falló: 502 — bad gateway", true,
       "El proveedor de facturación electrónica no está disponible en este momento (error 502)."},
      {"api: 500 — boom", true, "El proveedor de facturación electrónica tuvo un error (500)." + maybe},
      {"api: 500 — boom", false, "El proveedor de facturación electrónica tuvo un error (500)."},
      // The provider's own "no such document" never reaches here: a 404 that does came from
      // something in its place.
      {"api: 404 — <html><title>404 Not Found</title></html>", false,
       "Llegó un error 404 que no es del proveedor de facturación electrónica (¿un proxy, o la dirección base_url "
       "equivocada?): no se sabe si tiene ese documento. Preguntá de nuevo más tarde, sin enviarlo otra vez."},
      // Nor its own refusal of a number taken: a 409 that reaches here is someone else's.
      {"api: 409 — <html><title>409 Conflict</title></html>", true,
       "Llegó un error 409 que no es del proveedor de facturación electrónica (¿un proxy, o la dirección base_url "
       "equivocada?): no se sabe si tiene ese documento. Preguntá por él en /api/factus/estado antes de enviarlo de "
       "nuevo."},
      {"api: 409 — {\"error\":\"Conflict\"}", false,
       "Llegó un error 409 que no es del proveedor de facturación electrónica (¿un proxy, o la dirección base_url "
       "equivocada?): no se sabe si tiene ese documento. Preguntá de nuevo más tarde, sin enviarlo otra vez."},
      {"api: 422 — {\"message\":\"El cliente es obligatorio\"}", true,
       "El proveedor de facturación electrónica rechazó el documento: El cliente es obligatorio."},
      {"api: 422 — <html>", true, "El proveedor de facturación electrónica rechazó el documento (error 422)."},
      {"api: 200 — parse: missing field `status`", true,
       "El proveedor de facturación electrónica respondió algo que no se pudo leer."},
      // A page in place of the token refused nothing.
      {"autenticación Factus falló: 200 — parse token: expected value at line 1 column 1 — <!doctype html>\n<p>x</p>",
       true, "El proveedor de facturación electrónica respondió algo que no se pudo leer."},
      {"autenticación Factus falló: 200 — parse token: missing field `access_token` at line 1 column 2 — {}", false,
       "El proveedor de facturación electrónica respondió algo que no se pudo leer."},
      {"autenticación Factus falló: 400 — <p>parse token: </p>", true,
       "El proveedor de facturación electrónica rechazó las credenciales (client_id, client_secret, email, password)."},
      {"otra cosa", true, "Falló la comunicación con el proveedor de facturación electrónica."},
  };
  // A login failure is sorted by its status and by where "parse token:" stands. Right after "200 —
  // " it means an unreadable answer. Inside the page of a 400 it is just part of the body, so that
  // row still blames the credentials, while a 502 says the service is unavailable.
  for (const auto& c : cases) EXPECT_EQ(factus_sentence(c.raw, c.sent_document), c.sentence) << c.raw;
}

}  // namespace
}  // namespace qelo::server
