/*
 * Filters log lines by target and level, lays them out and writes them to standard output through
 * an spdlog sink. Filter::parse or Filter::defaults builds the filter, and install publishes it
 * together with the sink through one atomic pointer. From then on enabled consults the filter,
 * while write goes straight to the sink, whose LineFormatter hands each message to format_line.
 * Before install, enabled answers false and write returns without output.
 */
#include "common/log.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

namespace qelo::log {

namespace {

// Both "off" and an unknown word give nullopt; `off` is what tells them apart, so the caller must
// look at it before treating the text as unreadable.
std::optional<Level> parse_level(std::string_view text, bool& off) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  off = lower == "off";
  static constexpr std::array<std::pair<std::string_view, Level>, 5> kNames{{
      {"trace", Level::trace},
      {"debug", Level::debug},
      {"info", Level::info},
      {"warn", Level::warn},
      {"error", Level::error},
  }};
  for (auto [name, level] : kNames) {
    if (lower == name) return level;
  }
  return std::nullopt;
}

bool is_target_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-' || c == '.';
}

// A directive's target must be one of the program's (or lie under one): a word that names none
// ("inof", a misspelt level) would match no line and silently hide them all.
bool readable_target(std::string_view target) {
  // "qelo::server" passes because "::" follows the root, while "qelox" and "qelo:" do not.
  return !target.empty() && std::ranges::all_of(target, is_target_char) &&
         std::ranges::any_of(kTargetRoots, [&](std::string_view root) {
           return target == root || (target.starts_with(root) && target.substr(root.size()).starts_with("::"));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Names are padded to five characters so that the targets after them line up.
constexpr std::string_view level_name(Level level) {
  switch (level) {
    case Level::trace:
      return "TRACE";
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return " INFO";
    case Level::warn:
      return " WARN";
    case Level::error:
      return "ERROR";
  }
  return "";
}

constexpr std::string_view level_colour(Level level) {
  switch (level) {
    case Level::trace:
      return "\x1b[35m";
    case Level::debug:
      return "\x1b[34m";
    case Level::info:
      return "\x1b[32m";
    case Level::warn:
      return "\x1b[33m";
    case Level::error:
      return "\x1b[31m";
  }
  return "";
}

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

// The default branch also takes spdlog's critical and off, so every spdlog level has a Level.
Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return Level::trace;
    case spdlog::level::debug:
      return Level::debug;
    case spdlog::level::info:
      return Level::info;
    case spdlog::level::warn:
      return Level::warn;
    default:
      return Level::error;
  }
}

// A level passes through here in write and comes back through from_spdlog in the formatter; the
// two must stay inverse for our five levels, or lines would carry the wrong name.
spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace:
      return spdlog::level::trace;
    case Level::debug:
      return spdlog::level::debug;
    case Level::info:
      return spdlog::level::info;
    case Level::warn:
      return spdlog::level::warn;
    case Level::error:
      return spdlog::level::err;
  }
  return spdlog::level::err;
}

// spdlog carries the target in the logger-name slot of each message.
class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(bool colour) : colour_(colour) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::string line = format_line(msg.time, from_spdlog(msg.level),
                                   std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                   std::string_view(msg.payload.data(), msg.payload.size()), colour_);
    line.push_back('\n');
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineFormatter>(colour_);
  }

 private:
  bool colour_;
};

// Filter and sink sit behind one pointer so that a reader gets both from the same install.
struct Installed {
  Filter filter;
  std::shared_ptr<spdlog::sinks::stdout_sink_mt> sink;
};

std::atomic<Installed*> g_installed{nullptr};

}  // namespace

