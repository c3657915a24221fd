#include "report/bulletin.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "report/listing.h"

namespace quillbox {
namespace {

// The bulletin of `table`, its notes made of one day and node for each.
std::string BulletinOf(
    const std::vector<std::pair<std::string, std::string>>& uploads,
    const ListingHead& head = {}) {
  UploaderTable table;
  UploadNotes notes;
  notes.log_starts = {0};
  // Each upload gets its note right after it is recorded, under the uploader number that Record
  // returns, so table and notes agree on how many uploads each uploader has.
  for (const auto& [name, file] : uploads)
    notes.notes.emplace_back(
        table.Record(name, file).uploader,
        UploadFacts{20807, ClockTime{86399, true}, 65534, 1});
  StringSink out;
  WriteListing(ListingForm::kAnsi, head, table, notes, {"callers.log"}, out);
  return out.text();
}

// The bulletin's lines as a terminal shows them: colours taken out. Fails
// the test on any escape that is not a colour, and on a line end that is
// not CR LF.
std::vector<std::string> Shown(const std::string& bulletin) {
  std::string text = bulletin.substr(0, bulletin.find('\x1A'));
  static const std::regex kColour("\x1b\\[[0-9;]*m");
  std::string plain = std::regex_replace(text, kColour, "");
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << "an escape not ours";
  std::vector<std::string> lines;
  size_t from = 0;
  // A lone CR or LF does not end a line here: it stays inside one and fails the control byte check
  // below. After the last CR LF `from` stands at the end of the text, unless bytes without a line
  // end follow.
  for (size_t end; (end = plain.find("\r\n", from)) != std::string::npos;
       from = end + 2)
    lines.push_back(plain.substr(from, end - from));
  EXPECT_EQ(from, plain.size()) << "the last line ends with CR LF";
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 79u) << line;
    for (char c : line)
      EXPECT_GE(static_cast<uint8_t>(c), 0x20) << "a control byte in " << line;
  }
  return lines;
}

TEST(BulletinTest, NoNameSendsAnEscapeAndNoLineWraps) {
  // The literal is split after \x9b because a hex escape takes every hex digit that follows:
  // unsplit, the "31" would become part of it.
  std::string evil =
      "\x1b[2J\x1b]0;pwned\x07\x9b"
      "31mEvil\r\nSYSOP";
  std::string long_name(150, 'N');
  std::string long_file = std::string(116, 'F') + ".ZIP";
  std::string bulletin = BulletinOf(
      {{evil, "\x1b[5mX.ZIP"}, {long_name, long_file}, {"Ann", "A"}});
  std::vector<std::string> lines = Shown(bulletin);
  std::string all;
  for (const std::string& line : lines) all += line + "|";
  // ESC is shown as its glyph's nearest character; code page 437's other
  // bytes are glyphs and stay.
  EXPECT_NE(all.find("[2J"), std::string::npos);
  EXPECT_NE(all.find("\x9b"
                     "31mEvil"),
            std::string::npos);
  // A long name and file go on in the next lines, whole; the facts after.
  std::string joined;  // the lines without their indents
  // A line of blanks only gives npos, which substr would throw on; min turns it into the line's
  // size and so an empty piece.
  for (const std::string& line : lines)
    joined += line.substr(std::min(line.find_first_not_of(' '), line.size()));
  EXPECT_NE(joined.find(long_name), std::string::npos);
  EXPECT_NE(joined.find(long_file), std::string::npos);
  EXPECT_NE(all.find("FFFF.ZIP|" + std::string(45, ' ') +
                     "2026-12-20 23:59:59 Node 65534|"),
            std::string::npos)
      << all;
  // Two blanks, the "A" and 42 blanks make 45, the same column at which the facts of the long file
  // stand on their own line above.
  EXPECT_NE(all.find("  A" + std::string(42, ' ') +
                     "2026-12-20 23:59:59 Node 65534|"),
            std::string::npos);
}

