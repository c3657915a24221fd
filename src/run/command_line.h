// The command line: the tail after the program name, the switches "/I",
// "/O" and "/M" in it, the two file names cut out of it, and the usage text.
//
// The tail is the arguments joined by single blanks, leading blanks dropped.
// A switch counts only as a whole blank-delimited word, in either letter
// case, so "/mnt/bbs" or "/opt" inside a path is not a switch. The names keep
// the case they were typed in.
#ifndef QUILLBOX_RUN_COMMAND_LINE_H_
#define QUILLBOX_RUN_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/run_state.h"
#include "base/text.h"
#include "output/print.h"

namespace quillbox {

/// The arguments after the program name, joined by blanks, leading blanks
/// dropped.
std::string CommandTail(const std::vector<std::string>& args);

/// 1-based position of the first whole-word occurrence of a switch such as
/// "/I" in the tail, in either case; 0 when there is none.
TextPosition FindSwitch(std::string_view tail, std::string_view name);

/// What the command line asks for.
enum class Names { kCut, kUsage, kManual };

/// Cuts log_name and report_name out of state.settings.command_tail, and
/// log_names: each word "/I" between the first and "/O" starts the name of one
/// more log, read after the ones before it (log_name is the first). Returns
/// kManual when the tail holds "/M", kUsage when it cannot be used; throws
/// RunError (Illegal function call) when the names' lengths come out
/// negative.
Names GetFileNames(RunState& state);

/// The five lines of the usage text, each from column 5.
void ShowUsage(PrintChannel& screen);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_COMMAND_LINE_H_
