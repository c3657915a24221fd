#include "base/line_count.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quillbox {
namespace {

// The rule itself, a byte at a time: an LF ends a line, and so does a CR
// that no LF follows.
int64_t LinesBefore(const std::string& bytes, size_t end) {
  int64_t line = 1;
  for (size_t i = 0; i < end; ++i)
    if (bytes[i] == '\n' ||
        (bytes[i] == '\r' && (i + 1 >= end || bytes[i + 1] != '\n')))
      ++line;
  return line;
}

TEST(LineCountTest, AnyCutOfAnyBytesCountsAsTheRule) {
  std::mt19937 random(5);
  const char kBytes[] = {'\r', '\n', 'x', 'x', 'x'};
  for (int round = 0; round < 200; ++round) {
    std::string bytes(random() % 700, 'x');
    for (char& c : bytes) c = kBytes[random() % 5];
    LineCount count;
    size_t at = 0;
    while (at < bytes.size()) {
      size_t take = std::min<size_t>(bytes.size() - at, random() % 300);
      count.Count(bytes.data() + at, take);
      at += take;
      // A CR as the last byte given ends its line whatever follows.
      ASSERT_EQ(count.line(), LinesBefore(bytes.substr(0, at), at))
          << round << " at " << at;
    }
  }
  EXPECT_EQ(LineCount(40).line(), 40);
}

TEST(WholeLinesTest, EndsWhereNoLaterByteChangesTheLine) {
  const struct {
    std::string_view bytes;
    size_t whole;
  } cases[] = {
      {"", 0},
      {"Ann called", 0},
      {"a\r\nb\r\n", 6},
      {"a\r\nb", 3},
      {"a\r\nb\r", 3},       // the CR may yet have its LF
      {"a\rb", 3},           // a lone CR: the byte after it shows it
      {"a\r,b", 2},          // unless that byte is a comma
      {"a\nb\n", 0},         // LFs alone end no line
      {"a\r\n\"q\r\nq", 7},  // quotes are the reader's business
  };
  for (const auto& c : cases)
    EXPECT_EQ(WholeLinesLength(c.bytes), c.whole)
        << testing::PrintToString(std::string(c.bytes));
}

}  // namespace
}  // namespace quillbox
