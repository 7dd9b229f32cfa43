#pragma once

// Compressed JSON replies for clients that take them (Accept-Encoding): gzip, which every browser
// takes, and brotli, which browsers take only over https and on this machine. A till polling the
// whole product list on a shop's Wi-Fi moves a seventh of the bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qelo::server {

enum class Coding { identity, gzip, br };

// The Content-Encoding name of a coding ("" for identity).
std::string_view coding_name(Coding coding);

// How much work a compression is worth: a reply sent once gets the quick one; a kept reply, sent
// again to every client until the data changes, the smaller one.
enum class Effort { once, kept };

// The coding to send a body in, by the request's Accept-Encoding (absent: identity). A quick
// compression prefers gzip (cheaper for the same size at its fastest), a kept one brotli (smaller).
Coding choose_coding(std::optional<std::string_view> accept_encoding, Effort effort);

// A reply that fits in one packet of the shop's network gains nothing from compression.
inline constexpr std::size_t kCompressFromBytes = 1400;

// `body` in `coding` (not identity), in the standard gzip or brotli stream format; empty when it
// could not be compressed (the body then goes as it is).
std::string compress(std::string_view body, Coding coding, Effort effort);

}  // namespace qelo::server
