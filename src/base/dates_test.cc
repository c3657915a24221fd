/*
 * Checks the day arithmetic against known dates and then the phrases accepted for a day. The first
 * test pins DayOf to fixed numbers before using it to check DateText, and the second measures each
 * phrase against a fixed today, so the results do not depend on the clock.
 */
#include "base/dates.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(DatesTest, DaysAndTheirText) {
  EXPECT_EQ(DayOf(1970, 1, 1), 0);
  EXPECT_EQ(DayOf(2000, 3, 1), 11017);
  EXPECT_EQ(DayOf(2026, 12, 25), 20812);
  EXPECT_EQ(DayOf(2024, 2, 29), 19782);
  EXPECT_FALSE(DayOf(2026, 2, 29));
  EXPECT_FALSE(DayOf(1900, 2, 29));
  EXPECT_FALSE(DayOf(2026, 13, 1));
  EXPECT_FALSE(DayOf(2026, 4, 31));
  // A round trip through the MM-DD-YYYY text; -1 covers a day before 1970.
  for (int64_t day : {int64_t{0}, int64_t{11016}, int64_t{19782},
                      int64_t{20812}, int64_t{-1}})
    EXPECT_EQ(DayOf(std::stoi(DateText(day).substr(6)),
                    std::stoi(DateText(day).substr(0, 2)),
                    std::stoi(DateText(day).substr(3, 2))),
              day)
        << DateText(day);
  EXPECT_EQ(DateText(20812), "12-25-2026");
  EXPECT_EQ(IsoDate(20812), "2026-12-25");
  EXPECT_EQ(IsoDate(11016), "2000-02-29");
}

// The refused cases include a real-looking date that does not exist, a sign before the count and a
// trailing space.
TEST(DatesTest, DaysAsASysopTypesThem) {
  const int64_t today = *DayOf(2026, 12, 25);
  struct Case {
    const char* text;
    std::optional<int64_t> day;
  } cases[] = {
      {"2026-12-01", DayOf(2026, 12, 1)},
      {"today", today},
      {"yesterday", today - 1},
      {"7 days ago", today - 7},
      {"0 days ago", today},
      {"2026-02-30", std::nullopt},
      {"12-01-2026", std::nullopt},
      {"-1 days ago", std::nullopt},
      {"days ago", std::nullopt},
      {"Yesterday", today - 1},
      {"TODAY", today},
      {"1 day ago", today - 1},
      {"1 Days Ago", today - 1},
      {"1 days", std::nullopt},
      {"yesterday ", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TypedDay(c.text, today), c.day) << c.text;
}

}  // namespace
}  // namespace quillbox
