/*
 * Edits one line by redrawing it whole in the screen model, showing it with its cursor, then
 * waiting for a key and feeding that to the editor until it reports done or break. The start of
 * the line is taken once from the screen; a redraw that scrolls moves the start row up, and that
 * row carries over to the next redraw.
 */
#include "term/terminal_input.h"

#include <cstdlib>

#include "base/errors.h"
#include "term/keyboard.h"

namespace quillbox {
namespace {

// How long to wait after an Esc for the rest of a sequence: ESCDELAY in
// milliseconds, as in curses, or 75.
int EscapeDelay() {
  const char* text = std::getenv("ESCDELAY");
  int delay = text ? std::atoi(text) : 0;
  // Unset, zero, negative or non-numeric text and values above 1000 give 75; 1000 itself is
  // accepted.
  return delay > 0 && delay <= 1000 ? delay : 75;
}

void MoveTo(Screen& screen, int row, int col, size_t offset) {
  // On an 80-column screen, row 5, column 79 and offset 3 give 81, so row 6, column 2.
  size_t at = static_cast<size_t>(col - 1) + offset;
  screen.Locate(row + static_cast<int>(at / Screen::kColumns),
                static_cast<int>(at % Screen::kColumns) + 1);
}

}  // namespace

void DrawTypedLine(Screen& screen, const LineEditor& editor, int& row, int col,
                   size_t erase) {
  // Room for the text, the cells to blank and the cursor after them.
  size_t cells = static_cast<size_t>(col - 1) + editor.text.size() + erase + 1;
  // The cursor's cell counts too: from column 1 of 80, 79 characters stay on one row, but 80 need
  // a second.
  int last_row = row + static_cast<int>((cells - 1) / Screen::kColumns);
  for (; last_row > Screen::kTextRows && row > 1; --last_row, --row) {
    screen.Locate(Screen::kTextRows, 1);
    screen.NewLine();
  }
  MoveTo(screen, row, col, 0);
  for (char c : editor.text) screen.WriteChar(static_cast<uint8_t>(c));
  for (size_t i = 0; i < erase; ++i) screen.WriteChar(' ');
  MoveTo(screen, row, col, editor.cursor);
}

Key TerminalLineInput::ReadKey(const Screen& screen) {
  for (;;) {
    int byte = ReadByte(fd_, decoder_.pending() ? EscapeDelay() : -1);
    if (byte == kReadInterrupted) {
      // A resize or a continue asks for the screen at once, not at the next
      // key.
      terminal_.Present(screen, true);
      continue;
    }
    if (byte < 0) {
      // With part of a sequence pending, the wait may just have run out, so the decoder settles
      // what it holds; only when it has no key to give is the input over.
      if (auto key = decoder_.Timeout()) return *key;
      throw RunError(ErrorNumber::kInputPastEndOfFile,
                     "the terminal went away");
    }
    if (auto key = decoder_.Feed(static_cast<uint8_t>(byte))) return *key;
  }
}

std::string TerminalLineInput::ReadLine(Console& console) {
  Screen& screen = console.screen();
  int row = screen.row();
  // A column past the last would make MoveTo start the line one row lower.
  int col = std::min(screen.column(), Screen::kColumns);
  LineEditor editor;
  size_t shown = 0;
  for (;;) {
    // A line cut from 5 characters to 3 leaves 2 old cells to blank.
    size_t erase = shown > editor.text.size() ? shown - editor.text.size() : 0;
    DrawTypedLine(screen, editor, row, col, erase);
    shown = editor.text.size();
    terminal_.ShowCursor(
        screen, editor.insert ? CursorShape::kBlock : CursorShape::kUnderline);
    LineEditor::Outcome outcome = editor.Step(ReadKey(screen));
    if (outcome == LineEditor::Outcome::kBeep) screen.WriteChar(0x07);
    if (outcome == LineEditor::Outcome::kDone ||
        outcome == LineEditor::Outcome::kBreak) {
      // The caller's output continues after the text, wherever in it the last key was typed.
      editor.cursor = editor.text.size();
      DrawTypedLine(screen, editor, row, col, 0);
      terminal_.ShowCursor(screen, CursorShape::kHidden);
      if (outcome == LineEditor::Outcome::kBreak) throw BreakError();
      return editor.text;
    }
  }
}

}  // namespace quillbox
