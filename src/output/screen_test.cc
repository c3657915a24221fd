/*
 * Checks the screen model by writing bytes and reading back cells, cursor, attribute and beeps.
 * Most tests go byte by byte through the Write helper, which pins down what WriteChar does; a
 * random test then holds WriteText to the same results. Screens start blank with the cursor home
 * and are not shared between tests, so each test sets its own position and colours before it
 * writes.
 */
#include "output/screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/errors.h"
#include "output/row_text.h"

namespace quillbox {
namespace {

// Goes through WriteChar on purpose, so that WriteText has an independent result to be compared
// with.
void Write(Screen& screen, const std::string& text) {
  for (unsigned char c : text) screen.WriteChar(c);
}

TEST(ScreenTest, AttributeFromColours) {
  EXPECT_EQ(Attribute(7, 0), 0x07);
  EXPECT_EQ(Attribute(12, 0), 0x0C);
  EXPECT_EQ(Attribute(15, 9), 0x1F);  // background AND 7
  EXPECT_EQ(Attribute(20, 0), 0x84);  // blink from 16
  Screen screen;
  EXPECT_EQ(screen.attribute(), 0x07);
}

TEST(ScreenTest, WrapsAtColumn80AndLogicalColumn81) {
  Screen screen;
  Write(screen, std::string(80, 'a'));
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 81);
  screen.NewLine();  // no empty row after a full one
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 1);
  // Eighty of these fill row 2 and the last one wraps, so row 3 holds a single character and the
  // cursor stands in column 2.
  Write(screen, std::string(81, 'b'));
  EXPECT_EQ(screen.row(), 3);
  EXPECT_EQ(screen.column(), 2);
  EXPECT_EQ(RowText(screen, 3), "b");
}

TEST(ScreenTest, ScrollsRowsOneToTwentyFourOnly) {
  Screen screen;
  screen.Locate(25, 1);
  Write(screen, "status");
  for (int r = 1; r <= 24; ++r) {
    screen.Locate(r, 1);
    Write(screen, "row" + std::to_string(r));
  }
  // Set before the line end because scrolling fills the freed row with the colours current at that
  // moment.
  screen.SetColour(4, 0);
  screen.Locate(24, 1);
  screen.NewLine();
  EXPECT_EQ(RowText(screen, 1), "row2");
  EXPECT_EQ(RowText(screen, 23), "row24");
  EXPECT_EQ(RowText(screen, 24), "");
  EXPECT_EQ(screen.at(24, 1).attr, 0x04);  // the new row in the colours
  EXPECT_EQ(RowText(screen, 25), "status");
  EXPECT_EQ(screen.row(), 24);
  // Row 25 itself must stay while the rows above it move up once more, and the cursor goes to row
  // 24.
  screen.Locate(25, 1);
  screen.NewLine();  // from row 25 too
  EXPECT_EQ(RowText(screen, 1), "row3");
  EXPECT_EQ(RowText(screen, 25), "status");
}

TEST(ScreenTest, ControlCodes) {
  // The literals are split after a hex escape because a following "c" would be read as another hex
  // digit. A tab from column 3 stops at 9, and one from 9 goes a full eight on to 17; moves at the
  // top or left edge stay where they are.
  struct Case {
    std::string text;
    int row, col;
  } cases[] = {
      {"ab\x09", 1, 9},
      {"\x09", 1, 9},
      {"12345678\x09", 1, 17},
      {"ab\x0a"
       "c",
       2, 2},
      {"ab\x0d"
       "c",
       2, 2},
      {"abc\x0b", 1, 1},
      {"ab\x1c", 1, 4},
      {"ab\x1d", 1, 2},
      {"\x1f\x1f\x1e", 2, 1},
      {"\x1d", 1, 1},
      {"\x1e", 1, 1},
  };
  for (const Case& c : cases) {
    Screen screen;
    Write(screen, c.text);
    EXPECT_EQ(screen.row(), c.row) << c.text;
    EXPECT_EQ(screen.column(), c.col) << c.text;
  }
}

