// Dates for a window of days (--since, --until): the day of a call as its
// caller line gives it, the day of an upload, and the days a sysop types.
// Days are counted from 1970-01-01 (day 0) on the proleptic Gregorian
// calendar; times of day in seconds from midnight.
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

/// The day of a call: the first date MM-DD-YY after "called" in its caller
/// line (years 80 to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079).
std::optional<int64_t> CallDay(std::string_view caller_line);

/// The first time HH:MM or HH:MM:SS in `text`, in seconds.
std::optional<int> TimeIn(std::string_view text);

/// The day of an upload: the call's day, or the next when the upload's time
/// (after "at" in its line) is earlier than the call's (after "called").
std::optional<int64_t> UploadDay(std::optional<int64_t> call_day,
                                 std::optional<int> call_time,
                                 std::string_view upload_line);

/// What a sysop types for a day: YYYY-MM-DD, "today", "yesterday" or "N
/// days ago", against `today`; nothing when it is none of them.
std::optional<int64_t> TypedDay(std::string_view text, int64_t today);

}  // namespace quillbox

#endif  // QUILLBOX_BASE_DATES_H_
