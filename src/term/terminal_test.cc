#include "term/terminal.h"

#include <gtest/gtest.h>

#include "output/glyphs.h"

namespace quillbox {
namespace {

TerminalKind Xterm() { return TerminalKind{}; }

TEST(FramePainterTest, ColourMapping) {
  FramePainter xterm(Xterm());
  EXPECT_EQ(xterm.Sgr(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(xterm.Sgr(0x04), "\x1b[0;31;40m");    // PC red is ANSI 1
  EXPECT_EQ(xterm.Sgr(0x09), "\x1b[0;94;40m");    // light blue, bright
  EXPECT_EQ(xterm.Sgr(0x0E), "\x1b[0;93;40m");    // yellow
  EXPECT_EQ(xterm.Sgr(0x8C), "\x1b[0;91;40;5m");  // blink
  EXPECT_EQ(xterm.Sgr(0x1F), "\x1b[0;97;44m");
  TerminalKind linux_console;
  linux_console.linux_console = true;
  EXPECT_EQ(FramePainter(linux_console).Sgr(0x0D), "\x1b[0;1;35;40m");
  TerminalKind no_colour;
  no_colour.colour = false;
  EXPECT_EQ(FramePainter(no_colour).Sgr(0x0D), "\x1b[0m");
}

TEST(FramePainterTest, SendsOnlyChangedCells) {
  Screen screen;
  FramePainter painter(Xterm());
  std::string first = painter.Paint(screen, CursorShape::kHidden);
  EXPECT_EQ(first.substr(0, 11), "\x1b[0m\x1b[H\x1b[2J");
  EXPECT_EQ(painter.Paint(screen, CursorShape::kHidden), "");
  screen.Locate(3, 5);
  screen.SetColour(12, 0);
  screen.WriteChar('A');
  screen.WriteChar('B');
  EXPECT_EQ(painter.Paint(screen, CursorShape::kHidden),
            "\x1b[3;5H\x1b[0;91;40mAB\x1b[0m");
}

TEST(FramePainterTest, ClipsToASmallTerminal) {
  Screen screen;
  screen.Locate(23, 40);
  screen.WriteChar('X');  // below the terminal
  screen.Locate(1, 61);
  screen.WriteChar('Z');  // right of it
  screen.Locate(20, 60);
  screen.WriteChar('Y');  // its bottom-right cell
  TerminalKind small;
  small.rows = 20;
  small.columns = 60;
  FramePainter painter(small);
  std::string frame = painter.Paint(screen, CursorShape::kHidden);
  EXPECT_EQ(frame.find("\x1b[21;"), std::string::npos);
  EXPECT_EQ(frame.find("\x1b[1;61H"), std::string::npos);
  EXPECT_EQ(frame.find('X'), std::string::npos);
  EXPECT_EQ(frame.find('Z'), std::string::npos);
  // Every cell the terminal has is drawn, up to its last one.
  EXPECT_NE(
      frame.find("\x1b[1;1H\x1b[0;37;40m" + std::string(60, ' ') + "\x1b[2;1H"),
      std::string::npos);
  EXPECT_NE(frame.find("\x1b[20;1H" + std::string(59, ' ') + "Y\x1b[0m"),
            std::string::npos);
}

TEST(FramePainterTest, LogBytesNeverReachTheTerminalRaw) {
  Screen screen;
  for (int b = 0; b < 256; ++b) {
    if (b == 0x07 || b == 0x09 || b == 0x0A || b == 0x0B || b == 0x0C ||
        b == 0x0D || (b >= 0x1C && b <= 0x1F))
      continue;
    screen.WriteChar(static_cast<uint8_t>(b));
  }
  for (bool utf8 : {true, false}) {
    TerminalKind kind;
    kind.utf8 = utf8;
    std::string frame = FramePainter(kind).Paint(screen, CursorShape::kHidden);
    // Strip the painter's own sequences; what remains are glyphs.
    std::string glyphs;
    for (size_t i = 0; i < frame.size(); ++i) {
      if (frame[i] == '\x1b') {
        i = frame.find_first_of("HJmlhq", i + 2);
        continue;
      }
      glyphs += frame[i];
    }
    for (unsigned char c : glyphs) {
      EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
      if (!utf8) {
        EXPECT_LT(c, 0x80);
      }
    }
  }
  char room[4];
  EXPECT_EQ(Glyph(0x1B, true, room), "\u2190");
  EXPECT_EQ(Glyph(0xDB, true, room), "\u2588");
  EXPECT_EQ(Glyph(0xDB, false, room), "#");
}

TEST(FramePainterTest, BeepsAndCursorShapes) {
  Screen screen;
  FramePainter painter(Xterm());
  painter.Paint(screen, CursorShape::kHidden);
  screen.WriteChar(0x07);
  EXPECT_EQ(painter.Paint(screen, CursorShape::kHidden), "\a");
  // A thousand beeps between two frames are one beep.
  for (int i = 0; i < 1000; ++i) screen.WriteChar(0x07);
  EXPECT_EQ(painter.Paint(screen, CursorShape::kHidden), "\a");
  EXPECT_EQ(painter.Paint(screen, CursorShape::kHidden), "");
  EXPECT_EQ(painter.Paint(screen, CursorShape::kUnderline),
            "\x1b[4 q\x1b[?25h\x1b[1;1H");
  EXPECT_NE(painter.RestoreBytes().find("\x1b[0 q"), std::string::npos);
  TerminalKind linux_console;
  linux_console.linux_console = true;
  FramePainter on_linux(linux_console);
  std::string frame = on_linux.Paint(screen, CursorShape::kBlock);
  EXPECT_EQ(frame.find(" q"), std::string::npos);  // no DECSCUSR there
  EXPECT_NE(frame.find("\x1b[?8c"), std::string::npos);
}

TEST(FramePainterTest, RestorePutsTheCursorOnALineBelowWhatWasDrawn) {
  Screen screen;
  screen.Locate(23, 40);
  screen.WriteChar('X');
  struct Case {
    int rows;
    std::string want;  // how the restore bytes end
  } cases[] = {
      {40, "\x1b[26;1H"},      // below the whole screen
      {25, "\x1b[24;1H"},      // below the last row that shows anything
      {12, "\x1b[12;1H\r\n"},  // the view ends at row 23: scroll one line
  };
  for (const Case& c : cases) {
    TerminalKind kind;
    kind.rows = c.rows;
    FramePainter painter(kind);
    painter.Paint(screen, CursorShape::kHidden);
    EXPECT_TRUE(painter.RestoreBytes().ends_with(c.want)) << c.rows;
  }
}

TEST(FramePainterTest, AShortTerminalShowsTheRowsUpToTheCursor) {
  Screen screen;
  screen.Locate(2, 1);
  screen.WriteChar('T');  // out of the view once the cursor is low
  screen.Locate(22, 1);
  screen.WriteChar('E');
  TerminalKind small;
  small.rows = 12;
  FramePainter painter(small);
  // Cursor on row 22: rows 11 to 22 show, row 22 as the terminal's 12th.
  std::string frame = painter.Paint(screen, CursorShape::kUnderline);
  EXPECT_NE(frame.find("\x1b[12;1HE"), std::string::npos);
  EXPECT_EQ(frame.find('T'), std::string::npos);
  EXPECT_TRUE(frame.ends_with("\x1b[12;2H"));  // the cursor, in view
  // Back at the top, the view moves and everything is drawn again.
  screen.Locate(1, 1);
  frame = painter.Paint(screen, CursorShape::kUnderline);
  EXPECT_TRUE(frame.starts_with("\x1b[0m\x1b[H\x1b[2J")) << frame;
  EXPECT_NE(frame.find("\x1b[2;1HT"), std::string::npos);
}

}  // namespace
}  // namespace quillbox
