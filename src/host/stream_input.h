// Answers to the file-name prompts read as plain lines from a file
// descriptor: standard input when the line editor is not used (a pipe, a
// file, or a terminal that takes no escape sequences).
#ifndef QUILLBOX_HOST_STREAM_INPUT_H_
#define QUILLBOX_HOST_STREAM_INPUT_H_

#include <string>

#include "editor/line_input.h"
#include "host/emergency.h"

namespace quillbox {

/// Plain lines from a file descriptor (CR LF or LF ends), read in blocks,
/// at most 255 characters kept of each. On a terminal the terminal's own
/// line editing is used, and Ctrl+C breaks off the run (BreakError).
class StreamLineInput : public LineInput {
 public:
  explicit StreamLineInput(int fd) : fd_(fd) {}
  std::string ReadLine(Console& console) override;

 private:
  /// Reads more into pending_; false at the end of input. Throws
  /// BreakError once `interrupt` has caught a Ctrl+C.
  bool Fill(const InterruptCatch* interrupt);

  int fd_;
  std::string pending_;  // read but not yet taken
  size_t taken_ = 0;
};

}  // namespace quillbox

#endif  // QUILLBOX_HOST_STREAM_INPUT_H_
