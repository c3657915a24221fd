/*
 * Checks how directory entries are sorted into a log's rotated logs, oldest first, and the
 * siblings left unread. The ordering tests pass literal name lists to RotatedNamesOf, which
 * touches no file system, so no log files need to exist. FindRotatedLogs is called only for
 * standard input, where it returns before opening a directory.
 */
#include "host/rotated_logs.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

// Keeps the order of left_out, which RotatedNamesOf sorts by name, so expected lists must be in
// byte order: '-' comes before '.'.
std::vector<std::string> LeftOutNames(const RotatedNames& names,
                                      LeftOutWhy why) {
  std::vector<std::string> left;
  for (const LeftOutSibling& sibling : names.left_out)
    if (sibling.why == why) left.push_back(sibling.name);
  return left;
}

TEST(RotatedLogsTest, OnlyTheLogsRotatedSiblingsOldestFirst) {
  // The near misses fail for different reasons: 20261340 has month 13, 2026122 has seven digits,
  // which count as a rotation number only after '.', and ".-1" has an empty digit group.
  // "callers.logx.1" has no separator after the base name, so it is skipped without being
  // reported.
  const std::vector<std::string> entries = {"callers.log",
                                            "callers.log.1",
                                            "callers.log.10.gz",
                                            "callers.log.2.gz",
                                            "callers.log.3.xz",
                                            "callers.log.3",
                                            "callers.log-20261220.bz2",
                                            "callers.log-20261219",
                                            "callers.log.old",
                                            "callers.log.1.zst",
                                            "callers.logx.1",
                                            "xcallers.log.1",
                                            "callers.log-20261340",
                                            "callers.log-2026122",
                                            "callers.log.",
                                            "callers.log.gz",
                                            "callers.log.-1",
                                            "callers.log-2026122013.backup",
                                            "other.log.1"};
  RotatedNames names = RotatedNamesOf("callers.log", entries);
  // Numbers compare as values, so 10 is older than 3. "callers.log.3" and "callers.log.3.xz" share
  // one place, and the name breaks the tie although the input lists them the other way round.
  EXPECT_EQ(names.oldest_first,
            (std::vector<std::string>{
                "callers.log-20261219", "callers.log-20261220.bz2",
                "callers.log.10.gz", "callers.log.3", "callers.log.3.xz",
                "callers.log.2.gz", "callers.log.1"}));
  // Without its suffix this is ".1", a valid place; otherwise it would count as kNotRotatedName.
  EXPECT_EQ(LeftOutNames(names, LeftOutWhy::kUnreadForm),
            (std::vector<std::string>{"callers.log.1.zst"}));
  EXPECT_EQ(LeftOutNames(names, LeftOutWhy::kRotationBackup),
            (std::vector<std::string>{"callers.log-2026122013.backup"}));
  // Every other name that begins as a sibling's is named, and nothing else.
  EXPECT_EQ(LeftOutNames(names, LeftOutWhy::kNotRotatedName),
            (std::vector<std::string>{
                "callers.log-2026122", "callers.log-20261340", "callers.log.",
                "callers.log.-1", "callers.log.gz", "callers.log.old"}));
  EXPECT_TRUE(
      RotatedNamesOf("callers.log", {"callers.log"}).oldest_first.empty());
}

TEST(RotatedLogsTest, EveryDateformatIsOrderedByTheTimeItGives) {
  // The form is only a label for failure messages; the digits alone decide the reading. For "-%s",
  // 1766178000 has the ten digits of a YYYYMMDDHH time, but year 1766 is before 1970, so it is
  // taken as epoch seconds.
  struct Case {
    const char* form;
    std::vector<std::string> oldest_first;  // what a shuffled list gives
  } cases[] = {
      // dateformat -%Y%m%d-%s, twice a day: the seconds order the day's two.
      {"-%Y%m%d-%s",
       {"callers.log-20261219-1766178000", "callers.log-20261220-1766221200.gz",
        "callers.log-20261220-1766264400"}},
      {"-%Y%m%d%H",
       {"callers.log-2026121923", "callers.log-2026122001",
        "callers.log-2026122013.xz"}},
      {".%Y-%m-%d",
       {"callers.log.2026-11-30", "callers.log.2026-12-01.gz",
        "callers.log.2026-12-20"}},
      // Taken as a number before, and so read newest first.
      {".%Y%m%d%H%M%S",
       {"callers.log.20261219235959", "callers.log.20261220000000",
        "callers.log.20261220120000.bz2"}},
      {"_%Y_%m_%d_%H_%M",
       {"callers.log_2026_12_19_23_59", "callers.log_2026_12_20_00_01"}},
      {"-%s", {"callers.log-1766178000", "callers.log-1766264400.gz"}},
      // A time and then a number; a time then the numbered ones.
      {"-%Y%m%d.N and .N",
       {"callers.log-20261220", "callers.log-20261220.1",
        "callers.log-20261220.2", "callers.log.12", "callers.log.3"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> shuffled(c.oldest_first.rbegin(),
                                      c.oldest_first.rend());
    // Three names a, b, c are reversed to c, b, a and then rotated to b, a, c.
    std::rotate(shuffled.begin(), shuffled.begin() + 1, shuffled.end());
    // The log itself must appear in neither list, which the empty left_out below also checks.
    shuffled.push_back("callers.log");
    RotatedNames names = RotatedNamesOf("callers.log", shuffled);
    EXPECT_EQ(names.oldest_first, c.oldest_first) << c.form;
    EXPECT_TRUE(names.left_out.empty()) << c.form;
  }
}

TEST(RotatedLogsTest, StandardInputHasNone) {
  FoundRotated found = FindRotatedLogs("-");
  EXPECT_TRUE(found.logs.empty());
  EXPECT_TRUE(found.left_out.empty());
}

}  // namespace
}  // namespace quillbox
