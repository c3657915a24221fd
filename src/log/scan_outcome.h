// For tests and the fuzz target: what a scan leaves that anyone sees, as
// one text, so that every comparison of a way of scanning with ScanLog
// looks at the same things: the error (its number, site and cause, and the
// byte its field starts at), the stamps, both counts, and the table slot by
// slot with its files. What was shown is the display's own to tell (a
// RecordingDisplay's calls, a screen's cells), and is added by the caller.
#ifndef QUILLBOX_LOG_SCAN_OUTCOME_H_
#define QUILLBOX_LOG_SCAN_OUTCOME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/run_state.h"
#include "base/scan_display.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// The text of what a scan left in `state` and `table`, after `error`.
inline std::string ScanLeft(const RunState& state, const UploaderTable& table,
                            const std::string& error) {
  std::string text = "error: " + error + "\nfrom: " + state.from_stamp +
                     "\nthrough: " + state.through_stamp +
                     "\nfiles: " + std::to_string(state.file_count) +
                     "\nuploaders: " + std::to_string(state.uploader_count) +
                     "\n";
  for (size_t slot = 0; slot < table.size(); ++slot) {
    text += table.name(slot);
    table.ForEachFile(slot, [&](std::string_view file) {
      text += "|";
      text += file;
    });
    text += "\n";
  }
  return text;
}

/// The text of `error`: its number, site and cause, and the byte it noted.
inline std::string ErrorLeft(const RunError& error) {
  return std::to_string(error.number()) + " " + error.site().Text() + " " +
         error.cause() + " at " + std::to_string(error.offset());
}

/// Runs `scan(state, table, display)` on a fresh state and table; the text
/// of what it left.
template <typename Scan>
std::string ScanOutcome(Scan scan, ScanDisplay& display) {
  RunState state;
  UploaderTable table;
  std::string error;
  try {
    scan(state, table, display);
  } catch (const RunError& e) {
    error = ErrorLeft(e);
  }
  return ScanLeft(state, table, error);
}

}  // namespace quillbox

#endif  // QUILLBOX_LOG_SCAN_OUTCOME_H_
