/*
 * Applies bytes to the cell grid, the cursor and the current colours. Glyphs go into the cell
 * under the cursor and control codes go through WriteChar; both reach NewLine, which scrolls at
 * the bottom of the text area. Wrapping is put off: a full row leaves the column at 81, and only
 * the next glyph or line end moves on.
 */
#include "output/screen.h"

#include "base/errors.h"

namespace quillbox {

uint8_t Attribute(int fg, int bg) {
  // Foreground 30 on background 12 gives 14, 4 << 4 and the blink bit, together CEh.
  return static_cast<uint8_t>(((bg & 7) << 4) | (fg & 15) |
                              (fg >= 16 ? 0x80 : 0));
}

void Screen::ClearScreen(ClearArea area) {
  int rows = area == ClearArea::kWhole ? kRows : kTextRows;
  for (int r = 0; r < rows; ++r) cells_[r].fill(Cell{' ', attr_});
  row_ = 1;
  col_ = 1;
  ++version_;
}

void Screen::Locate(int row, int col) {
  if (row < 1 || row > kRows || col < 1 || col > kColumns)
    throw RunError(ErrorNumber::kIllegalFunctionCall);
  row_ = row;
  col_ = col;
  ++version_;
}

void Screen::SetColour(int fg, int bg) {
  // The check comes before the assignment, so a refused call keeps the old colours. Cells already
  // written keep theirs too, so version_ is not raised.
  if (fg < 0 || fg > 31 || bg < 0 || bg > 15)
    throw RunError(ErrorNumber::kIllegalFunctionCall);
  attr_ = Attribute(fg, bg);
}

void Screen::Scroll() {
  // Copying from the top down reads each row before it is overwritten.
  for (int r = 0; r + 1 < kTextRows; ++r) cells_[r] = cells_[r + 1];
  cells_[kTextRows - 1].fill(Cell{' ', attr_});
}

void Screen::NewLine() {
  if (row_ >= kTextRows) {
    Scroll();
    row_ = kTextRows;
  } else {
    ++row_;
  }
  col_ = 1;
  ++version_;
}

void Screen::Put(uint8_t ch) {
  if (col_ > kColumns) NewLine();
  cells_[row_ - 1][col_ - 1] = Cell{ch, attr_};
  ++col_;
  ++version_;
}

namespace {

// The codes WriteChar acts on rather than shows: 07h, 09h-0Dh, 1Ch-1Fh.
bool ActsOn(uint8_t ch) { return ch < 0x20 && (0xF0003E80u >> ch) & 1; }

}  // namespace

void Screen::WriteText(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    uint8_t ch = static_cast<uint8_t>(text[i]);
    if (ActsOn(ch)) {
      WriteChar(ch);
      ++i;
      continue;
    }
    if (col_ > kColumns) NewLine();
    Cell* cell = &cells_[row_ - 1][col_ - 1];
    // At least 1 after the wrap above, and the first byte is known to be a glyph, so every pass
    // consumes something. From column 75 there is room for 6, which leaves the column at 81.
    size_t room = static_cast<size_t>(kColumns + 1) - static_cast<size_t>(col_);
    size_t n = 0;
    for (; n < room && i + n < text.size(); ++n) {
      uint8_t glyph = static_cast<uint8_t>(text[i + n]);
      if (ActsOn(glyph)) break;
      cell[n] = Cell{glyph, attr_};
    }
    col_ += static_cast<int>(n);
    i += n;
    ++version_;
  }
}

void Screen::WriteChar(uint8_t ch) {
  // The cursor moves treat logical column 81 as 80, so a step left from there lands on 79.
  int col = col_ > kColumns ? kColumns : col_;
  switch (ch) {
    case 0x07:
      ++beeps_;
      ++version_;
      return;
    case 0x09:
      // A tab writes blanks over the cells it crosses, at least one: from column 9 it goes to 17,
      // from 73 to 81.
      do Put(' ');
      while ((col_ - 1) % 8 != 0 && col_ <= kColumns);
      return;
    case 0x0A:
    case 0x0D:
      NewLine();
      return;
    case 0x0B:
      row_ = col_ = 1;
      break;
    case 0x0C:
      ClearScreen(ClearArea::kTextArea);
      return;
    case 0x1C:
      col_ = col < kColumns ? col + 1 : kColumns;
      break;
    case 0x1D:
      col_ = col > 1 ? col - 1 : 1;
      break;
    case 0x1E:
      if (row_ > 1) --row_;
      col_ = col;
      break;
    case 0x1F:
      if (row_ < kTextRows) ++row_;
      col_ = col;
      break;
    default:
      Put(ch);
      return;
  }
  ++version_;
}

}  // namespace quillbox
