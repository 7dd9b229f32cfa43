#pragma once

#include <string_view>

namespace qelo {

// The content type of a web file by its name's extension (case-insensitive);
// "application/octet-stream" when unknown.
std::string_view content_type_for_name(std::string_view file_name);

// Whether a Content-Type value names the media type `type` (given in lower case), whatever its
// letter case, the blanks around it and its parameters ("Application/JSON; charset=utf-8").
bool is_media_type(std::string_view content_type, std::string_view type);

}  // namespace qelo
