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

/// What a sysop types for a day: YYYY-MM-DD, "today", "yesterday", "N days
/// ago" or "1 day ago" (the words in any case), against `today`; nothing
/// when it is none of them.
std::optional<int64_t> TypedDay(std::string_view text, int64_t today);

}  // namespace quillbox

#endif  // QUILLBOX_BASE_DATES_H_
