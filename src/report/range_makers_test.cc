#include "report/range_makers.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace quillbox {
namespace {

// Uploaders of 3, 1 and 6 files, cut every way: each range as the parts it
// holds, (uploader, from, to), and where the files of each part begin.
TEST(RangeMakersTest, RangesCutAsEachWaySays) {
  UploaderTable table;
  for (int i = 0; i < 3; ++i) table.Record("Ann ", "A" + std::to_string(i));
  table.Record("Bob ", "B0");
  for (int i = 0; i < 6; ++i) table.Record("Cy ", "C" + std::to_string(i));
  using Part = std::tuple<size_t, uint64_t, uint64_t>;
  struct Case {
    RangeCut cut;
    uint64_t alone_over;
    std::vector<std::vector<Part>> want;
  };
  const Case cases[] = {
      {RangeCut::kAtItsSize,
       UINT64_MAX,
       {{{0, 0, 3}, {1, 0, 1}}, {{2, 0, 4}}, {{2, 4, 6}}}},
      {RangeCut::kBetweenUploaders,
       UINT64_MAX,
       {{{0, 0, 3}, {1, 0, 1}}, {{2, 0, 6}}}},
      // Cy alone, though Bob's range is not full.
      {RangeCut::kAtItsSize, 5, {{{0, 0, 3}, {1, 0, 1}}, {{2, 0, 6}}}},
      {RangeCut::kAtItsSize, 2, {{{0, 0, 3}}, {{1, 0, 1}}, {{2, 0, 6}}}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<Part>> got(1);
    CutIntoRanges(
        table, 4, c.cut, c.alone_over,
        [&](const FileRun& run) {
          got.back().emplace_back(run.uploader, run.from, run.to);
          // The place given is that of the part's first file.
          std::string first;
          UploaderTable::FilePlace place = run.place;
          table.VisitFiles(run.uploader, place, run.from + 1,
                           [&](std::string_view file) { first = file; });
          EXPECT_EQ(first.back(), static_cast<char>('0' + run.from));
        },
        [&] { got.emplace_back(); });
    got.pop_back();
    EXPECT_EQ(got, c.want) << static_cast<int>(c.cut) << " " << c.alone_over;
  }
}

}  // namespace
}  // namespace quillbox
