#include "host/temp_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <string>

namespace quillbox {
namespace {

TEST(TemporaryFilesTest, OnlyTheTemporaryReportShapeIsOurs) {
  // What the run makes is of the shape, and differs from try to try.
  std::set<std::string> made;
  for (unsigned attempt = 0; attempt < 50; ++attempt) {
    std::string base = TemporaryReportBase(attempt);
    EXPECT_TRUE(IsTemporaryReportName(base)) << base;
    made.insert(base);
  }
  EXPECT_EQ(made.size(), 50u);
  std::string pattern = "/tmp/" + TemporaryReportPattern();
  int fd = mkostemps(pattern.data(), kTemporaryReportSuffix, 0);
  ASSERT_GE(fd, 0);
  close(fd);
  unlink(pattern.c_str());
  EXPECT_TRUE(IsTemporaryReportName(pattern.substr(5))) << pattern;
  // Names a person may give, or of another shape: never ours to remove.
  for (const char* name :
       {".quillbox-backup", ".quillbox-notes1", ".quillbox-a1b2c3",
        ".quillbox-new-a1b2c3", ".quillbox-old-a1b2c3",
        ".quillbox-report-a1b2c3d4e5f6a7b.tmp",
        ".quillbox-report-a1b2c3d4e5f6a7b8c.tmp",
        ".quillbox-report-a1b2c3d4e5f6a7b8",
        ".quillbox-report-a1b2c3d4e5f6a7-8.tmp",
        "quillbox-report-a1b2c3d4e5f6a7b8.tmp"})
    EXPECT_FALSE(IsTemporaryReportName(name)) << name;
}

}  // namespace
}  // namespace quillbox
