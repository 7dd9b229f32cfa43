/*
 * Turns a request target into a file below one folder and works out the header values that go with
 * it. request_path decodes and normalises the target, resolve_static joins the result to the
 * canonical `root` name by name, checks what is on disk and gives a StaticTarget, which
 * cache_control_for then reads with the same `root`. The range, date and encoding functions stand
 * apart: they work on header text alone and answer input they cannot read with a plain fallback
 * value rather than an exception.
 */
#include "server/static_files.h"

#include "common/cache_control.h"
#include "common/content_types.h"
#include "common/site_paths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

namespace qelo::server {

namespace fs = std::filesystem;

namespace {

// -1 rather than 0 marks a byte that is no hex digit, so that percent_decode can tell "%0g" from
// "%00".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `root` has to be canonical, because its names are compared with those of a canonical path. A
// file system error counts as outside.
bool inside(const fs::path& root, const fs::path& candidate) {
  std::error_code ec;
  // `candidate` is `root` (canonical) joined with plain names: it can only lead out of `root`
  // through a symbolic link below it. Without one (the usual case) it is inside, found with one
  // lstat per name below `root` rather than a readlink per name of the whole path.
  const fs::path below = candidate.lexically_relative(root);
  if (!below.empty() && *below.begin() != "..") {
    fs::path walked = root;
    bool linked = false;
    for (const auto& name : below) {
      // A candidate equal to `root` comes out as ".", which names nothing to look at.
      if (name == ".") continue;
      walked /= name;
      const auto status = fs::symlink_status(walked, ec);
      if (ec) return false;
      // A link is no refusal by itself. The walk ends here because lstat on a longer path would
      // follow the link; canonical() below then decides by where it really leads.
      if (fs::is_symlink(status)) {
        linked = true;
        break;
      }
    }
    if (!linked) return true;
  }
  fs::path real = fs::canonical(candidate, ec);
  if (ec) return false;
  auto r = root.begin();
  auto c = real.begin();
  // Whole names are compared, not characters: for the root /srv/dist, the path /srv/dist-old/x
  // differs at the second name, though its text starts the same.
  for (; r != root.end(); ++r, ++c) {
    if (c == real.end() || *r != *c) return false;
  }
  return true;
}

// `path` as it goes in a Location header: each byte a URI path does not take as it stands is
// percent-encoded. Built from the read path, so "//assets" never sends the browser to a host.
std::string encoded_path(std::string_view path) {
  // "%", "?" and "#" are left out on purpose: in a decoded path they are part of a name, and sent
  // bare they would start an escape, a query or a fragment.
  static constexpr std::string_view kAsItStands = "-._~!$&'()*+,;=:@/";
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        kAsItStands.find(c) != std::string_view::npos) {
      out += c;
      continue;
    }
    // Without the unsigned step a byte above 0x7F could be negative and index outside kHex. The
    // byte 0xC3 gives 12 and 3, hence "%C3".
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

// The error_code overload makes a missing or unreadable path a plain false instead of an
// exception.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

// Decodes in one pass and never reads its own output again: "%2541" becomes "%41", not "A". A "+"
// stays a "+".
std::optional<std::string> percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    // Both digits must lie within the text: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41"
    // with size 3 goes on.
    if (i + 2 >= in.size()) return std::nullopt;
    int hi = hex_value(in[i + 1]);
    int lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<std::string> request_path(std::string_view target) {
  // The query is cut off before decoding, so that an encoded "%3F" stays part of a name.
  const std::string_view raw = target.substr(0, target.find_first_of("?#"));
  if (raw.empty() || raw.front() != '/') return std::nullopt;
  // This has to look at the raw text: once decoded, a "%2F" could not be told from a real
  // separator. Only the second digit has letters to fold, and an escape cut short at the end is
  // left for percent_decode to refuse.
  for (std::size_t i = 0; i + 2 < raw.size(); ++i) {
    if (raw[i] != '%') continue;
    const char hi = raw[i + 1];
    const char lo = static_cast<char>(std::tolower(static_cast<unsigned char>(raw[i + 2])));
    if ((hi == '2' && lo == 'f') || (hi == '5' && lo == 'c')) return std::nullopt;
  }
  auto decoded = percent_decode(raw);
  // A NUL would end the name early in the C file calls, which would then open another path than
  // the one checked here.
  if (!decoded || decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos) {
    return std::nullopt;
  }

  // The segments are views into `decoded`, which must stay unchanged until `path` is built.
  std::vector<std::string_view> segments;
  bool trailing_slash = false;
  std::string_view rest = std::string_view(*decoded).substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    // Decoding came first, so "%2e%2e" counts as ".." too. "/a/../../b" drops a, then finds no
    // segment left to drop and is refused.
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (last) {
      // "/a/", "/a/." and "/a/b/.." all name the folder a.
      trailing_slash = segment.empty() || segment == "." || segment == "..";
      break;
    }
    rest = rest.substr(slash + 1);
  }
  std::string path;
  path.reserve(decoded->size());
  for (const auto& segment : segments) {
    path += '/';
    path += segment;
  }
  // One slash at most is added: "/a/.." leaves no segments and gives "/", "/a/./b/" gives "/a/b/".
  if (path.empty() || trailing_slash) path += '/';
  return path;
}

StaticTarget resolve_static(const fs::path& root, std::string_view target) {
  StaticTarget forbidden{StaticTarget::Kind::forbidden, {}, {}};
  const auto path = request_path(target);
  if (!path) return forbidden;
  // Whichever of "?" and "#" comes first decides: in "/a#x?y" the "?" belongs to the fragment, so
  // there is no query to carry over.
  const std::size_t query_at = target.find_first_of("?#");
  const std::string_view query =
      query_at != std::string_view::npos && target[query_at] == '?' ? target.substr(query_at) : "";

  fs::path candidate = root;
  std::string_view rest = std::string_view(*path).substr(1);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    // Each name is joined without a leading slash; joining an absolute path would replace `root`
    // altogether. A trailing "/" leaves `rest` empty and adds no name.
    candidate /= fs::path(std::string(rest.substr(0, slash)));
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }

