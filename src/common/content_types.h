#pragma once

#include <string_view>

namespace qelo {

// The content type of a web file by its name's extension (case-insensitive);
// "application/octet-stream" when unknown.
std::string_view content_type_for_name(std::string_view file_name);

}  // namespace qelo
