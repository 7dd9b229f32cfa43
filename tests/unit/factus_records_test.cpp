/*
 * Checks how the Factus records are read from JSON and written back. Small builders return valid
 * input, error cases damage it in one or two places, and `expect_errors` reads the result and
 * compares the whole message. Records are read either from parsed arguments, whose errors carry no
 * position, or directly from text, where errors add a line and column and a repeated record field
 * is refused. Objects and positional lists are both accepted as input, while writing gives objects
 * with the fields in a fixed order. Larger bodies are compared byte for byte with fixture files.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "factus/records.h"
#include "json/json.h"

namespace qelo::factus {
namespace {

using json::Value;

// Returns the file's exact bytes less one final newline, because the written JSON it is compared
// with has none. A file that can't be opened is recorded as a failure, but the test goes on with
// empty text.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QELO_FIXTURES_DIR) + "/json/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Command arguments arrive parsed this way: keys sorted, a repeated key holding its last value.
Value args(const std::string& text) {
  return Value::parse(text);
}

// Holds just the three required keys. The five credentials are absent, so a case that adds one
// tests that value alone.
Value valid_config() {
  return args(R"({"enabled":true,"base_url":"https://api.test","ambiente":"habilitacion"})");
}

// The six optional fields, `dv`, `trade_name`, `names`, `address`, `email` and `phone`, are left
// out.
Value valid_customer() {
  return args(R"({"identification":"1","company":"C","legal_organization_id":"2","tribute_id":"21",
                  "identification_document_id":"6","municipality_id":"11001"})");
}

// `quantity`, `discount_rate` and `price` are integers here although the record holds doubles, so
// reading must accept both. `tax_rate` has to be text, while `tribute_id` is a number in an item
// and text in a customer.
Value valid_item() {
  return args(R"({"code_reference":"1","name":"n","quantity":1,"discount_rate":0,"price":1,"tax_rate":"19.00",
                  "unit_measure_id":70,"standard_code_id":1,"is_excluded":0,"tribute_id":1,"withholding_taxes":[]})");
}

// Each call builds a new value, so a case can damage its copy without touching the others. The
// single item is there for cases that edit `items[0]`.
Value valid_factura() {
  Value v = args(
      R"({"numbering_range_id":1,"reference_code":"SETP1","payment_form":"1","payment_method_code":"10"})");
  v["customer"] = valid_customer();
  v["items"] = Value::array({valid_item()});
  return v;
}

// An empty `items` list is valid for a note, and `factura_factus_id` is optional and left out.
Value valid_nota() {
  Value v = args(R"({"tipo":"credito","factura_numero":"SETP1","motivo_codigo":"2","motivo_descripcion":"d",
                     "reference_code":"NC1"})");
  v["customer"] = valid_customer();
  v["items"] = Value::array();
  return v;
}

Value valid_empleado() {
  return args(R"({"tipo_documento":"CC","numero_documento":"1","nombres":"Ana","apellidos":"Paz",
                  "tipo_contrato":"fijo","salario":1423500})");
}

// One breakdown is an object and the other null, as both forms are accepted.
Value valid_nomina() {
  Value v = args(R"({"periodo_inicio":"2026-11-01","periodo_fin":"2026-11-30","fecha_pago":"2026-11-30",
                     "devengados":{"total":1},"deducciones":null,"total_devengado":1,"total_deducciones":0,
                     "neto_pagar":1})");
  v["empleado"] = valid_empleado();
  return v;
}

// The list forms, each valid as it stands.
Value customer_list() {
  // A list holds the fields in the order in which they are written. The nulls in places 2 and 4 to
  // 8 are the optional fields, which must still take up their places.
  return Value::array(
      {"1", nullptr, "C", nullptr, nullptr, nullptr, nullptr, nullptr, "2", "21", "6", "11001"});
}
Value item_list() {
  // Eleven values, the last an empty list for `withholding_taxes`. `price` is 1.5, so that one
  // double with a fraction passes through the list form.
  return Value::array({"1", "n", 1, 0, 1.5, "19.00", 70, 1, 0, 1, Value::array()});
}
Value config_list() {
  // The full eight elements. Shorter lists are accepted down to the three required ones, since the
  // trailing credentials have defaults.
  return args(R"([true,"u","a","","","","",""])");
}
Value factura_list() {
  // Seven values, with null in third place for `observation`. The customer and the item are lists
  // too, so one read covers nested lists.
  return Value::array({1, "SETP1", nullptr, "1", "10", customer_list(), Value::array({item_list()})});
}
Value nota_list() {
  return Value::array({"credito", nullptr, "S1", "2", "d", "NC1", customer_list(), Value::array()});
}
Value empleado_list() {
  // The two nulls at the end are `cuenta_bancaria` and `banco`.
  return Value::array({"CC", "1", "Ana", "Paz", "fijo", 1423500, nullptr, nullptr});
}
Value nomina_list() {
  // The dates are `a`, `b` and `c`: reading requires text but doesn't check that it is a date.
  return Value::array({"a", "b", "c", empleado_list(), Value::object(), nullptr, 1, 2, 3});
}

// A list cut short, or grown by elements that are never looked at.
Value resized(Value list, std::size_t n) {
  while (list.size() > n) list.erase(list.size() - 1);
  while (list.size() < n) list.push_back("extra");
  return list;
}

// One damaged input and its whole error message. `input` is a function, so the value is built when
// the case runs, and `what` labels a failure in the output.
struct Case {
  const char* what;
  std::function<Value()> input;
  const char* message;
};

// Reads each input as the record `T`. The assertion returns from this function alone, so an input
// that is wrongly accepted ends its table but not the rest of the calling test.
template <class T>
void expect_errors(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto r = json::read<T>(c.input());
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.message(), c.message) << c.what;
  }
}

// ---- written bodies -------------------------------------------------------------------------

TEST(FactusRecords, InvoiceIsWrittenFromTheRecordAlone) {
  // An unknown key at the top and in an item, optional customer fields and `observation` left
  // out, integers where the record holds doubles: the body is the record, byte for byte.
  auto from_args = json::read<FacturaPayload>(args(fixture("factura_payload_input.json")));
  ASSERT_TRUE(from_args.ok()) << from_args.message();
  EXPECT_EQ(json::write(*from_args), fixture("factura_payload_written.json"));

  // The server route reads the same text itself and must send the same bytes.
  auto from_text =
      json::read_text<FacturaPayload>(fixture("factura_payload_input.json"), json::Trailing::ignore);
  ASSERT_TRUE(from_text.ok()) << from_text.message();
  EXPECT_EQ(json::write(from_text.value()), fixture("factura_payload_written.json"));
}

// `devengados` and `deducciones` are kept as free JSON. Their own keys come out sorted, while the
// record's fields around them keep their fixed order.
TEST(FactusRecords, PayrollBreakdownsKeepTheirValuesWithSortedKeys) {
  auto nomina = json::read<NominaPayload>(args(fixture("nomina_payload_input.json")));
  ASSERT_TRUE(nomina.ok()) << nomina.message();
  EXPECT_EQ(nomina->empleado.salario, 1423500.0);
  EXPECT_EQ(json::write(*nomina), fixture("nomina_payload_written.json"));

  Value with_null = valid_nomina();
  with_null["devengados"] = nullptr;
  // The fraction has to survive reading and writing. `neto_pagar` is the last field, which is why
  // the text expected below ends in a closing brace.
  with_null["neto_pagar"] = 1500000.5;
  auto r = json::read<NominaPayload>(with_null);
  ASSERT_TRUE(r.ok()) << r.message();
  const std::string written = json::write(*r);
  // A breakdown that is null is written as null, not left out.
  EXPECT_NE(written.find(R"("devengados":null,"deducciones":null,)"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("neto_pagar":1500000.5})"), std::string::npos) << written;
}

TEST(FactusRecords, NoteGivenAsListIsWrittenAsObject) {
  auto nota = json::read<NotaPayload>(args(fixture("nota_payload_input.json")));
  ASSERT_TRUE(nota.ok()) << nota.message();
  EXPECT_FALSE(nota->factura_factus_id.has_value());
  EXPECT_EQ(json::write(*nota), fixture("nota_payload_written.json"));
}

// Reads positional lists and expects objects with named fields. Values held as doubles gain a
// decimal, so quantity 1 is written as 1.0, while the unsigned integers stay as they were, such as
// 70.
TEST(FactusRecords, ListFormsOfEveryRecord) {
  auto f = json::read<FacturaPayload>(factura_list());
  ASSERT_TRUE(f.ok()) << f.message();
  EXPECT_EQ(json::write(*f),
            R"({"numbering_range_id":1,"reference_code":"SETP1","observation":null,"payment_form":"1",)"
            R"("payment_method_code":"10","customer":{"identification":"1","dv":null,"company":"C",)"
            R"("trade_name":null,"names":null,"address":null,"email":null,"phone":null,)"
            R"("legal_organization_id":"2","tribute_id":"21","identification_document_id":"6",)"
            R"("municipality_id":"11001"},"items":[{"code_reference":"1","name":"n","quantity":1.0,)"
            R"("discount_rate":0.0,"price":1.5,"tax_rate":"19.00","unit_measure_id":70,"standard_code_id":1,)"
            R"("is_excluded":0,"tribute_id":1,"withholding_taxes":[]}]})");

  auto n = json::read<NominaPayload>(nomina_list());
  ASSERT_TRUE(n.ok()) << n.message();
  EXPECT_EQ(
      json::write(*n),
      R"({"periodo_inicio":"a","periodo_fin":"b","fecha_pago":"c","empleado":{"tipo_documento":"CC",)"
      R"("numero_documento":"1","nombres":"Ana","apellidos":"Paz","tipo_contrato":"fijo","salario":1423500.0,)"
      R"("cuenta_bancaria":null,"banco":null},"devengados":{},"deducciones":null,"total_devengado":1.0,)"
      R"("total_deducciones":2.0,"neto_pagar":3.0})");

  // These two are checked for acceptance only. The error tests cut or extend the same lists, so
  // they need to be valid to begin with.
  EXPECT_TRUE(json::read<NotaPayload>(nota_list()).ok());
  EXPECT_TRUE(json::read<FactusConfig>(config_list()).ok());
}

// ---- FactusConfig -----------------------------------------------------------------------------

TEST(FactusRecords, ConfigDefaultsOnlyForAbsentCredentials) {
  auto c = json::read<FactusConfig>(valid_config());
  ASSERT_TRUE(c.ok()) << c.message();
  EXPECT_TRUE(c->enabled);
  EXPECT_EQ(c->base_url, "https://api.test");
  // An absent credential reads as empty text, so later code can't tell it from one given as empty.
  EXPECT_EQ(c->client_id, "");
  EXPECT_EQ(c->api_key, "");

  // Three elements are the shortest list accepted, as `enabled`, `base_url` and `ambiente` have no
  // default.
  auto three = json::read<FactusConfig>(args(R"([false,"u","produccion"])"));
  ASSERT_TRUE(three.ok()) << three.message();
  EXPECT_EQ(three->ambiente, "produccion");
  // The list ends in the middle of the credentials: `client_id` and `client_secret` are taken from
  // it, and `email` falls back to its default.
  auto five = json::read<FactusConfig>(args(R"([true,"u","a","id","secret"])"));
  ASSERT_TRUE(five.ok()) << five.message();
  EXPECT_EQ(five->client_secret, "secret");
  EXPECT_EQ(five->email, "");
}

// Fixes which of several errors is reported. Values are read in sorted key order and the first bad
// one wins; missing fields are looked for only after the values that are present have been read.
TEST(FactusRecords, ConfigErrors) {
  expect_errors<FactusConfig>({
      {"client_id null",
       [] {
         auto v = valid_config();
         // The default stands in for an absent key only. A null is a value that is present, and of
         // the wrong type.
         v["client_id"] = nullptr;
         return v;
       },
       "invalid type: null, expected a string"},
      {"enabled as text",
       [] {
         auto v = valid_config();
         v["enabled"] = "1";
         return v;
       },
       "invalid type: string \"1\", expected a boolean"},
      {"no enabled",
       [] {
         auto v = valid_config();
         v.erase("enabled");
         return v;
       },
       "missing field `enabled`"},
      {"no ambiente",
       [] {
         auto v = valid_config();
         v.erase("ambiente");
         return v;
       },
       "missing field `ambiente`"},
      {"base_url before enabled",
       [] {
         auto v = valid_config();
         // Both values are wrong, and `base_url` sorts before `enabled`, so the boolean is the one
         // reported.
         v["enabled"] = 1;
         v["base_url"] = false;
         return v;
       },
       "invalid type: boolean `false`, expected a string"},
      {"bad value before missing key",
       [] {
         auto v = valid_config();
         v.erase("enabled");
         // `password` is present and wrong, so it is reported ahead of the missing `enabled`.
         v["password"] = 5;
         return v;
       },
       "invalid type: integer `5`, expected a string"},
      {"two elements", [] { return args(R"([true,"u"])"); },
       "invalid length 2, expected struct FactusConfig with 8 elements"},
      {"nine elements", [] { return resized(config_list(), 9); },
       "invalid length 9, expected fewer elements in array"},
      {"text", [] { return Value("x"); }, "invalid type: string \"x\", expected struct FactusConfig"},
      {"null", [] { return Value(nullptr); }, "invalid type: null, expected struct FactusConfig"},
  });
}

// ---- FacturaPayload, FactusCustomer, FactusItem ---------------------------------------------

TEST(FactusRecords, InvoiceErrors) {
  // Unsigned fields fail in two ways: a floating point number is an invalid type, while an integer
  // outside the range is an invalid value. The messages name no path, so callers can't tell from
  // them which item was at fault.
  expect_errors<FacturaPayload>({
      {"numbering_range_id 1.0",
       [] {
         auto v = valid_factura();
         // A whole number, but stored as floating point, and that is enough to refuse it.
         v["numbering_range_id"] = 1.0;
         return v;
       },
       "invalid type: floating point `1.0`, expected u32"},
      {"numbering_range_id -1",
       [] {
         auto v = valid_factura();
         v["numbering_range_id"] = -1;
         return v;
       },
       "invalid value: integer `-1`, expected u32"},
      {"numbering_range_id 2^32",
       [] {
         auto v = valid_factura();
         // The largest 32-bit unsigned value is 4294967295, so this is the first integer too
         // large.
         v["numbering_range_id"] = 4294967296ULL;
         return v;
       },
       "invalid value: integer `4294967296`, expected u32"},
      {"unit_measure_id 70.0",
       [] {
         auto v = valid_factura();
         v["items"][0]["unit_measure_id"] = 70.0;
         return v;
       },
       "invalid type: floating point `70.0`, expected u32"},
      {"customer before items",
       [] {
         auto v = valid_factura();
         v["customer"] = "x";
         // An object is wrong for `items` as well, but `customer` sorts first and ends the read.
         v["items"] = Value::object();
         return v;
       },
       "invalid type: string \"x\", expected struct FactusCustomer"},
      {"items before a missing reference_code",
       [] {
         auto v = valid_factura();
         v.erase("reference_code");
         // The wrong `items` value is met during reading, before the check that would find
         // `reference_code` missing.
         v["items"] = Value::object();
         return v;
       },
       "invalid type: map, expected a sequence"},
      {"item without withholding_taxes",
       [] {
         auto v = valid_factura();
         // There is no default list, so an item without withholding taxes must say so with an
         // empty one.
         v["items"][0].erase("withholding_taxes");
         return v;
       },
       "missing field `withholding_taxes`"},
      {"withholding_taxes null",
       [] {
         auto v = valid_factura();
         v["items"][0]["withholding_taxes"] = nullptr;
         return v;
       },
       "invalid type: null, expected a sequence"},
      {"customer of 11",
       [] {
         auto v = valid_factura();
         // Lists have to be complete even though six customer fields are optional. Unlike the
         // config, a customer gets no defaults for a missing tail.
         v["customer"] = resized(customer_list(), 11);
         return v;
       },
       "invalid length 11, expected struct FactusCustomer with 12 elements"},
      {"item of 12",
       [] {
         auto v = valid_factura();
         // One element more than the 11 fields. The message gives the actual length, 12, and is
         // worded differently from the one for a short list.
         v["items"][0] = resized(item_list(), 12);
         return v;
       },
       "invalid length 12, expected fewer elements in array"},
      {"item of 10",
       [] {
         auto v = valid_factura();
         v["items"][0] = Value::array({"1", "n"});
         return v;
       },
       "invalid length 2, expected struct FactusItem with 11 elements"},
      {"item as number",
       [] {
         auto v = valid_factura();
         v["items"][0] = 3;
         return v;
       },
       "invalid type: integer `3`, expected struct FactusItem"},
      {"customer without company",
       [] {
         auto v = valid_factura();
         v["customer"].erase("company");
         return v;
       },
       "missing field `company`"},
      {"dv as number",
       [] {
         auto v = valid_factura();
         // `dv` may be absent or null, but when it has a value that value must be text.
         v["customer"]["dv"] = 7;
         return v;
       },
       "invalid type: integer `7`, expected a string"},
      {"quantity as text",
       [] {
         auto v = valid_factura();
         // Text is not converted to a number, even where it would parse as one.
         v["items"][0]["quantity"] = "2";
         return v;
       },
       "invalid type: string \"2\", expected f64"},
      {"tax_rate as number",
       [] {
         auto v = valid_factura();
         v["items"][0]["tax_rate"] = 19;
         return v;
       },
       "invalid type: integer `19`, expected a string"},
      {"customer tribute_id as number",
       [] {
         auto v = valid_factura();
         v["customer"]["tribute_id"] = 21;
         return v;
       },
       "invalid type: integer `21`, expected a string"},
      {"no items",
       [] {
         auto v = valid_factura();
         // An empty list is accepted but an absent one is not.
         v.erase("items");
         return v;
       },
       "missing field `items`"},
      {"eight elements", [] { return resized(factura_list(), 8); },
       "invalid length 8, expected fewer elements in array"},
      {"six elements", [] { return resized(factura_list(), 6); },
       "invalid length 6, expected struct FacturaPayload with 7 elements"},
  });
}

// Reading checks types and presence, not meaning: an empty identification and a negative price
// both pass. Rules about such values have to be applied elsewhere.
TEST(FactusRecords, InvoiceShapeOnlyAndLastRepeatedKey) {
  Value v = valid_factura();
  v["items"] = Value::array();
  v["customer"]["identification"] = "";
  v["items"].push_back(valid_item());
  v["items"][0]["price"] = -5;
  auto r = json::read<FacturaPayload>(v);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->items[0].price, -5.0);

  // In the parsed arguments a repeated key has already collapsed to its last value.
  auto repeated = json::read<FacturaPayload>(args(
      R"({"reference_code":"A","numbering_range_id":1,"payment_form":"1","payment_method_code":"10",)"
      R"("customer":["1",null,"C",null,null,null,null,null,"2","21","6","1"],"items":[],"reference_code":"B"})"));
  ASSERT_TRUE(repeated.ok()) << repeated.message();
  EXPECT_EQ(repeated->reference_code, "B");

  // Read from request text, the same repetition is refused, with path and position.
  auto text = json::read_text<FacturaPayload>(R"({"reference_code":"A","reference_code":"B"})",
                                              json::Trailing::ignore);
  ASSERT_FALSE(text.ok());
  // The text is well-formed JSON, so the failure is not counted as a syntax error even though it
  // has a position.
  EXPECT_FALSE(text.syntax());
  // Column 23 is the opening quote of the second key: the brace, the 16 characters of the first
  // key, the colon, `"A"` and the comma take up columns 1 to 22. The other required fields are
  // absent too, but the repetition is met first.
  EXPECT_EQ(text.message(), "duplicate field `reference_code` at line 1 column 23");
  auto nested = json::read_text<FacturaPayload>(
      R"({"numbering_range_id":1,"customer":{"identification":"1","identification":"2"}})",
      json::Trailing::ignore);
  ASSERT_FALSE(nested.ok());
  // The path names the enclosing field, and column 58 is again where the repeated key begins.
  EXPECT_EQ(nested.message(), "customer: duplicate field `identification` at line 1 column 58");
  auto item = json::read_text<FacturaPayload>(R"({"items":[{"price":"1"}]})", json::Trailing::ignore);
  // For a wrong type the column is that of the value, not the key: `"1"` begins at column 20. The
  // path gives the item's index, counted from 0.
  EXPECT_EQ(item.message(), "items[0].price: invalid type: string \"1\", expected f64 at line 1 column 20");
}

// ---- NotaPayload, NominaPayload, NominaEmpleado ---------------------------------------------

TEST(FactusRecords, NoteErrors) {
  auto debito = valid_nota();
  debito["tipo"] = "debito";
  debito["observation"] = "ignored";
  auto ok = json::read<NotaPayload>(debito);
  ASSERT_TRUE(ok.ok()) << ok.message();
  EXPECT_EQ(ok->tipo, "debito");
  // `observation` belongs to the invoice but not to the note, so it is accepted as an unknown key
  // and dropped when the note is written.
  EXPECT_EQ(json::write(*ok).find("observation"), std::string::npos);

  expect_errors<NotaPayload>({
      {"motivo_codigo as number",
       [] {
         auto v = valid_nota();
         v["motivo_codigo"] = 2;
         return v;
       },
       "invalid type: integer `2`, expected a string"},
      {"items as object",
       [] {
         auto v = valid_nota();
         // An empty object does not pass for an empty list.
         v["items"] = Value::object();
         return v;
       },
       "invalid type: map, expected a sequence"},
      {"list of 7", [] { return resized(nota_list(), 7); },
       "invalid length 7, expected struct NotaPayload with 8 elements"},
      {"list of 9", [] { return resized(nota_list(), 9); },
       "invalid length 9, expected fewer elements in array"},
      {"text", [] { return Value("nota"); }, "invalid type: string \"nota\", expected struct NotaPayload"},
      {"number", [] { return Value(3.25); },
       "invalid type: floating point `3.25`, expected struct NotaPayload"},
      {"null", [] { return Value(nullptr); }, "invalid type: null, expected struct NotaPayload"},
      {"customer sorts before tipo",
       [] {
         auto v = valid_nota();
         v["tipo"] = 1;
         // `tipo` is wrong too, but the whole customer, including its check for missing fields, is
         // finished before `tipo` is read.
         v["customer"].erase("company");
         return v;
       },
       "missing field `company`"},
  });
}

TEST(FactusRecords, PayrollErrors) {
  expect_errors<NominaPayload>({
      {"no devengados",
       [] {
         auto v = valid_nomina();
         // `devengados` may be null, yet the key itself is required.
         v.erase("devengados");
         return v;
       },
       "missing field `devengados`"},
      {"salario as text",
       [] {
         auto v = valid_nomina();
         v["empleado"]["salario"] = "1";
         return v;
       },
       "invalid type: string \"1\", expected f64"},
      {"salario null",
       [] {
         auto v = valid_nomina();
         // Null is refused here because `salario` is not optional, unlike `cuenta_bancaria` and
         // `banco` in the same record.
         v["empleado"]["salario"] = nullptr;
         return v;
       },
       "invalid type: null, expected f64"},
      {"empleado before neto_pagar",
       [] {
         auto v = valid_nomina();
         // The employee is read completely before `neto_pagar`, so its missing name is reported
         // and the bad total is never reached.
         v["empleado"].erase("nombres");
         v["neto_pagar"] = "x";
         return v;
       },
       "missing field `nombres`"},
      {"first missing in field order",
       [] {
         auto v = valid_nomina();
         // Two fields are missing but one is reported, the first in the record's order:
         // `fecha_pago` is the third field and `neto_pagar` the ninth. They are erased in the
         // opposite order, which makes no difference.
         v.erase("neto_pagar");
         v.erase("fecha_pago");
         return v;
       },
       "missing field `fecha_pago`"},
      {"empleado as text",
       [] {
         auto v = valid_nomina();
         v["empleado"] = "x";
         return v;
       },
       "invalid type: string \"x\", expected struct NominaEmpleado"},
      {"empleado list of 7",
       [] {
         auto v = valid_nomina();
         // The seven that remain lack only `banco`, which an object may leave out but a list may
         // not.
         v["empleado"] = resized(empleado_list(), 7);
         return v;
       },
       "invalid length 7, expected struct NominaEmpleado with 8 elements"},
      {"empleado list of 9",
       [] {
         auto v = valid_nomina();
         v["empleado"] = resized(empleado_list(), 9);
         return v;
       },
       "invalid length 9, expected fewer elements in array"},
      {"list of 8", [] { return resized(nomina_list(), 8); },
       "invalid length 8, expected struct NominaPayload with 9 elements"},
      {"list of 10", [] { return resized(nomina_list(), 10); },
       "invalid length 10, expected fewer elements in array"},
      {"number", [] { return Value(1); }, "invalid type: integer `1`, expected struct NominaPayload"},
  });
  // The two bank fields are absent from the input and still written, as null, so the employee
  // object has all eight keys.
  auto no_bank = json::read<NominaEmpleado>(valid_empleado());
  ASSERT_TRUE(no_bank.ok());
  EXPECT_EQ(json::write(*no_bank),
            R"({"tipo_documento":"CC","numero_documento":"1","nombres":"Ana","apellidos":"Paz",)"
            R"("tipo_contrato":"fijo","salario":1423500.0,"cuenta_bancaria":null,"banco":null})");
}

// ---- FactusResponse -------------------------------------------------------------------------

TEST(FactusRecords, ResponseReadFromReplyAndWrittenInFieldOrder) {
  // White space around the reply is accepted and the unknown `extra` is ignored. The repeated `n`
  // lies inside `data`, which is free JSON, so its last value 2 stands; a repeated field of the
  // reply itself is an error.
  auto r = parse_factus_response(
      " {\"message\":\"ok\",\"data\":{\"bill\":{\"number\":\"S1\",\"cufe\":\"c\",\"total\":1.50,\"n\":1,"
      "\"n\":2}},"
      "\"status\":\"Created\",\"extra\":[1]}\r\n");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(
      json::write(*r),
      R"({"status":"Created","message":"ok","data":{"bill":{"cufe":"c","n":2,"number":"S1","total":1.5}}})");
  // The record written directly keeps its field order, status, message, data. Turned into a value
  // first, its keys are sorted, so `data` comes first.
  EXPECT_EQ(
      json::write_value(to_value(*r)),
      R"({"data":{"bill":{"cufe":"c","n":2,"number":"S1","total":1.5}},"message":"ok","status":"Created"})");

  // Absent, null and null in list form all leave `data` unset, and all three are written back as
  // null. After reading they can't be told apart.
  for (const char* body : {R"({"status":"OK","message":"m"})", R"({"status":"OK","message":"m","data":null})",
                           R"(["OK","m",null])"}) {
    auto none = parse_factus_response(body);
    ASSERT_TRUE(none.ok()) << body << ": " << none.message();
    EXPECT_FALSE(none->data.has_value()) << body;
    EXPECT_EQ(json::write(*none), R"({"status":"OK","message":"m","data":null})");
  }
  // `data` is not limited to objects: a list, a number or text is accepted as well, so code that
  // looks for keys in it has to check its type.
  for (const char* body :
       {R"({"status":"OK","message":"m","data":[1]})", R"({"status":"OK","message":"m","data":7})",
        R"({"status":"OK","message":"m","data":"x"})"}) {
    EXPECT_TRUE(parse_factus_response(body).ok()) << body;
  }
}

TEST(FactusRecords, ResponseParseFailures) {
  // Columns count from 1. In the second case the missing field is reported at the closing brace,
  // column 15, where the object ends. In the last, 36 characters come before the brackets, so
  // column 164 is the 128th opening bracket, nested inside the outer object.
  const std::pair<std::string, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"status":"OK"})", "missing field `message` at line 1 column 15"},
      {R"({"status":1,"message":"m"})",
       "status: invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"status":"OK","message":"m","status":"X"})", "duplicate field `status` at line 1 column 30"},
      {R"({"status":"OK","message":"m"}x)", "trailing characters at line 1 column 30"},
      {R"(["OK","m"])",
       "invalid length 2, expected struct FactusResponse with 3 elements at line 1 column 10"},
      {"<html>502</html>", "expected value at line 1 column 1"},
      {R"({"status":"OK","message":"m","data":)" + std::string(128, '[') + std::string(128, ']') + "}",
       "recursion limit exceeded at line 1 column 164"},
  };
  // Each body must fail with exactly its message, and the body itself is printed to show which
  // case went wrong.
  for (const auto& [body, message] : cases) {
    auto r = parse_factus_response(body);
    ASSERT_FALSE(r.ok()) << body;
    EXPECT_EQ(r.message(), message) << body;
  }
}

}  // namespace
}  // namespace qelo::factus