  // Where nothing answers: the start page for the application's routes, nothing for a file to save.
  const StaticTarget nothing{
      is_download_path(candidate.lexically_relative(root).generic_string()) ? StaticTarget::Kind::missing
                                                                             : StaticTarget::Kind::fallback,
      {},
      {}};
  std::error_code ec;
  auto status = fs::status(candidate, ec);
  // Existence is settled before inside(), which reports a name it cannot find as outside: in the
  // other order an application route would be forbidden instead of getting the start page.
  if (ec || !fs::exists(status)) return nothing;
  if (!inside(root, candidate)) return forbidden;

  if (fs::is_directory(status)) {
    // Without the final slash the browser would resolve the page's relative links against the
    // parent folder. "/my docs" asked with "?x=1" is sent to "/my%20docs/?x=1"; the query goes out
    // as it came, not encoded a second time.
    if (path->back() != '/') {
      return {StaticTarget::Kind::redirect, {}, encoded_path(*path) + "/" + std::string(query)};
    }
    fs::path index = candidate / "index.html";
    if (!is_regular(index)) return nothing;
    // The folder was checked above, but index.html can be a symbolic link of its own.
    if (!inside(root, index)) return forbidden;
    return {StaticTarget::Kind::file, index, {}};
  }
  // What remains here is neither folder nor regular file, such as a pipe or a socket.
  if (!fs::is_regular_file(status)) return nothing;
  return {StaticTarget::Kind::file, candidate, {}};
}

std::string_view cache_control_for(const fs::path& root, const StaticTarget& target) {
  switch (target.kind) {
    case StaticTarget::Kind::forbidden:
    case StaticTarget::Kind::missing:
    case StaticTarget::Kind::redirect:
      return {};
    case StaticTarget::Kind::fallback:
      // The start page in place of a missing file, even one named like a build file: kept for
      // good under that name, it would stand in for the file once a build brings it.
      return kRevalidate;
    case StaticTarget::Kind::file:
      break;
  }
  // resolve_static builds the path from `root` and the request's own segments ("." and empty
  // ones dropped, ".." refused), so its first segment below `root` is the folder it was asked in.
  return cache_control_for_site_path(target.file.lexically_relative(root).generic_string());
}

// Passes on the last name alone, so that folder names have no say in the type.
std::string_view content_type_for(const fs::path& file) {
  return content_type_for_name(file.filename().string());
}