// For "qelo=debug, http=off, inof" the result is two directives, qelo from debug up and http
// silenced, and one call of `warn` with "inof". `warn` is called without a check, so it must hold
// a function. An empty text skips nothing and gives a filter without directives, which shows no
// line.
Filter Filter::parse(std::string_view text, const std::function<void(std::string_view)>& warn) {
  Filter filter;
  bool skipped = false;
  const auto skip = [&](std::string_view item) {
    skipped = true;
    warn(item);
  };
  while (!text.empty()) {
    auto comma = text.find(',');
    std::string_view item = trim(text.substr(0, comma));
    // The npos case is handled apart because npos + 1 wraps to 0, which would take the same text
    // again and never end the loop.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) continue;

    std::string_view target;
    std::string_view level_text = item;
    if (auto eq = item.find('='); eq != std::string_view::npos) {
      // The split is at the first "=": "qelo=info=x" leaves "info=x" as the level, which is
      // unreadable, and "=info" has an empty target; both are skipped.
      target = trim(item.substr(0, eq));
      level_text = trim(item.substr(eq + 1));
      if (!readable_target(target)) {
        skip(item);
        continue;
      }
    }
    bool off = false;
    auto level = parse_level(level_text, off);
    if (!level && !off) {
      // A bare word that is no level names a target at every level, as common filters allow.
      if (item.find('=') == std::string_view::npos && readable_target(item)) {
        filter.directives_.push_back({std::string(item), Level::trace});
        continue;
      }
      skip(item);
      continue;
    }
    // For a bare level the target is still empty here, and for "off" the level is nullopt.
    filter.directives_.push_back({std::string(target), level});
  }
  // Nothing readable was asked for: a typo must not silence the server, its DB path and its key.
  if (skipped && filter.directives_.empty()) return defaults();
  return filter;
}

Filter Filter::defaults() {
  Filter filter;
  for (auto root : kTargetRoots) filter.directives_.push_back({std::string(root), Level::info});
  return filter;
}

// With "info,qelo::server=debug", a debug line under "qelo::server" matches both directives and
// the longer one shows it; under "http" only the bare info matches, so it is hidden. The prefix
// need not end at a "::": "qelo::serv" covers "qelo::server" too.
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    if (!target.starts_with(d.target)) continue;
    // Matches of equal length are the same target written twice, and ">=" lets the later one win:
    // "qelo=info,qelo=off" silences.
    if (!best || d.target.size() >= best->target.size()) best = &d;
  }
  // Relies on Level being declared from least to most severe.
  return best && best->minimum && level >= *best->minimum;
}

std::string format_line(Clock::time_point when, Level level, std::string_view target,
                        std::string_view message, bool colour) {
  using namespace std::chrono;
  // floor rounds towards the past, so the time of day stays non-negative even for a moment before
  // 1970.
  auto micros = floor<microseconds>(when);
  auto day = floor<days>(micros);
  year_month_day ymd{day};
  hh_mm_ss hms{micros - day};
  std::string time =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                  hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
  if (!colour) return fmt::format("{} {} {}: {}", time, level_name(level), target, message);
  // Each coloured part ends with its own reset, since the dim or level colour would otherwise run
  // on into the message.
  return fmt::format("{}{}{} {}{}{} {}{}:{} {}", kDim, time, kReset, level_colour(level), level_name(level),
                     kReset, kDim, target, kReset, message);
}

void install(Filter filter, bool colour) {
  auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  sink->set_formatter(std::make_unique<LineFormatter>(colour));
  // Installed once per process and kept until exit, so writers never see it go away.
  auto* installed = new Installed{std::move(filter), std::move(sink)};
  // The release store pairs with the acquire loads in enabled and write: a thread that sees the
  // pointer also sees the finished filter and sink.
  g_installed.store(installed, std::memory_order_release);
}

bool enabled(Level level, std::string_view target) {
  const Installed* installed = g_installed.load(std::memory_order_acquire);
  return installed && installed->filter.enabled(level, target);
}

// Does not ask the filter, which is what lets `always` get its line out; other callers check
// enabled first.
void write(Level level, std::string_view target, std::string_view message) {
  const Installed* installed = g_installed.load(std::memory_order_acquire);
  if (!installed) return;
  // The message holds views of the target and text, not copies, which is enough because the sink
  // formats it before log returns. Its time is taken here, by the constructor.
  spdlog::details::log_msg msg(spdlog::source_loc{}, spdlog::string_view_t(target.data(), target.size()),
                               to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
  installed->sink->log(msg);
  // Flushed line by line, since output to a pipe or file is usually buffered in blocks and would
  // show up late.
  installed->sink->flush();
}

}  // namespace qelo::log
