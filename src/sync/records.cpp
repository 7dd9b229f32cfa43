/*
 * Checks names against the fixed table list and writes a point in time as RFC 3339 text.
 */
#include "sync/records.h"

#include <fmt/format.h>

#include <algorithm>

namespace qelo::sync {

bool en_tablas_sync(std::string_view nombre) {
  return std::ranges::find(TABLAS_SYNC, nombre) != TABLAS_SYNC.end();
}

std::string rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> when) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the time of day positive for moments before 1970.
  auto day = floor<days>(when);
  year_month_day ymd{day};
  hh_mm_ss hms{when - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                 hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  auto nanos = hms.subseconds().count();
  if (nanos != 0) {
    // 5,000,000 ns gives `.005`, 2,000 ns gives `.000002` and 1,500 ns gives `.000001500`.
    if (nanos % 1'000'000 == 0) {
      text += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      text += fmt::format(".{:06}", nanos / 1'000);
    } else {
      text += fmt::format(".{:09}", nanos);
    }
  }
  return text + "+00:00";
}

}  // namespace qelo::sync
