#include "log/field_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/errors.h"

namespace quillbox {
namespace {

using Values = std::vector<std::string>;

// Reads the way the scanner does: one value, then more while not at end.
// A failure is recorded as "!<number>".
Values ReadAll(const std::string& data, size_t chunk = SIZE_MAX,
               size_t block = 1 << 20) {
  StringSource source(data, chunk);
  FieldReader reader(source, block);
  Values values;
  try {
    std::string value;
    do {
      reader.ReadLogField(value);
      values.push_back(value);
    } while (!reader.LogAtEnd());
  } catch (const RunError& e) {
    values.push_back("!" + std::to_string(e.number()));
  }
  return values;
}

struct Case {
  const char* name;
  std::string data;
  Values want;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FieldReaderCases : public testing::TestWithParam<Case> {};

TEST_P(FieldReaderCases, GivesValues) {
  const Case& c = GetParam();
  EXPECT_EQ(ReadAll(c.data), c.want);
  // The same bytes served one at a time, and through a tiny buffer, give
  // the same values: nothing depends on where a block ends.
  EXPECT_EQ(ReadAll(c.data, 1), c.want);
  EXPECT_EQ(ReadAll(c.data, SIZE_MAX, 2), c.want);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Rules, FieldReaderCases,
    testing::Values(
        Case{"crlf", "one\r\ntwo\r\n", {"one", "two"}},
        Case{"comma_blank", "a, b\r\n", {"a", "b"}},
        Case{"cr_alone", "a\rb", {"a", "b"}},
        Case{"no_final_line_end", "a\r\nb", {"a", "b"}},
        Case{"lf_alone_joins", "a\nb\nc\r\n", {"abc"}},
        Case{"lf_cr_joins", "a\n\rb\r\n", {"ab"}},
        Case{"cr_cr_lf_gives_empty", "a\r\r\nb", {"a", "", "b"}},
        Case{"empty_line_then_end", "a\r\n\r\n", {"a", ""}},
        Case{"blank_line", "a\r\n   \r\nb", {"a", "", "b"}},
        Case{"trim_tabs_and_blanks", "\t  x y \t  \r\n", {"x y \t"}},
        Case{"nul_dropped", "a\0b\r\n"s, {"ab"}},
        // A stretch of NULs (a sparse file), passed over at once: up to a
        // stop, over the buffer's end, and a NUL run at a field's start.
        Case{"nuls_dropped",
             "a" + std::string(37, '\0') + "b,c" + std::string(9, '\0') +
                 "\r\n" + std::string(20, '\0') + "d\r\n"s,
             {"ab", "c", "d"}},
        Case{"inner_quote_ordinary", "say \"hi\", x\r\n", {"say \"hi\"", "x"}},
        Case{
            "quoted_keeps_commas", "\"a, b\r\nc\" , d\r\n", {"a, b\r\nc", "d"}},
        Case{"quoted_keeps_blanks", "\"  a  \"\r\nb", {"  a  ", "b"}},
        Case{"quoted_nul_dropped", "\"a\0b\"\r\n"s, {"ab"}},
        Case{"quoted_nuls_dropped",
             "\"a" + std::string(30, '\0') + ",b\"\r\n"s,
             {"a,b"}},
        Case{"quoted_then_text_pushed_back", "\"a\"b,c", {"a", "b", "c"}},
        Case{"quoted_unclosed", "\"abc", {"abc"}},
        Case{"ctrl_z_ends_field",
             "ab\x1a"
             "cd\r\nef",
             {"ab"}},
        Case{"ctrl_z_between_fields",
             "ab\r\n\x1a"
             "cd\r\n",
             {"ab"}},
        Case{"ctrl_z_in_quotes",
             "\"ab\x1a"
             "cd\"",
             {"ab"}},
        Case{"empty_log", "", {"!62"}},
        Case{"only_blanks_left", "a\r\n   ", {"a", "!62"}},
        Case{"only_ctrl_z", "\x1a", {"!62"}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(FieldReaderTest, CountedLinesAreThoseOfTheBytesBeforeEachField) {
  // Every kind of line end, quoted fields over line ends, dropped LFs, a
  // CR LF wherever a buffer may cut it, and a long field over buffers.
  const std::string data = "a\r\nb,c\rd\ne\n\rf\r\r\n\"g\r\nh\",i\r\n" +
                           std::string(300, 'x') +
                           "\r\n  Uploaded J at 1\r\nk\n\nl,m\r\n\"\r\n\"\r\nn";
  const std::string_view marks[] = {"Uploaded"};
  for (size_t block :
       {size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{1} << 16}) {
    for (FieldReader::Unmarked unmarked :
         {FieldReader::Unmarked::kRead, FieldReader::Unmarked::kSkip}) {
      const bool skip = unmarked == FieldReader::Unmarked::kSkip;
      StringSource source(data);
      FieldReader reader(source, block);
      reader.CountLines();
      int fields = 0;
      while (reader.NextField(unmarked, marks, UINT64_MAX).kind ==
             FieldReader::Step::kField) {
        LineCount want;
        want.Count(data.data(), reader.field_start());
        EXPECT_EQ(reader.LineOfFieldStart(), want.line())
            << "block " << block << " at " << reader.field_start();
        EXPECT_EQ(reader.LineOfFieldStart(), want.line());  // asked again
        ++fields;
      }
      EXPECT_GE(fields, skip ? 1 : 12) << block;
    }
  }
  // Counted from a later line, as a part of a log read from its middle.
  StringSource source("p\r\nq");
  FieldReader reader(source, 8, 1000);
  reader.CountLines(40);
  std::string value;
  reader.ReadLogField(value);
  reader.ReadLogField(value);
  EXPECT_EQ(reader.LineOfFieldStart(), 41);
}

TEST(FieldReaderTest, LogAtEndPeeksWithoutConsuming) {
  StringSource source("a\r\nb");
  FieldReader reader(source);
  std::string value;
  reader.ReadLogField(value);
  EXPECT_FALSE(reader.LogAtEnd());
  EXPECT_FALSE(reader.LogAtEnd());
  reader.ReadLogField(value);
  EXPECT_EQ(value, "b");
  EXPECT_TRUE(reader.LogAtEnd());
}

TEST(FieldReaderTest, FieldOverTheLimitFails) {
  EXPECT_EQ(ReadAll(std::string(kMaxTextLength, 'x') + "\r\n").front().size(),
            kMaxTextLength);
  EXPECT_EQ(ReadAll(std::string(kMaxTextLength + 1, 'x')), Values{"!5"});
  EXPECT_EQ(ReadAll("\"" + std::string(kMaxTextLength + 1, 'x') + "\""),
            Values{"!5"});
}

// A source that never ends: the limit must stop the read, not memory.
class EndlessSource : public ByteSource {
 public:
  size_t Read(char* into, size_t room) override {
    std::fill(into, into + room, 'x');
    served += room;
    return room;
  }
  size_t served = 0;
};

TEST(FieldReaderTest, EndlessFieldFailsEarly) {
  EndlessSource source;
  FieldReader reader(source, 4096);
  std::string value;
  try {
    reader.ReadLogField(value);
    FAIL();
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), 5);
  }
  EXPECT_LT(source.served, kMaxTextLength + 8192);
}

}  // namespace
}  // namespace quillbox
