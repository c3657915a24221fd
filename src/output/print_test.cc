#include "output/print.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "output/console.h"

namespace quillbox {
namespace {

TEST(PrintTest, NumberItemsHaveSignPlaceAndTrailingBlank) {
  // The text is built in this room, so each result is compared before the next call reuses it.
  NumberRoom room;
  EXPECT_EQ(NumberText(3, room), " 3 ");
  EXPECT_EQ(NumberText(0, room), " 0 ");
  EXPECT_EQ(NumberText(2400000, room), " 2400000 ");
  EXPECT_EQ(NumberText(-3, room), "-3 ");
  // This value has no positive counterpart in int64_t, so its digits cannot come from a plain
  // negation. Its 21 characters fit the 24 of NumberRoom.
  EXPECT_EQ(NumberText(INT64_MIN, room), "-9223372036854775808 ");
}

TEST(PrintTest, ZoneAdvanceOnByteChannel) {
  struct Case {
    std::string text;
    size_t blanks;
  } cases[] = {{"ABCDEFGHIJKL", 2},
               {"ABCDEFGHIJKLM", 1},
               {"ABCDEFGHIJKLMN", 14},
               {"", 14},
               {"ABCDEFGHIJKLMNO", 13}};
  for (const Case& c : cases) {
    StringSink sink;
    ByteChannel channel(sink);
    PrintText(channel, c.text, kNextZone);
    EXPECT_EQ(sink.text(), c.text + std::string(c.blanks, ' ')) << c.text;
  }
  // From a column already reached: past 255 the zones follow the wrapped
  // count; control bytes do not count, bytes of 80h and above do.
  struct From {
    size_t column;
    std::string text;
    size_t blanks;
  } froms[] = {{250, "ABCDEFGHIJ", 10},                  // 260: column 4
               {250, "", 2},                             // 250 % 14 = 12
               {0, std::string("\x01\x1b") + "AB", 12},  // 2 columns
               {3, "\x80\xff", 9},                       // 5 columns
               {10, std::string(70, 'x'), 4},            // 80 columns
               {200, std::string(64, 'y'), 6}};          // 264: column 8
  for (const From& f : froms) {
    StringSink sink;
    ByteChannel channel(sink);
    PrintText(channel, std::string(f.column, '.'), kStay);
    PrintText(channel, f.text, kNextZone);
    EXPECT_EQ(sink.text(),
              std::string(f.column, '.') + f.text + std::string(f.blanks, ' '))
        << f.column << " " << f.text;
  }
}

// Items in their zones, joined or one by one, against each item written
// as it is and then the blanks the channel's own column calls for.
TEST(PrintTest, ZonedItemsAreThoseOfTheZoneRule) {
  const std::string pool[] = {"", "A", "QMODEM14.ZIP", std::string(13, 'b'),
                              std::string(14, 'c'), std::string(70, 'd'),
                              std::string(250, 'e'), std::string("\x01X", 2),
                              "a\rb", "\x80\xff\x7f", "\t",
                              // Looked at eight bytes at a time: a control
                              // byte in the middle, as the last, and bytes
                              // of A0h and up, which print.
                              std::string("0123456789\x01") + "ABCDEF",
                              "ABCDEFGH\x1f", "\xa0\xc1\xff\x80 xyz\xfe\x9f"};
  std::mt19937 random(14);
  for (int round = 0; round < 500; ++round) {
    std::string start(random() % 256, '.');
    std::vector<std::string_view> items(random() % 30);
    for (std::string_view& item : items)
      item = pool[random() % std::size(pool)];
    StringSink want_sink;
    ByteChannel want(want_sink);
    PrintText(want, start, kStay);
    for (std::string_view item : items) {
      PrintText(want, item, kStay);
      PrintText(want, std::string(kPrintZoneWidth - want.Column() % 14, ' '),
                kStay);
    }
    // All at once, and one by one.
    for (bool joined : {false, true}) {
      StringSink sink;
      ByteChannel channel(sink);
      PrintText(channel, start, kStay);
      if (joined) {
        PrintZoned(channel, items);
      } else {
        for (std::string_view item : items) PrintText(channel, item, kNextZone);
      }
      ASSERT_EQ(sink.text(), want_sink.text()) << round << " " << joined;
      ASSERT_EQ(channel.Column(), want.Column()) << round;
    }
  }
}

TEST(PrintTest, ByteChannelColumnCountsPrintableBytesModulo256) {
  StringSink sink;
  ByteChannel channel(sink);
  PrintText(channel, std::string(250, 'x'), kStay);
  PrintText(channel, std::string("\x01\t\n", 3), kStay);  // leave the column
  EXPECT_EQ(channel.Column(), 250);
  PrintText(channel, std::string(10, 'y'), kStay);
  EXPECT_EQ(channel.Column(), 4);  // 260 mod 256
  // The zone follows the wrapped count: 4 + 1 = 5, then nine blanks to 14. An unwrapped 261 would
  // have gone on to 266, which is 10 modulo 256.
  PrintText(channel, "z", kNextZone);
  EXPECT_EQ(channel.Column(), 14);
  PrintText(channel, "ab\rcd", kStay);
  EXPECT_EQ(channel.Column(), 2);
  PrintText(channel, "end", kEndLine);
  EXPECT_EQ(channel.Column(), 0);
  EXPECT_TRUE(sink.text().ends_with("cdend\r\n"));
}

TEST(PrintTest, ByteChannelColumnOfLongWrites) {
  // Long writes are counted many bytes at a time: controls, bytes of 80h
  // and above, and a CR anywhere in them must count as in short ones.
  StringSink sink;
  ByteChannel channel(sink);
  std::string mixed = "ab\x01\x1f\x7f\x80\xff\t cd  efghijklmnop";  // 25 bytes
  // Three of the 25 bytes, 01h, 1Fh and the tab, leave the column alone, while 7Fh, 80h and FFh
  // count, which gives 22.
  PrintText(channel, mixed, kStay);
  EXPECT_EQ(channel.Column(), 22);
  // The CR discards the 22 + 16 columns before it, so only the ten digits after it count.
  PrintText(channel, "0123456789ABCDEF\r0123456789", kStay);
  EXPECT_EQ(channel.Column(), 10);
  PrintText(channel, std::string(300, '\x20') + "\r", kStay);
  EXPECT_EQ(channel.Column(), 0);
}

TEST(PrintTest, TabMovesToColumnOrPastALineEnd) {
  StringSink sink;
  ByteChannel channel(sink);
  PrintTab(channel, 5);
  EXPECT_EQ(sink.text(), "    ");
  PrintText(channel, "abcdef", kStay);
  // The column is already past 5, so the tab ends the line and writes four blanks in the new one.
  PrintTab(channel, 5);
  EXPECT_EQ(sink.text(), "    abcdef\r\n    ");
}

// The screen channel: items that do not fit on the rest of the row start
// the next one, unless written from column 1.
TEST(PrintTest, FitRuleOnScreen) {
  // " 7 " needs three columns: from 78 it ends in column 80, from 79 it would need 81. An item too
  // long for any row stays put in column 1, since a new row would offer no more room.
  struct Case {
    int from_col;
    std::string item;
    int row, col;  // where the item's first character lands
  } cases[] = {
      {78, " 7 ", 1, 78},
      {79, " 7 ", 2, 1},
      {1, std::string(100, 'w'), 1, 1},
      {2, std::string(79, 'w'), 1, 2},
      {2, std::string(80, 'w'), 2, 1},
  };
  for (const Case& c : cases) {
    Screen screen;
    ScreenChannel channel(screen);
    screen.Locate(1, c.from_col);
    PrintText(channel, c.item, kStay);
    EXPECT_EQ(screen.at(c.row, c.col).ch, c.item[0])
        << c.from_col << " " << c.item.size();
    // A blank before the landing cell shows that the item did not start further left.
    if (c.col > 1) {
      EXPECT_EQ(screen.at(c.row, c.col - 1).ch, ' ');
    }
  }
}

TEST(PrintTest, EmptyItemAlwaysFits) {
  Screen screen;
  ScreenChannel channel(screen);
  screen.Locate(3, 80);
  PrintText(channel, "", kStay);
  EXPECT_EQ(screen.row(), 3);
  EXPECT_EQ(screen.column(), 80);
}

TEST(PrintTest, ScreenZonesStopAtColumn57) {
  Screen screen;
  ScreenChannel channel(screen);
  // After "a" the next zone would be columns 71 to 84, beyond the row. From 43 it is 57 to 70,
  // which fits.
  screen.Locate(1, 57);
  PrintText(channel, "a", kNextZone);  // 57+14 would pass 80: a line end
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 1);
  screen.Locate(1, 43);
  PrintText(channel, "a", kNextZone);
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 57);
}

}  // namespace
}  // namespace quillbox
