// LineInput: where the answers to the file-name prompts come from. The line
// editor on a terminal and plain lines from a pipe both implement it; the
// prompts themselves know only this interface.
#ifndef QUILLBOX_EDITOR_LINE_INPUT_H_
#define QUILLBOX_EDITOR_LINE_INPUT_H_

#include <string>

#include "output/console.h"

namespace quillbox {

class LineInput {
 public:
  virtual ~LineInput() = default;
  /// One answer, typed from the screen's cursor. Throws RunError ("Input
  /// past end of file") or BreakError.
  virtual std::string ReadLine(Console& console) = 0;
};

}  // namespace quillbox

#endif  // QUILLBOX_EDITOR_LINE_INPUT_H_
