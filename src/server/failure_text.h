#pragma once

// How the LAN server's failures read to a person. The database engine, the JSON reader and the
// e-invoicing client report in their own words, often English ("NOT NULL constraint failed:
// cliente.tipo_documento"); a reply says first, in Spanish, what happened and what to do, and keeps
// their text apart, unchanged, as the detail (clients match on it: "http: operation timed out" …).

#include <string>
#include <string_view>

namespace qelo::server {

// A statement the database refused or could not finish (SQLite's text, or the server's own guard).
std::string database_sentence(std::string_view raw);

// A statement the server will not run: one of its own Spanish texts (the connection guard's, or
// its rule of one statement per request), as a sentence.
std::string refusal_sentence(std::string_view raw);

// A body that is JSON but not the record the route reads (the reader's description).
std::string body_shape_sentence(std::string_view raw);

// A failed call to the e-invoicing service (the client's text: "http: …", "api: …",
// "autenticación Factus falló: …"). `sent_document`: the call sent a document (an emission), so a
// failure without an answer may still have reached the service.
std::string factus_sentence(std::string_view raw, bool sent_document);

// The provider's own answer to a status question that it holds no such document.
inline constexpr std::string_view kUnknownDocument = "El proveedor de facturación electrónica no tiene ese documento.";

// The provider's own refusal of a document because it already holds one under that number.
inline constexpr std::string_view kNumberTaken = "El proveedor de facturación electrónica ya tiene un documento con ese número.";

}  // namespace qelo::server
