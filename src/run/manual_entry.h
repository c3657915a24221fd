// Manual entry: the two file names typed at prompts (quillbox /M). The
// answer to a prompt is one line, taken as one value; an answer with more
// than blanks after the value is asked again ("Redo from start"), an empty
// one starts the prompt again after " Entry Error. Please Retry.". Names
// are used exactly as typed.
#ifndef QUILLBOX_RUN_MANUAL_ENTRY_H_
#define QUILLBOX_RUN_MANUAL_ENTRY_H_

#include <string>
#include <string_view>

#include "output/console.h"
#include "run/run_state.h"

namespace quillbox {

/// Where the typed lines come from: the line editor on a terminal, or plain
/// lines from standard input.
class LineInput {
 public:
  virtual ~LineInput() = default;
  /// One answer, typed from the screen's cursor. Throws RunError ("Input
  /// past end of file") or BreakError.
  virtual std::string ReadLine(Console& console) = 0;
};

/// A typed line's value, and whether only blanks follow it.
struct Answer {
  std::string value;
  bool clean = true;
};

/// Leading blanks and tabs dropped; a quoted value runs to the next quote
/// (or the end) and keeps its commas; any other value runs to the first
/// comma or the end, trailing blanks dropped.
Answer TakeValue(std::string_view line);

/// Asks for both names and sets state.log_name and state.report_name.
void AskFileNames(RunState& state, Console& console, LineInput& input);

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

#endif  // QUILLBOX_RUN_MANUAL_ENTRY_H_
