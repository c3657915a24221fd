// Typing a line on the terminal: keys are read and decoded, fed to the line
// editor, and the line is drawn into the screen model from where the prompt
// left the cursor, with the cursor shown while the line is typed (an
// underline in overwrite mode, a block in insert mode).
#ifndef QUILLBOX_TERM_TERMINAL_INPUT_H_
#define QUILLBOX_TERM_TERMINAL_INPUT_H_

#include "editor/keys.h"
#include "editor/line_editor.h"
#include "editor/line_input.h"
#include "term/terminal.h"

namespace quillbox {

/// Draws the editor's text at (row, col) of the screen in the current
/// colours, blanking `erase` more cells after it, and leaves the cursor at
/// the editor's cursor. Scrolls the text area first, moving `row` up, when
/// the line would pass row 24.
void DrawTypedLine(Screen& screen, const LineEditor& editor, int& row, int col,
                   size_t erase);

class TerminalLineInput : public LineInput {
 public:
  TerminalLineInput(Terminal& terminal, int fd)
      : terminal_(terminal), fd_(fd) {}
  std::string ReadLine(Console& console) override;

 private:
  Key ReadKey(const Screen& screen);

  Terminal& terminal_;
  int fd_;
  KeyDecoder decoder_;
};

}  // namespace quillbox

#endif  // QUILLBOX_TERM_TERMINAL_INPUT_H_
