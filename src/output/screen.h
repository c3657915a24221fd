// The text screen: a model of the PC's 25x80 colour text screen that the
// program writes to. It holds cells (a character byte and an attribute
// byte), a cursor and the current colours, and knows the PC's rules for
// control codes, wrapping at column 80 and scrolling rows 1 to 24. It draws
// nothing: the terminal layer shows it.
//
// Rows and columns count from 1. Row 25 lies outside the text area and never
// scrolls. Right after a character is written in column 80 the cursor's
// logical column is 81 until the next character or line end.
#ifndef QUILLBOX_OUTPUT_SCREEN_H_
#define QUILLBOX_OUTPUT_SCREEN_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace quillbox {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

enum class ClearArea { kWhole, kTextArea };

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kTextRows = 24;

  /// Blanks rows 1 to 25 (whole) or 1 to 24 (text_area) in the current
  /// attribute; the cursor goes home.
  void ClearScreen(ClearArea area);
  /// Moves the cursor; "Illegal function call" outside 1-25, 1-80.
  void Locate(int row, int col);
  /// Sets the colours; "Illegal function call" outside fg 0-31, bg 0-15.
  void SetColour(int fg, int bg);
  /// Writes one byte, acting on the control codes the PC acted on.
  void WriteChar(uint8_t ch);
  /// Writes each byte as WriteChar does, a row's run of glyphs at a time.
  void WriteText(std::string_view text);
  /// Column 1 of the next row, scrolling rows 1 to 24 on rows 24 and 25.
  void NewLine();

  int row() const { return row_; }
  /// The logical column, 1 to 81.
  int column() const { return col_; }
  uint8_t attribute() const { return attr_; }
  const Cell& at(int row, int col) const { return cells_[row - 1][col - 1]; }
  /// How many beeps have sounded since the start.
  uint64_t beeps() const { return beeps_; }
  /// Raised on every change of cells or cursor, for the terminal layer.
  uint64_t version() const { return version_; }

 private:
  void Put(uint8_t ch);
  void Scroll();

  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int row_ = 1;
  int col_ = 1;
  uint8_t attr_ = 0x07;
  uint64_t beeps_ = 0;
  uint64_t version_ = 0;
};

/// The attribute byte for a foreground (0-31) and background (0-15).
uint8_t Attribute(int fg, int bg);

}  // namespace quillbox

#endif  // QUILLBOX_OUTPUT_SCREEN_H_
