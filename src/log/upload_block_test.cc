#include "log/upload_block.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "log/recording_display.h"

namespace quillbox {
namespace {

// "name|number|file" for each upload of the block, in order.
std::vector<std::string> Shown(const UploadBlock& block) {
  RecordingDisplay display;
  std::vector<ProgressItem> items;
  ShowUploads(display, block, items);
  return display.shown;
}

UploadBlock Read(const std::string& log, uint64_t begin, uint64_t limit) {
  StringBlocks blocks(log);
  UploadBlock block;
  ReadUploads(blocks, begin, limit, 16, block);
  return block;
}

// A block's start: after the first line end whose line is known whole and
// holds no caller header, wherever in the window it lies, the same when
// the log's bytes come a few at a time.
TEST(UploadBlockTest, ABlockStartsAfterTheFirstWholeLineWithoutAHeader) {
  auto line = [](size_t length) { return std::string(length, 'x') + "\r\n"; };
  struct Case {
    std::string what, log;
    std::optional<uint64_t> start;  // from byte 1
  } cases[] = {
      {"near the start", "a" + line(50) + line(10) + "z", 1 + 52 + 12},
      {"a header's line passed over",
       "a" + line(5) + "CALLER #" + line(3) + line(4) + "z", 1 + 7 + 13 + 6},
      {"past the first few KiB", "a" + line(9000) + line(9000) + "z",
       1 + 9002 + 9002},
      {"a CR as the first look's last byte",
       "a" + line(10) + std::string(4083, 'y') + "\r\n" + line(5) + "z",
       1 + 12 + 4085},
      {"none in the window", "a" + line(70000) + line(3) + "z", std::nullopt},
      {"a CR without its LF", "a" + line(2) + std::string(6, 'x') + "\rz",
       1 + 4 + 7},
  };
  for (const Case& c : cases) {
    for (size_t chunk : {size_t{1} << 20, size_t{7}}) {
      StringBlocks blocks(c.log, chunk);
      EXPECT_EQ(FindBlockStart(blocks, 1, c.log.size()), c.start)
          << c.what << ", " << chunk;
    }
  }
}

// A block that opens with uploads of the caller carried in, then callers
// whose names come again, one of them the carried one's.
const std::string kBlock =
    "x, y\r\n"
    "     Uploaded CARRIED1.ZIP at 1\r\n"
    "     Uploaded CARRIED2.ZIP at 1\r\n"
    "*** CALLER # 1 ***\r\nBo called at 2\r\n"
    "     Uploaded BO1.ZIP at 2\r\n"
    "*** CALLER # 2 ***\r\nAl called at 3\r\n"
    "*** CALLER # 3 ***\r\nCy called at 4\r\n"
    "     Uploaded CY1.ZIP at 4\r\n"
    "*** CALLER # 4 ***\r\nBo called at 5\r\n"
    "     Uploaded BO2.ZIP at 5\r\n"
    "*** CALLER # 5 ***\r\nAl called at 6\r\n";

TEST(UploadBlockTest, CutsTheBlockIntoCallersAndUploads) {
  UploadBlock block = Read(kBlock, 0, kBlock.size());
  ASSERT_TRUE(block.start);
  EXPECT_EQ(*block.start, 0u);
  // Ids by first appearance of the name; Al has no upload, so no place in
  // the order.
  ASSERT_EQ(block.callers.size(), 4u);  // the carried one, Bo, Al, Cy
  EXPECT_EQ(block.NameOf(1), "Bo ");
  EXPECT_EQ(block.NameOf(2), "Al ");
  EXPECT_EQ(block.order, (std::vector<uint32_t>{0, 1, 3}));
  EXPECT_EQ(block.callers[1].count, 2u);
  ASSERT_TRUE(block.last_caller);
  EXPECT_EQ(*block.last_caller, 2u);
  EXPECT_EQ(block.exit, kBlock.size());
  EXPECT_FALSE(block.ended);  // it reached its limit first
  EXPECT_FALSE(block.error);
}

TEST(UploadBlockTest, NumbersContinueTheTableAndKeepItsFirstSeenOrder) {
  UploadBlock block = Read(kBlock, 0, kBlock.size());
  RunState state;
  UploaderTable table;
  table.Record("Cy ", "EARLIER.ZIP");  // Cy is known from before the block
  state.scan.caller_name = "Bo ";      // and the carried caller is Bo
  state.totals.file_count = 1;
  NumberUploads(ScanParts(state), table, block);
  EXPECT_EQ(Shown(block),
            (std::vector<std::string>{"Bo |1|CARRIED1.ZIP",
                                      "Bo |2|CARRIED2.ZIP", "Bo |3|BO1.ZIP",
                                      "Cy |2|CY1.ZIP", "Bo |4|BO2.ZIP"}));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.name(1), "Bo ");
  std::vector<std::string> files;
  table.ForEachFile(1, [&](std::string_view f) { files.emplace_back(f); });
  EXPECT_EQ(files, (std::vector<std::string>{"CARRIED1.ZIP", "CARRIED2.ZIP",
                                             "BO1.ZIP", "BO2.ZIP"}));
  EXPECT_EQ(state.totals.file_count, 6u);
  EXPECT_EQ(state.totals.uploader_count, 2u);
  EXPECT_EQ(state.scan.caller_name, "Al ");  // the last caller line's
}

TEST(UploadBlockTest, StopsAtTheFirstErrorWithItsFieldsStart) {
  std::string log = "x\r\n Uploaded A.ZIP at 1\r\n Uploaded NO_AT\r\n" +
                    std::string(" Uploaded B.ZIP at 1\r\n");
  UploadBlock block = Read(log, 0, log.size());
  ASSERT_TRUE(block.error);
  EXPECT_EQ(block.error_offset, log.find("Uploaded NO_AT"));
  EXPECT_EQ(block.uploads.size(), 1u);
  try {
    std::rethrow_exception(block.error);
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), static_cast<int>(ErrorNumber::kIllegalFunctionCall));
  }
}

TEST(UploadBlockTest, EndsAtTheFirstFieldStartPastItsLimitAwaitingOrNot) {
  std::string log = "x\r\n Uploaded A.ZIP at 1\r\n*** CALLER # 1 ***\r\n" +
                    std::string("Al called at 1\r\n Uploaded B.ZIP at 1\r\n");
  uint64_t header = log.find("***");
  UploadBlock block = Read(log, 0, header + 3);
  EXPECT_EQ(block.exit, log.find("Al called"));
  EXPECT_TRUE(block.awaiting);
  EXPECT_FALSE(block.ended);
  EXPECT_EQ(block.uploads.size(), 1u);
  // A block starts after a whole line, the first after its nominal start,
  // and none starts when no whole line ends in its range.
  EXPECT_EQ(Read(log, 1, log.size()).start, log.find("*** CALLER"));
  EXPECT_FALSE(Read(log, 4, 10).start);
}

}  // namespace
}  // namespace quillbox
