#include "host/stream_input.h"

#include <unistd.h>

#include <cerrno>

#include "base/errors.h"
#include "editor/line_editor.h"

namespace quillbox {

std::string StreamLineInput::ReadLine(Console& console) {
  console.Show();
  std::string line;
  bool any = false;
  for (;;) {
    char byte;
    ssize_t n = read(fd_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (byte == '\n') break;
    if (line.size() < kMaxTypedLine) line += byte;
  }
  if (!any) throw RunError(ErrorNumber::kInputPastEndOfFile);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace quillbox