TEST(ScreenTest, BeepFormFeedAndGlyphs) {
  Screen screen;
  screen.Locate(25, 1);
  Write(screen, "keep");
  screen.Locate(3, 1);
  Write(screen, "gone\x07");
  EXPECT_EQ(screen.beeps(), 1u);
  Write(screen, "\x0c");
  EXPECT_EQ(RowText(screen, 3), "");
  EXPECT_EQ(RowText(screen, 25), "keep");
  EXPECT_EQ(screen.row(), 1);
  // The form feed sent the cursor home, so these two land in columns 1 and 2 of row 1.
  Write(screen, "\x01\x1b");  // shown as their glyphs
  EXPECT_EQ(screen.at(1, 1).ch, 0x01);
  EXPECT_EQ(screen.at(1, 2).ch, 0x1B);
}

TEST(ScreenTest, ClearWholeOrTextArea) {
  Screen screen;
  screen.Locate(25, 5);
  Write(screen, "x");
  // Black on black gives attribute 00h, which tells cells blanked by the clear from untouched ones
  // with the initial 07h.
  screen.SetColour(0, 0);
  screen.ClearScreen(ClearArea::kTextArea);
  EXPECT_EQ(screen.at(25, 5).ch, 'x');
  EXPECT_EQ(screen.at(1, 1).attr, 0x00);
  screen.ClearScreen(ClearArea::kWhole);
  EXPECT_EQ(screen.at(25, 5).ch, ' ');
  EXPECT_EQ(screen.row(), 1);
}

TEST(ScreenTest, WriteTextActsAsWriteCharOnEveryByte) {
  // Runs of glyphs are put a row at a time; controls, wraps and scrolling
  // must come out exactly as byte by byte.
  std::mt19937 random(5);
  // The fixed seed repeats the same texts on every run. Each round feeds 40 pieces to the same two
  // screens, so a piece starts wherever the last one ended, column 81 and the bottom row included.
  for (int round = 0; round < 200; ++round) {
    Screen by_byte, by_run;
    by_byte.SetColour(round % 32, round % 16);
    by_run.SetColour(round % 32, round % 16);
    for (int piece = 0; piece < 40; ++piece) {
      std::string text;
      // Pieces of up to 119 bytes can cross row ends. A quarter of the draws are forced below 20h,
      // so that control codes often break up the runs of glyphs.
      for (size_t n = random() % 120; n > 0; --n)
        text += static_cast<char>(random() % 4 == 0 ? random() % 0x20
                                                    : random() % 256);
      Write(by_byte, text);
      by_run.WriteText(text);
    }
    // Versions are not compared: WriteText raises its count once for a run of glyphs, WriteChar
    // for each one.
    ASSERT_EQ(by_run.row(), by_byte.row());
    ASSERT_EQ(by_run.column(), by_byte.column());
    ASSERT_EQ(by_run.beeps(), by_byte.beeps());
    for (int r = 1; r <= Screen::kRows; ++r)
      for (int c = 1; c <= Screen::kColumns; ++c)
        ASSERT_EQ(by_run.at(r, c), by_byte.at(r, c)) << r << "," << c;
  }
}

TEST(ScreenTest, RangeErrors) {
  Screen screen;
  // Each pair breaks one limit by one step. Column 81 is refused here although writing can leave
  // the cursor there.
  for (auto [row, col] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}})
    EXPECT_THROW(screen.Locate(row, col), RunError);
  for (auto [fg, bg] : {std::pair{-1, 0}, {32, 0}, {0, 16}, {0, -1}})
    EXPECT_THROW(screen.SetColour(fg, bg), RunError);
  // The highest accepted values: foreground 31 gives 0Fh and the blink bit, background 15 is cut
  // to 7, together FFh.
  screen.Locate(25, 80);
  screen.SetColour(31, 15);
  EXPECT_EQ(screen.attribute(), 0xFF);
}

}  // namespace
}  // namespace quillbox
