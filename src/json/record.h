#pragma once

// Field tables for records read and written through json/json.h (see the example there).

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace qelo::json {

template <class T>
struct tag {};

// A member that takes any JSON value and keeps nothing of it: a record made with it checks a
// text's shape (the same refusals as the full record) without building the values.
struct Unread {};

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

enum class Presence {
  required,   // absent key: "missing field `key`"
  optional,   // std::optional member: absent key or null is none
  defaulted,  // absent key (or missing trailing array element) keeps the value-initialised value
};

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
};

template <class R, class... Fs>
struct Record {
  std::string_view name;
  std::tuple<Fs...> fields;
  bool writable = true;

  static constexpr std::size_t size = sizeof...(Fs);

  constexpr Record read_only() const {
    Record copy = *this;
    copy.writable = false;
    return copy;
  }
};

// A field whose key must be present, or, for a std::optional member, may be absent or null.
template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
  return {key, member, detail::is_optional<M>::value ? Presence::optional : Presence::required};
}

// A field that keeps its default when its key is absent (a present null is still an error).
template <class R, class M>
constexpr Field<R, M> field_or_default(std::string_view key, M R::*member) {
  return {key, member, Presence::defaulted};
}

// `name` is what messages call the record: "struct {name}".
template <class R, class M, class... Fs>
constexpr Record<R, Field<R, M>, Fs...> record(std::string_view name, Field<R, M> first, Fs... rest) {
  return {name, std::tuple<Field<R, M>, Fs...>(first, rest...)};
}

// A type with a field table.
template <class T>
concept IsRecord = requires {
  json_record(tag<T>{});
};

}  // namespace qelo::json
