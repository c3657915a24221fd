#include "host/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quillbox {
namespace {

// Short writes are buffered and long ones go out from where they lie,
// after what is buffered: the bytes reach the file in the order written.
TEST(FdSinkTest, LongWritesGoOutInTheirTurn) {
  char path[] = "/tmp/quillbox-sink-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string want;
  {
    FdSink sink(fd);
    for (size_t size : {size_t{3}, size_t{100000}, size_t{5}, size_t{65536},
                        size_t{65535}, size_t{1}, size_t{3000000}, size_t{2}}) {
      std::string piece(size, static_cast<char>('a' + want.size() % 26));
      sink.Write(piece);
      want += piece;
    }
    sink.Flush();
  }
  close(fd);
  std::ifstream in(path, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  unlink(path);
  EXPECT_TRUE(got == want) << got.size() << " bytes of " << want.size();
}

TEST(PlaceInLogTest, LinesEndAtLfAtCrLfAndAtACrAlone) {
  char path[] = "/tmp/quillbox-place-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  struct Case {
    std::string log;
    uint64_t offset;
    int64_t line;
    bool lf_only;
  } cases[] = {
      {"a\r\nb\r\nc", 6, 3, false},
      {"a\rb\rc", 4, 3, false},
      {"a\nb\nc", 4, 3, true},
      {"a\r\r\nb", 4, 3, false},  // CR, then CR LF: two line ends
      {"a\n\rb", 3, 3, false},    // LF, then CR alone
      {"abc\r", 4, 2, false},     // a CR just before the offset ends a line
      {"x", 0, 1, false},
      {std::string(65535, 'x') + "\r\n" + std::string(70000, 'y'), 65540, 2,
       false},  // a CR LF split across the reads
  };
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary) << c.log;
    LogPlace place = PlaceInLog(path, c.offset);
    EXPECT_EQ(place.line, c.line) << c.log.substr(0, 12) << " @" << c.offset;
    EXPECT_EQ(place.lf_only, c.lf_only) << c.log.substr(0, 12);
  }
  EXPECT_EQ(PlaceInLog(path, 1 << 20).line, 0);  // past the end
  unlink(path);
}

}  // namespace
}  // namespace quillbox