// For a file of 1000 bytes, "bytes=0-499" gives 0 to 499, "bytes=500-" gives 500 to 999,
// "bytes=-200" gives 800 to 999, and "bytes=1000-" is unsatisfiable.
RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  constexpr std::string_view kUnit = "bytes=";
  if (header.substr(0, kUnit.size()) != kUnit) return whole;
  std::string_view wanted = header.substr(kUnit.size());
  while (!wanted.empty() && (wanted.front() == ' ' || wanted.front() == '\t')) wanted.remove_prefix(1);
  while (!wanted.empty() && (wanted.back() == ' ' || wanted.back() == '\t')) wanted.remove_suffix(1);
  if (wanted.find(',') != std::string_view::npos) return whole;
  std::size_t dash = wanted.find('-');
  if (dash == std::string_view::npos) return whole;

  auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops at the first byte that is no digit, so the end is checked too: "12x" is no
    // number. A value beyond 64 bits is refused as well, and the caller then sends the whole file.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  };
  std::string_view a = wanted.substr(0, dash);
  std::string_view b = wanted.substr(dash + 1);
  RangeRequest out{RangeRequest::Kind::unsatisfiable, {}};
  if (a.empty()) {
    auto suffix = number(b);
    if (!suffix) return whole;
    // An empty file has no last byte, and size - 1 below would wrap around.
    if (*suffix == 0 || size == 0) return out;
    out.kind = RangeRequest::Kind::partial;
    // A suffix longer than the file takes all of it: 5000 of 1000 bytes gives 0 to 999.
    out.range = {size - std::min(*suffix, size), size - 1};
    return out;
  }
  auto first = number(a);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!b.empty()) {
    last = number(b);
    if (!last || *last < *first) return whole;
  }
  // This also catches size 0, so size - 1 below cannot wrap around.
  if (*first >= size) return out;
  out.kind = RangeRequest::Kind::partial;
  // An end past the file is cut to its last byte: "900-5000" of 1000 bytes gives 900 to 999.
  out.range = {*first, last ? std::min(*last, size - 1) : size - 1};
  return out;
}

// The day and month names come from the process's time locale; the "C" locale gives the English
// ones that HTTP wants.
std::string format_http_date(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(buffer, n);
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "Sun, 06 Nov 1994 08:49:37 GMT": fixed positions.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
  // Callers pass fixed positions up to 23, which the length check above keeps within the text. -1
  // marks a pair that is not two digits.
  auto two = [&](std::size_t at) -> int {
    char a = text[at], b = text[at + 1];
    if (!std::isdigit(static_cast<unsigned char>(a)) || !std::isdigit(static_cast<unsigned char>(b)))
      return -1;
    return (a - '0') * 10 + (b - '0');
  };
  std::tm tm{};
  tm.tm_mday = two(5);
  auto month = std::find(kMonths.begin(), kMonths.end(), text.substr(8, 3));
  int century = two(12), year = two(14);
  tm.tm_hour = two(17);
  tm.tm_min = two(20);
  tm.tm_sec = two(23);
  // The fields are read first and judged together here. The weekday's letters are not looked at.
  if (month == kMonths.end() || tm.tm_mday < 1 || century < 0 || year < 0 || tm.tm_hour < 0 ||
      tm.tm_min < 0 || tm.tm_sec < 0 || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':') {
    return std::nullopt;
  }
  tm.tm_mon = static_cast<int>(month - kMonths.begin());
  // tm_year counts from 1900: "1994" is read as 19 and 94, giving 1900 + 94 - 1900 = 94.
  tm.tm_year = century * 100 + year - 1900;
  // timegm reads the fields as UTC; mktime would shift them by the local time zone.
  return timegm(&tm);
}

// The first item that names `coding` decides. In "gzip;q=0, br", gzip is refused and br is taken.
bool accepts_encoding(std::string_view header, std::string_view coding) {
  auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  auto lower_equal = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
        return false;
      }
    }
    return true;
  };
  while (!header.empty()) {
    const std::size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    // The header moves on before the item is judged, so that `continue` cannot meet the same item
    // again.
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const std::size_t semi = item.find(';');
    if (!lower_equal(trim(item.substr(0, semi)), coding)) continue;
    if (semi == std::string_view::npos) return true;
    // "q=0", "q=0.0", "q=0.000": refused; any other weight takes it.
    std::string_view params = trim(item.substr(semi + 1));
    // A parameter that does not start with "q=" sets no weight, so the coding counts as taken.
    if (params.size() < 2 || std::tolower(static_cast<unsigned char>(params[0])) != 'q' || params[1] != '=') return true;
    std::string_view weight = trim(params.substr(2));
    // A weight of nothing but zeros and points is zero: "0.5" has a 5 and is taken, "0.000" is
    // not. An empty weight is refused too.
    return weight.find_first_not_of("0.") != std::string_view::npos;
  }
  return false;
}

}  // namespace qelo::server
