// Reading JSON text into a generic value.

#include "json/json.h"

namespace qelo::json {

Result<Value> parse(std::string_view text, Trailing trailing) {
  detail::TextTree tree;
  if (auto fault = detail::parse_text(text, trailing, tree)) return make_error(detail::describe(text, *fault));
  return detail::to_value(tree.root());
}

}  // namespace qelo::json
