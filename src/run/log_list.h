// The logs a run reads: those named, and with --rotated each one's rotated
// logs before it, less those a window of days does not need.
#ifndef QUILLBOX_RUN_LOG_LIST_H_
#define QUILLBOX_RUN_LOG_LIST_H_

#include <optional>
#include <string>

#include "base/run_state.h"

namespace quillbox {

/// The first value of the regular file `name`, read as the scan reads it;
/// nothing for a log that is no regular file (standard input, a FIFO: a
/// look would take its bytes), or that cannot be opened or read.
std::optional<std::string> FirstValueOf(const std::string& name);

/// Puts each log's rotated logs before it in state.settings.log_names,
/// oldest first. With --since, a rotated log is left unread only when it
/// cannot hold a call of the window (last written more than a day before
/// its first day: the board's clock may run an hour or so ahead of the
/// host's) and the next log read opens with a date of its own, so that no
/// later log takes its days from it. What was left out, and why, goes to
/// --verbose's lines; a rotated log in a form never read is warned of.
/// Throws RunError where a directory cannot be read.
void AddRotatedLogs(RunState& state);

}  // namespace quillbox

#endif  // QUILLBOX_RUN_LOG_LIST_H_
