// Answers to the file-name prompts read as plain lines from a file
// descriptor: standard input when it is not a terminal.
#ifndef QUILLBOX_HOST_STREAM_INPUT_H_
#define QUILLBOX_HOST_STREAM_INPUT_H_

#include <string>

#include "editor/line_input.h"

namespace quillbox {

/// Plain lines from a file descriptor (CR LF or LF ends), at most 255
/// characters kept of each.
class StreamLineInput : public LineInput {
 public:
  explicit StreamLineInput(int fd) : fd_(fd) {}
  std::string ReadLine(Console& console) override;

 private:
  int fd_;
};

}  // namespace quillbox

#endif  // QUILLBOX_HOST_STREAM_INPUT_H_
