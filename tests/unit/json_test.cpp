/*
 * Pins the exact bytes the JSON layer writes and the exact words it uses to refuse input. Small
 * record types declare their fields through `json_record`, and the tests run them through three
 * paths: writing to text, reading from an already parsed `Value`, and reading straight from text.
 * The two readers differ on purpose: the value reader sees sorted keys with duplicates already
 * merged and reports no location, while the text reader follows the order written, refuses
 * repeated fields and adds path, line and column. Expected messages are compared whole, so
 * changing a word or a field's position breaks them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "json/json.h"

namespace qelo::json_test {

using qelo::json::Value;
namespace json = qelo::json;

// A record with one member of every kind the layer supports.
struct Inner {
  std::string name;
  // An absent key or a null both leave this empty, and empty is written as null. The array form
  // still needs its place: `["n"]` is refused for having 1 element instead of 2.
  std::optional<std::string> note;
};
// The order of the fields sets both the order of the written keys and the positions in the array
// form. The name given here is the one that error messages show after "struct".
constexpr auto json_record(json::tag<Inner>) {
  return json::record("Inner", json::field("name", &Inner::name), json::field("note", &Inner::note));
}

struct Sample {
  std::uint32_t count = 0;
  std::string text;
  bool flag = false;
  double amount = 0;
  Inner inner;
  std::vector<Inner> list;
  std::vector<Value> extra;
  std::string fallback;
};
// Only `fallback` may be missing, and being last it may also be left off the array form: 7 or 8
// elements are accepted, 6 are not. A default covers absence only, so an explicit null is still
// refused.
constexpr auto json_record(json::tag<Sample>) {
  return json::record("Sample", json::field("count", &Sample::count), json::field("text", &Sample::text),
                      json::field("flag", &Sample::flag), json::field("amount", &Sample::amount),
                      json::field("inner", &Sample::inner), json::field("list", &Sample::list),
                      json::field("extra", &Sample::extra),
                      json::field_or_default("fallback", &Sample::fallback));
}

// Both fields have defaults, so a test can give just the one whose limits it checks.
struct Wide {
  std::uint64_t u = 0;
  std::int64_t i = 0;
};
constexpr auto json_record(json::tag<Wide>) {
  return json::record("Wide", json::field_or_default("u", &Wide::u), json::field_or_default("i", &Wide::i));
}

// Sample's shape with `extra` left unread.
struct SampleShape {
  std::uint32_t count = 0;
  std::string text;
  bool flag = false;
  double amount = 0;
  Inner inner;
  std::vector<Inner> list;
  // The elements' contents are dropped, but the member itself must still be an array: `"extra":{}`
  // is an error.
  std::vector<json::Unread> extra;
  std::string fallback;
};
// Carries the name "Sample" and the same field order, because the tests expect its error texts to
// equal those of `Sample` word for word.
constexpr auto json_record(json::tag<SampleShape>) {
  return json::record("Sample", json::field("count", &SampleShape::count), json::field("text", &SampleShape::text),
                      json::field("flag", &SampleShape::flag), json::field("amount", &SampleShape::amount),
                      json::field("inner", &SampleShape::inner), json::field("list", &SampleShape::list),
                      json::field("extra", &SampleShape::extra),
                      json::field_or_default("fallback", &SampleShape::fallback))
      .read_only();
}

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(QELO_FIXTURES_DIR) + "/json/" + name, std::ios::binary);
  // An ASSERT cannot be used in a function that returns a value, so a file that fails to open is
  // reported here and the caller goes on with an empty string.
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (!text.empty() && text.back() == '\n') text.pop_back();  // editors add one; the bytes before it count
  return text;
}

// The smallest object `Sample` accepts, without `fallback` and `note`. It is 87 characters long,
// and the column expected in FirstValueOnlyWhenAsked depends on that length.
const char* kValidSample =
    R"({"count":3,"text":"t","flag":true,"amount":1,"inner":{"name":"n"},"list":[],"extra":[]})";

// ---- writing -------------------------------------------------------------------------------

TEST(JsonWriter, FloatsMatchTheGoldenFile) {
  const std::vector<double> values = {0.00001, 1000000000000000.0, 1e16, 1.5e-7, 2.0, 10000.0};
  EXPECT_EQ(json::write(values), fixture("floats.json"));
}

TEST(JsonWriter, FloatForms) {
  struct Case {
    double value;
    const char* text;
  };
  // The digits are the fewest that read back as the same double. Plain notation covers the middle
  // range and always shows a fraction, so 1423500 becomes `1423500.0` and stays a float when read
  // again. Below, the switch to an exponent lies between 0.000012345 and 0.000009; above,
  // 9999999999999998.0 is still plain and 1e16 is not. Positive exponents carry a plus sign. NaN
  // and the infinities have no JSON form and become null.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1423500, "1423500.0"},
      {1500000.5, "1500000.5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.000009, "9e-6"},
      {0.000012345, "0.000012345"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.2345678901234567e15, "1234567890123456.8"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {-1e16, "-1e+16"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::format_number(c.value), c.text) << c.text;
    // Every finite form reads back as the same double.
    if (std::isfinite(c.value)) {
      auto back = json::parse(c.text);
      ASSERT_TRUE(back.ok()) << c.text;
      // -0.0 and 0.0 compare equal here, so the sign of zero is covered by the text comparison
      // above.
      EXPECT_EQ(back->get<double>(), c.value) << c.text;
    }
  }
}

TEST(JsonWriter, StringsEscapeOnlyQuotesBackslashesAndControls) {
  // The NUL is appended separately because building a string from a literal stops at the first
  // one. The slash and 0x7F must come out unescaped, while control characters without a short form
  // use four lower-case hex digits.
  const std::string in = std::string("a\"b\\c/\b\f\n\r\t\x01\x1f\x7f ñ — é") + std::string(1, '\0') + "z";
  EXPECT_EQ(json::write(in), "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f ñ — é\\u0000z\"");
}

// The input literals are split before each letter because a hex escape takes in every hex digit
// that follows: `\x80b` would be read as one escape.
TEST(JsonWriter, InvalidUtf8IsWrittenAsReplacementCharacters) {
  // A stray continuation byte, a truncated three-byte sequence, an encoded surrogate and an
  // over-long form: each maximal bad run becomes one U+FFFD; the valid text around it stays.
  const std::string in =
      "a\x80"
      "b\xE2\x82"
      "c\xED\xA0\x80"
      "d\xC0\xAF"
      "e\xF0\x9F\x98\x80";
  // E2 82 is a valid start cut short, so it counts as one bad run. After ED the byte A0 is not
  // allowed, so ED, A0 and 80 are replaced one by one, giving three. C0 can never start a
  // character, so C0 AF gives two. The four-byte emoji passes unchanged.
  EXPECT_EQ(json::write(in),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "d\xEF\xBF\xBD\xEF\xBF\xBD"
            "e\xF0\x9F\x98\x80\"");
  auto back = json::parse(json::write(in));
  EXPECT_TRUE(back.ok()) << "the writer's output is always valid JSON";
}

TEST(JsonWriter, GenericValuesSortKeysAndKeepIntegers) {
  auto v =
      json::parse(R"({"b":1,"a":[1.0,2,-3,18446744073709551615,1.50,1e2],"c":{"z":null,"y":"x","B":true}})");
  ASSERT_TRUE(v.ok()) << v.message();
  // A number's spelling decides its kind: `2` stays an integer, while `1.0` and `1e2` are floats
  // and come back as `1.0` and `100.0`. The largest unsigned 64-bit value must not pass through a
  // double, which would round it.
  EXPECT_EQ(json::write_value(*v),
            R"({"a":[1.0,2,-3,18446744073709551615,1.5,100.0],"b":1,"c":{"B":true,"y":"x","z":null}})");
  // Byte order, not locale order: upper case and digits before lower case, UTF-8 after ASCII.
  Value o = Value::object();
  o["é"] = 1;
  o["z"] = 2;
  o["Z"] = 3;
  o["1"] = 4;
  EXPECT_EQ(json::write_value(o), "{\"1\":4,\"Z\":3,\"z\":2,\"é\":1}");
}

TEST(JsonWriter, RecordsInFieldOrderWithEveryKey) {
  Sample s;
  s.count = 7;
  s.text = "x";
  s.amount = 2;
  s.inner.name = "n";
  s.list = {Inner{"a", "b"}};
  s.extra = {Value::object({{"b", 1}, {"a", 2.0}}), Value(nullptr)};
  // No key is left out: the false flag, the empty note and the empty fallback all appear. Record
  // keys keep their declared order, while the generic object in `extra` is sorted, so its `b` and
  // `a` swap places.
  EXPECT_EQ(json::write(s),
            R"({"count":7,"text":"x","flag":false,"amount":2.0,"inner":{"name":"n","note":null},)"
            R"("list":[{"name":"a","note":"b"}],"extra":[{"a":2.0,"b":1},null],"fallback":""})");
}

TEST(JsonWriter, WriterPlacesSeparators) {
  std::string out;
  // The caller gives only tokens, and the writer works out commas and colons from its position.
  // Each key must be followed by exactly one value, which may be a whole array or object. The text
  // is complete in `out` after the last `end_object`.
  json::Writer w(out);
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.unsigned_integer(1);
  w.signed_integer(-1);
  w.begin_object();
  w.end_object();
  w.end_array();
  w.key("b");
  w.string("c");
  w.end_object();
  EXPECT_EQ(out, R"({"a":[1,-1,{}],"b":"c"})");
}

// ---- reading parsed values -----------------------------------------------------------------

struct ErrorCase {
  const char* input;
  const char* message;
};

// Parsed the way the desktop arguments arrive: sorted keys, last duplicate wins.
Value args(const char* text) {
  // This is the parser of `Value` itself, not `json::parse`, so inputs given here must be
  // well-formed JSON. Syntax faults are tested with the text reader.
  return Value::parse(text);
}

TEST(JsonRecordReader, AcceptsBothFormsAndIgnoresUnknownKeys) {
  // Mixes both forms in one input: `inner` comes as an array and the list element as an object.
  // The unknown key `zzz` sorts last and is skipped with all it contains.
  auto a = json::read<Sample>(args(
      R"({"zzz":{"deep":[1]},"count":3,"text":"t","flag":true,"amount":1,"inner":["n",null],"list":[{"name":"m","note":"x"}],"extra":[1,{"k":2}]})"));
  ASSERT_TRUE(a.ok()) << a.message();
  EXPECT_EQ(a->count, 3u);
  EXPECT_EQ(a->amount, 1.0);
  EXPECT_EQ(a->inner.name, "n");
  EXPECT_FALSE(a->inner.note.has_value());
  ASSERT_EQ(a->list.size(), 1u);
  EXPECT_EQ(a->list[0].note, "x");
  EXPECT_EQ(a->extra[1]["k"], 2);
  EXPECT_EQ(a->fallback, "");

  // Seven elements are enough because only `fallback` is left out; the next input supplies it as
  // the eighth.
  auto b = json::read<Sample>(args(R"([3,"t",true,1.5,{"name":"n"},[],[]])"));
  ASSERT_TRUE(b.ok()) << b.message();
  EXPECT_EQ(b->amount, 1.5);
  auto c = json::read<Sample>(args(R"([3,"t",true,1.5,{"name":"n"},[],[],"f"])"));
  ASSERT_TRUE(c.ok()) << c.message();
  EXPECT_EQ(c->fallback, "f");
}

TEST(JsonRecordReader, ErrorTexts) {
  // "Invalid type" means the wrong kind of value, "invalid value" the right kind out of range: for
  // a u32, `70.0` is the first and `-1` the second. Sorted keys explain why
  // `{"text":1,"amount":"x"}` complains about `amount`. Array elements are judged before the
  // length, so `[3,2,true]` reports the 2 and not its three elements.
  const ErrorCase cases[] = {
      {R"({"text":"t"})", "missing field `count`"},
      {"null", "invalid type: null, expected struct Sample"},
      {"true", "invalid type: boolean `true`, expected struct Sample"},
      {"-4", "invalid type: integer `-4`, expected struct Sample"},
      {"70.0", "invalid type: floating point `70.0`, expected struct Sample"},
      {"\"a\\\"b\\\\\\n\"", "invalid type: string \"a\\\"b\\\\\\n\", expected struct Sample"},
      // Each {found} form in a text field.
      {R"({"text":null})", "invalid type: null, expected a string"},
      {R"({"text":false})", "invalid type: boolean `false`, expected a string"},
      {R"({"text":2})", "invalid type: integer `2`, expected a string"},
      {R"({"text":-2})", "invalid type: integer `-2`, expected a string"},
      {R"({"text":2.5})", "invalid type: floating point `2.5`, expected a string"},
      {R"({"text":1e16})", "invalid type: floating point `1e+16`, expected a string"},
      {R"({"text":[]})", "invalid type: sequence, expected a string"},
      {R"({"text":{}})", "invalid type: map, expected a string"},
      {R"({"flag":"1"})", "invalid type: string \"1\", expected a boolean"},
      {R"({"amount":"1"})", "invalid type: string \"1\", expected f64"},
      {R"({"amount":null})", "invalid type: null, expected f64"},
      {R"({"list":{}})", "invalid type: map, expected a sequence"},
      {R"({"inner":"x"})", "invalid type: string \"x\", expected struct Inner"},
      {R"({"fallback":null})", "invalid type: null, expected a string"},
      // Whole numbers.
      {R"({"count":70.0})", "invalid type: floating point `70.0`, expected u32"},
      {R"({"count":7e1})", "invalid type: floating point `70.0`, expected u32"},
      {R"({"count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"count":"1"})", "invalid type: string \"1\", expected u32"},
      // Errors inside nested records carry no location.
      {R"({"inner":{}})", "missing field `name`"},
      {R"({"list":[{"name":"a"},{"name":1}]})", "invalid type: integer `1`, expected a string"},
      // Present values are judged in key order before any missing field.
      {R"({"text":1,"amount":"x"})", "invalid type: string \"x\", expected f64"},
      {R"({"inner":{},"list":1})", "missing field `name`"},
      {R"({"list":1})", "invalid type: integer `1`, expected a sequence"},
      // Array form.
      {"[]", "invalid length 0, expected struct Sample with 8 elements"},
      {R"([3,"t",true,1,{"name":"n"},[]])", "invalid length 6, expected struct Sample with 8 elements"},
      {R"([3,"t",true,1,{"name":"n"},[],[],"f",9])", "invalid length 9, expected fewer elements in array"},
      {R"([3,"t",true,1,{"name":"n"},[],[],"f",9,9])", "invalid length 10, expected fewer elements in array"},
      {R"([3,2,true])", "invalid type: integer `2`, expected a string"},
      {R"({"inner":["n"]})", "invalid length 1, expected struct Inner with 2 elements"},
  };
  for (const ErrorCase& c : cases) {
    auto r = json::read<Sample>(args(c.input));
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.message(), c.message) << c.input;
  }
}

TEST(JsonRecordReader, WholeNumberLimitsAreAccepted) {
  auto a = json::read<Sample>(args(
      R"({"count":4294967295,"text":"t","flag":true,"amount":18446744073709551615,"inner":{"name":"n"},"list":[],"extra":[]})"));
  ASSERT_TRUE(a.ok()) << a.message();
  EXPECT_EQ(a->count, 4294967295u);
  // A double cannot hold 18446744073709551615 exactly, so it rounds to the next power of two, one
  // higher. The f64 field accepts that rounding, whereas integer fields never round.
  EXPECT_EQ(a->amount, 18446744073709551616.0);

  auto w = json::read<Wide>(args(R"({"u":18446744073709551615,"i":-9223372036854775808})"));
  ASSERT_TRUE(w.ok()) << w.message();
  EXPECT_EQ(w->u, UINT64_MAX);
  EXPECT_EQ(w->i, INT64_MIN);
  // One above the largest i64. The message must quote the number as written and not a wrapped
  // negative.
  EXPECT_EQ(json::read<Wide>(args(R"({"i":9223372036854775808})")).message(),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(json::read<Wide>(args(R"({"u":-1})")).message(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(json::read<Wide>(args(R"({"i":3600.0})")).message(),
            "invalid type: floating point `3600.0`, expected i64");
}

// In nlohmann a braced list of pairs that each begin with a string becomes an object, which is how
// `v` and its `inner` are built.
TEST(JsonRecordReader, ValuesBuiltInCodeReadLikeParsedOnes) {
  // json(5) is a signed integer inside nlohmann; it must still count as a whole number.
  Value v = {{"count", 5},
             {"text", "t"},
             {"flag", true},
             {"amount", 1},
             {"inner", {{"name", "n"}}},
             {"list", Value::array()},
             {"extra", Value::array()}};
  auto r = json::read<Sample>(v);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r->count, 5u);
  // Plain types can be read without any record around them.
  EXPECT_EQ(json::read<std::string>(Value(5)).message(), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(*json::read<std::string>(Value("x")), "x");
}

// ---- reading text ---------------------------------------------------------------------------

TEST(JsonTextReader, ReadsInTextOrderAndRefusesDuplicateFields) {
  auto ok = json::read_text<Sample>(kValidSample, json::Trailing::whitespace_only);
  ASSERT_TRUE(ok.ok()) << ok.message();

  struct Case {
    const char* input;
    bool syntax;
    const char* message;
  };
  // Wrong types are reported at the value's first character, duplicates at the opening quote of
  // the second key, and missing fields or short arrays at the closing bracket. In `{"text":1,...`
  // the 1 is the ninth character, hence column 9. The path joins field names with dots and shows
  // array positions as `[1]`, also for records in array form. Syntax faults carry no path, even
  // inside `inner`.
  const Case cases[] = {
      // Keys in the order written: `text` comes before `amount` here.
      {R"({"text":1,"amount":"x"})", false,
       "text: invalid type: integer `1`, expected a string at line 1 column 9"},
      {R"({"count":1,"count":2})", false, "duplicate field `count` at line 1 column 12"},
      // A duplicate after a bad value: the bad value is met first.
      {R"({"text":1,"text":"a"})", false,
       "text: invalid type: integer `1`, expected a string at line 1 column 9"},
      // Unknown keys may repeat; only fields are checked.
      {R"({"x":1,"x":2})", false, "missing field `count` at line 1 column 13"},
      {"{\n  \"count\": 1,\n  \"inner\": {\"note\": 5}\n}", false,
       "inner.note: invalid type: integer `5`, expected a string at line 3 column 21"},
      {R"({"list":[{"name":"a"},{"note":null}]})", false,
       "list[1]: missing field `name` at line 1 column 35"},
      {R"({"list":[{"name":"a"},["b",7]]})", false,
       "list[1][1]: invalid type: integer `7`, expected a string at line 1 column 28"},
      {R"([3,"t",true,1,{"name":"n"}])", false,
       "invalid length 5, expected struct Sample with 8 elements at line 1 column 27"},
      {"\"x\"", false, "invalid type: string \"x\", expected struct Sample at line 1 column 1"},
      // Too many elements: the reader stops at the extra element, a syntax fault.
      {R"([3,"t",true,1,{"name":"n"},[],[],"f",9])", true, "trailing characters at line 1 column 38"},
      {R"({"inner":["n",null,1]})", true, "trailing characters at line 1 column 20"},
  };
  for (const Case& c : cases) {
    auto r = json::read_text<Sample>(c.input, json::Trailing::whitespace_only);
    ASSERT_FALSE(r.ok()) << c.input;
    // `syntax()` separates text that is not acceptable JSON from valid JSON of the wrong shape.
    EXPECT_EQ(r.syntax(), c.syntax) << c.input;
    EXPECT_EQ(r.message(), c.message) << c.input;
    // A shape with unread members refuses the same texts with the same words.
    auto shape = json::read_text<SampleShape>(c.input, json::Trailing::whitespace_only);
    ASSERT_FALSE(shape.ok()) << c.input;
    EXPECT_EQ(shape.message(), c.message) << c.input;
  }
  EXPECT_TRUE(json::read_text<SampleShape>(kValidSample, json::Trailing::whitespace_only).ok());
  // The brace after `"extra":` is character 85, so even an unread member is located exactly.
  EXPECT_EQ(json::read_text<SampleShape>(R"({"count":3,"text":"t","flag":true,"amount":1,"inner":{"name":"n"},)"
                                         R"("list":[],"extra":{}})",
                                         json::Trailing::whitespace_only)
                .message(),
            "extra: invalid type: map, expected a sequence at line 1 column 85");
}

TEST(JsonTextReader, SyntaxErrorsCarryLineAndColumn) {
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{a:1}", "key must be a string at line 1 column 2"},
      {"{\"a\":1\n\"b\":2}", "expected `,` or `}` at line 2 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulL", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1e999", "number out of range at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"a\xC3(\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
  };
  for (const ErrorCase& c : cases) {
    auto r = json::parse(c.input);
    ASSERT_FALSE(r.ok()) << c.input;
    EXPECT_EQ(r.message(), c.message) << c.input;
  }
}

TEST(JsonTextReader, StringsDecodeEscapesAndKeepUtf8) {
  auto v = json::parse(R"(["\u00e9\u00F1 \ud83d\ude00 \/ \"", "ñandú — 😀", "\u0000"])");
  ASSERT_TRUE(v.ok()) << v.message();
  EXPECT_EQ((*v)[0], "é\xC3\xB1 😀 / \"");
  EXPECT_EQ((*v)[1], "ñandú — 😀");
  EXPECT_EQ((*v)[2], std::string(1, '\0'));
}

TEST(JsonTextReader, NestingUpTo128LevelsOnly) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(json::parse(nested(128)).ok());
  auto deep = json::parse(nested(129));
  ASSERT_FALSE(deep.ok());
  // Column 129 is the first bracket beyond the limit, so the parser stops there without looking
  // further.
  EXPECT_EQ(deep.message(), "recursion limit exceeded at line 1 column 129");
  // Objects count the same way, and the limit holds inside a record's generic members.
  std::string objects;
  for (int i = 0; i < 129; ++i) objects += "{\"a\":";
  objects += "1" + std::string(129, '}');
  EXPECT_FALSE(json::parse(objects).ok());
  // The record's own brace takes one level, so 128 brackets inside it are one too many.
  // `{"extra":` is 9 characters long and the last opening bracket is at 9 + 128 = 137. The missing
  // `count` is never reported because the limit is hit first.
  std::string body = std::string(R"({"extra":)") + nested(128) + "}";
  auto r = json::read_text<Sample>(body, json::Trailing::ignore);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.syntax());
  EXPECT_EQ(r.message(), "recursion limit exceeded at line 1 column 137");
  // A million brackets is refused, not a stack overflow.
  EXPECT_FALSE(json::parse(nested(1000000)).ok());
}

TEST(JsonTextReader, FirstValueOnlyWhenAsked) {
  // The sample fills columns 1 to 87 and the space is column 88, so the garbage starts at 89.
  std::string body = std::string(kValidSample) + " trailing garbage {";
  EXPECT_TRUE(json::read_text<Sample>(body, json::Trailing::ignore).ok());
  auto strict = json::read_text<Sample>(body, json::Trailing::whitespace_only);
  ASSERT_FALSE(strict.ok());
  EXPECT_TRUE(strict.syntax());
  EXPECT_EQ(strict.message(), "trailing characters at line 1 column 89");
  EXPECT_TRUE(
      json::read_text<Sample>(std::string(kValidSample) + " \r\n\t", json::Trailing::whitespace_only).ok());
  // A form feed is not JSON white space.
  EXPECT_FALSE(
      json::read_text<Sample>(std::string(kValidSample) + "\f", json::Trailing::whitespace_only).ok());
}

TEST(JsonTextReader, GenericParseKeepsTheLastOfRepeatedKeys) {
  auto v = json::parse(R"({"b":1,"a":2,"b":{"y":1,"x":2,"y":3}})");
  ASSERT_TRUE(v.ok()) << v.message();
  // Repeats are allowed at every depth here, unlike the fields of a record: the object replaces
  // the first `b`, and inside it `y` ends up as 3.
  EXPECT_EQ(json::write_value(*v), R"({"a":2,"b":{"x":2,"y":3}})");
  // Numbers keep their kind: unsigned, signed, beyond 64 bits as a double, tiny as zero.
  auto n = json::parse("[18446744073709551615,-9223372036854775808,18446744073709551616,1e-400,-0]");
  ASSERT_TRUE(n.ok()) << n.message();
  EXPECT_TRUE((*n)[0].is_number_unsigned());
  EXPECT_TRUE((*n)[1].is_number_integer());
  EXPECT_TRUE((*n)[2].is_number_float());
  // Too small a number becomes 0.0, whereas one too large, such as `1e999`, is an error. `-0` has
  // no fraction or exponent, so it is an integer and loses its sign.
  EXPECT_EQ(json::write_value(*n),
            "[18446744073709551615,-9223372036854775808,1.8446744073709552e+19,0.0,0]");
}

}  // namespace qelo::json_test