TEST(BulletinTest, ARowMadeAtOnceIsTheRowMadeByLine) {
  const std::string day = "2026-12-20";
  for (size_t length = 0; length < 130; ++length) {
    // Bit 1 gives the day, bit 2 the time, and bit 4 both the node and the time's seconds: 2 is a
    // time without seconds and no node, 6 a time with seconds and a node.
    for (int facts = 0; facts < 8; ++facts) {
      for (const char* tail : {"", "\x1b", "  "}) {
        std::string file = std::string(length, 'F') + tail;
        ListingRow row{file,
                       facts & 1 ? &day : nullptr,
                       facts & 2
                           ? std::optional(ClockTime{61, (facts & 4) != 0})
                           : std::nullopt,
                       facts & 4 ? std::optional<uint16_t>(7) : std::nullopt,
                       nullptr,
                       0,
                       false};
        std::string fast, plain;
        AppendBulletinRow(fast, row);
        AppendBulletinRowByLine(plain, row);
        ASSERT_EQ(fast, plain) << length << " " << facts << " " << tail;
      }
    }
  }
}

TEST(BulletinTest, TheSauceRecordTellsTheBulletin) {
  ListingHead head;
  head.from = {20807, std::nullopt};
  head.through = {20813, std::nullopt};
  head.generated.tm_year = 126;
  head.generated.tm_mon = 11;
  head.generated.tm_mday = 26;
  std::string bulletin = BulletinOf({{"Ann", "A.ZIP"}, {"Bo", "B.ZIP"}}, head);
  ASSERT_GE(bulletin.size(), 129u);
  std::string record = bulletin.substr(bulletin.size() - 128);
  size_t data = bulletin.size() - 129;
  EXPECT_EQ(bulletin[data], '\x1A');
  EXPECT_EQ(bulletin.find('\x1A'), data);
  auto number = [&](size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
      value = value << 8 | static_cast<uint8_t>(record[at + i]);
    return value;
  };
  EXPECT_EQ(record.substr(0, 7), "SAUCE00");
  EXPECT_EQ(record.substr(7, 35), "Uploads 2026-12-20 to 2026-12-26   ");
  EXPECT_EQ(record.substr(42, 20), "QUILLBOX            ");
  EXPECT_EQ(record.substr(62, 20), std::string(20, ' '));
  EXPECT_EQ(record.substr(82, 8), "20261226");
  EXPECT_EQ(number(90, 4), data);
  EXPECT_EQ(number(94, 1), 1u);  // a character stream
  EXPECT_EQ(number(95, 1), 1u);  // ANSI
  EXPECT_EQ(number(96, 2), 80u);
  EXPECT_EQ(number(98, 2), Shown(bulletin).size());
  EXPECT_EQ(number(104, 1), 0u);
  EXPECT_EQ(record.substr(106), std::string("IBM VGA") + std::string(15, '\0'));

  // The window's days, not the log's; the board's name where it was given,
  // its control bytes as glyphs, the days after it where they fit.
  struct Case {
    std::optional<int64_t> since, until;
    std::string title;
    const char* sauce_title;
    const char* heading;
  } cases[] = {
      {20808, 20808, "", "Uploads 2026-12-21 to 2026-12-21   ",
       "Uploads on this board"},
      {20808, std::nullopt, "", "Uploads since 2026-12-21           ",
       "Uploads on this board"},
      {std::nullopt, 20809, "Quill\x1b[2J",
       "Quill<[2J until 2026-12-22         ", "Uploads on Quill<[2J"},
      {std::nullopt, std::nullopt, "The Long Board Name Of Ours",
       "The Long Board Name Of Ours        ",
       "Uploads on The Long Board Name Of Ours"},
  };
  for (const Case& c : cases) {
    head.since = c.since;
    head.until = c.until;
    head.title = c.title;
    std::string titled = BulletinOf({{"Ann", "A.ZIP"}}, head);
    EXPECT_EQ(titled.substr(titled.size() - 128 + 7, 35), c.sauce_title);
    std::vector<std::string> lines = Shown(titled);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.heading);
  }
}

}  // namespace
}  // namespace quillbox
