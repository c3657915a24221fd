// The line editor of the file-name prompts, as a pure step function: each
// key changes the typed text, the cursor in it and the mode, or asks for a
// beep, or ends the line. Overwrite is the start mode; at most 255
// characters are taken.
#ifndef QUILLBOX_EDITOR_LINE_EDITOR_H_
#define QUILLBOX_EDITOR_LINE_EDITOR_H_

#include <string>

#include "editor/keys.h"

namespace quillbox {

inline constexpr size_t kMaxTypedLine = 255;

struct LineEditor {
  enum class Outcome { kEditing, kBeep, kDone, kBreak };

  std::string text;
  size_t cursor = 0;  // 0 to text.size()
  bool insert = false;

  /// Applies one key.
  Outcome Step(const Key& key);
};

}  // namespace quillbox

#endif  // QUILLBOX_EDITOR_LINE_EDITOR_H_
