/*
 * Turns calendar dates into day numbers and back, and reads the days a user types. Both text
 * functions split the day through CivilOf, while typed dates pass through DayOf, which alone
 * decides whether a date exists. Nothing is kept between calls, and bad input comes back as an
 * empty optional.
 */
#include "base/dates.h"

#include <cstdio>

namespace quillbox {
namespace {

// The number the `count` digits at `at` of `text` make, or -1 where they
// are not all there and all digits.
int DigitsAt(std::string_view text, size_t at, size_t count) {
  // Testing at first keeps the subtraction from wrapping. Callers keep count at 5 or less, so
  // value cannot overflow.
  if (count == 0 || at > text.size() || count > text.size() - at) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<int64_t> DayOf(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is checked before it indexes kDays.
  if (month < 1 || month > 12 || day < 1 ||
      day > kDays[month - 1] + (month == 2 && leap))
    return std::nullopt;
  // Days from the civil date (H. Hinnant's algorithm).
  int64_t y = year - (month <= 2);
  // Rounds down for negative years too: -1 becomes -400 / 400 = -1.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Counts from March 1, which puts the leap day last in the year. 2000-03-01 has era 5 and doe 0,
  // giving 5 * 146097 - 719468 = 11017.
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

namespace {

struct Civil {
  int64_t year, month, day;
};

// The civil date of `day` (H. Hinnant's algorithm).
Civil CivilOf(int64_t day) {
  int64_t z = day + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing: day 1460, a leap day, gives 1459 / 365 = 3, not 4.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Months 10 and 11 counted from March are January and February, which belong to the next civil
  // year.
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return {yoe + era * 400 + (m <= 2), m, d};
}

}  // namespace

std::string IsoDate(int64_t day) {
  Civil c = CivilOf(day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(c.year),
                static_cast<int>(c.month), static_cast<int>(c.day));
  return text;
}

std::string DateText(int64_t day) {
  Civil c = CivilOf(day);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", static_cast<int>(c.month),
                static_cast<int>(c.day), static_cast<int>(c.year));
  return text;
}

std::optional<int64_t> TypedDay(std::string_view typed, int64_t today) {
  std::string text(typed);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (text == "today") return today;
  if (text == "yesterday") return today - 1;
  if (text == "1 day ago") return today - 1;
  constexpr std::string_view kAgo = " days ago";
  if (text.size() > kAgo.size() && text.ends_with(kAgo)) {
    std::string_view count(text.data(), text.size() - kAgo.size());
    // Five digits at most, which also keeps the number within int.
    if (count.size() > 5) return std::nullopt;
    int n = DigitsAt(count, 0, count.size());
    if (n < 0) return std::nullopt;
    return today - n;
  }
  if (text.size() != 10 || text[4] != '-' || text[7] != '-')
    return std::nullopt;
  int year = DigitsAt(text, 0, 4), month = DigitsAt(text, 5, 2),
      day = DigitsAt(text, 8, 2);
  if (year < 0 || month < 0 || day < 0) return std::nullopt;
  return DayOf(year, month, day);
}

}  // namespace quillbox
