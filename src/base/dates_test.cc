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

TEST(DatesTest, TheDayOfACallAndOfItsUploads) {
  struct Case {
    const char* line;
    std::optional<int64_t> day;
  } cases[] = {
      {"Ann Lee called at 12-20-26 23:50 from Macon", DayOf(2026, 12, 20)},
      {"Bo called 01-02-99 at 10:00", DayOf(1999, 1, 2)},
      {"Cy called 01-02-80", DayOf(1980, 1, 2)},
      {"Di called 12-31-79", DayOf(2079, 12, 31)},
      {"12-20-26 Ed called at 10:00", std::nullopt},  // before "called"
      {"Fay called at 00:01 from Macon, GA", std::nullopt},
      {"Gil called 13-40-26", std::nullopt},
      {"Hal called 112-20-26", std::nullopt},
      {"Ida called 12-20-266", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CallDay(c.line), c.day) << c.line;
  EXPECT_EQ(TimeIn("called at 12-20-26 23:50 from"), 23 * 3600 + 50 * 60);
  EXPECT_EQ(TimeIn(" 00:13:07"), 13 * 60 + 7);
  EXPECT_FALSE(TimeIn("1:30 or 123:45 or 24:00"));
  // Past midnight: an upload earlier in the day than the call is the
  // next day's; one without a time stays on the call's day.
  std::optional<int64_t> day = DayOf(2026, 12, 20);
  int call = 23 * 3600 + 50 * 60;
  EXPECT_EQ(UploadDay(day, call, "Uploaded A.ZIP at 23:59:59"), *day);
  EXPECT_EQ(UploadDay(day, call, "Uploaded A.ZIP at 00:00:01"), *day + 1);
  EXPECT_EQ(UploadDay(day, call, "Uploaded A.ZIP at noon"), *day);
  EXPECT_EQ(UploadDay(day, std::nullopt, "Uploaded A.ZIP at 00:01"), *day);
  EXPECT_FALSE(UploadDay(std::nullopt, call, "Uploaded A.ZIP at 00:01"));
}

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
      {"Yesterday", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TypedDay(c.text, today), c.day) << c.text;
}

}  // namespace
}  // namespace quillbox
