/*
 * Applies one decoded key to the typed line and tells the caller whether to go on, beep or stop.
 * Given a cursor within the text and a text within kMaxTypedLine, Step leaves both so. A key
 * answered with a beep changes nothing.
 */
#include "editor/line_editor.h"

namespace quillbox {
namespace {

bool IsBlank(char c) { return c == ' '; }

}  // namespace

LineEditor::Outcome LineEditor::Step(const Key& key) {
  using enum KeyCode;
  switch (key.code) {
    case kChar:
      // Comes before the length check because overwriting does not lengthen the line: a full one
      // can still be typed over. At the end of the text both modes append.
      if (cursor < text.size() && !insert) {
        text[cursor++] = static_cast<char>(key.ch);
        return Outcome::kEditing;
      }
      if (text.size() >= kMaxTypedLine) return Outcome::kBeep;
      text.insert(text.begin() + static_cast<long>(cursor++),
                  static_cast<char>(key.ch));
      return Outcome::kEditing;
    case kEnter:
      return Outcome::kDone;
    case kBreak:
      return Outcome::kBreak;
    case kBackspace:
      if (cursor > 0) text.erase(--cursor, 1);
      return Outcome::kEditing;
    case kDelete:
      if (cursor < text.size()) text.erase(cursor, 1);
      return Outcome::kEditing;
    case kLeft:
      if (cursor > 0) --cursor;
      return Outcome::kEditing;
    case kRight:
      if (cursor == text.size()) {
        if (text.size() >= kMaxTypedLine) return Outcome::kBeep;
        text += ' ';
      }
      ++cursor;
      return Outcome::kEditing;
    case kHome:
      cursor = 0;
      return Outcome::kEditing;
    case kEnd:
      cursor = text.size();
      return Outcome::kEditing;
    // Blanks first, then the word: in "one two  three" the cursor goes from 9 to 7, then to 4.
    case kWordLeft:
      while (cursor > 0 && IsBlank(text[cursor - 1])) --cursor;
      while (cursor > 0 && !IsBlank(text[cursor - 1])) --cursor;
      return Outcome::kEditing;
    case kWordRight:
      while (cursor < text.size() && !IsBlank(text[cursor])) ++cursor;
      while (cursor < text.size() && IsBlank(text[cursor])) ++cursor;
      return Outcome::kEditing;
    case kEraseToEnd:
      text.erase(cursor);
      return Outcome::kEditing;
    case kEraseLine:
      text.clear();
      cursor = 0;
      return Outcome::kEditing;
    case kInsert:
      insert = !insert;
      return Outcome::kEditing;
    case kTab: {
      // One to 8 blanks, up to the next multiple of 8: cursor 3 gives 5, cursor 8 gives 8. They
      // are inserted in overwrite mode too, all or none.
      size_t blanks = 8 - cursor % 8;
      if (text.size() + blanks > kMaxTypedLine) return Outcome::kBeep;
      text.insert(cursor, blanks, ' ');
      cursor += blanks;
      return Outcome::kEditing;
    }
    case kUnknown:
      return Outcome::kBeep;
  }
  return Outcome::kBeep;
}

}  // namespace quillbox
