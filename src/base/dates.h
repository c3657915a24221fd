// Calendar arithmetic: days counted from 1970-01-01 (day 0) on the
// proleptic Gregorian calendar, their texts, and the days a sysop types for
// a window (--since, --until). What a log's lines say of their days is
// log/line_rules' to find.
#ifndef QUILLBOX_BASE_DATES_H_
#define QUILLBOX_BASE_DATES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox {

/// The day of `year`-`month`-`day`; nothing when there is no such date.
std::optional<int64_t> DayOf(int year, int month, int day);

/// "MM-DD-YYYY" for `day`, as the report writes its dates.
std::string DateText(int64_t day);
/// "YYYY-MM-DD" for `day` (ISO 8601), as a listing for the web gives it.
std::string IsoDate(int64_t day);

/// The number the `count` digits at `at` of `text` make, or -1 where
/// they are not all there and all digits.
inline int DigitsAt(std::string_view text, size_t at, size_t count) {
  if (count == 0 || at > text.size() || count > text.size() - at) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

/// What a sysop types for a day: YYYY-MM-DD, "today", "yesterday", "N days
/// ago" or "1 day ago" (the words in any case), against `today`; nothing
/// when it is none of them.
std::optional<int64_t> TypedDay(std::string_view text, int64_t today);

}  // namespace quillbox

#endif  // QUILLBOX_BASE_DATES_H_
