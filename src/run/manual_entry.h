// Manual entry: the two file names typed at prompts (quillbox /M). The
// answer to a prompt is one line, taken as one value; an answer with more
// than blanks after the value is asked again ("Redo from start"), an empty
// one starts the prompt again after " Entry Error. Please Retry.". Names
// are used exactly as typed.
#ifndef QUILLBOX_RUN_MANUAL_ENTRY_H_
#define QUILLBOX_RUN_MANUAL_ENTRY_H_

#include <string>
#include <string_view>

#include "base/run_state.h"
#include "editor/line_input.h"
#include "output/console.h"

namespace quillbox {

/// A typed line's value, and whether only blanks follow it.
struct Answer {
  std::string value;
  bool clean = true;
};

/// Leading blanks and tabs dropped; a quoted value runs to the next quote
/// (or the end) and keeps its commas; any other value runs to the first
/// comma or the end, trailing blanks dropped.
Answer AnswerIn(std::string_view line);

/// Asks for both names and sets state.settings.log_name and
/// state.settings.report_name.
void AskFileNames(RunState& state, Console& console, LineInput& input);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_MANUAL_ENTRY_H_
