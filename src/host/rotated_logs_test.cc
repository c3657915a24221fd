/*
 * Checks which names count as rotated siblings and their order on a fixed list of entries, without
 * reading a directory.
 */
#include "host/rotated_logs.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(RotatedLogsTest, OnlyTheLogsRotatedSiblingsOldestFirst) {
  // The near misses each break one rule: 20261340 is no date, 2026122 has seven digits, ".zst" is
  // not a known compression, and "callers.log.gz" has nothing left once its suffix is off.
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
                                            "other.log.1"};
  // 10 before 3 shows that numbers are compared by value, not as text; both files numbered 3 are
  // kept, the shorter name first.
  EXPECT_EQ(RotatedNames("callers.log", entries),
            (std::vector<std::string>{
                "callers.log-20261219", "callers.log-20261220.bz2",
                "callers.log.10.gz", "callers.log.3", "callers.log.3.xz",
                "callers.log.2.gz", "callers.log.1"}));
  EXPECT_TRUE(RotatedNames("callers.log", {"callers.log"}).empty());
}

// "-" is answered before a directory is opened, so this holds wherever the test runs.
TEST(RotatedLogsTest, StandardInputHasNone) {
  EXPECT_TRUE(FindRotatedLogs("-").empty());
}

}  // namespace
}  // namespace quillbox
