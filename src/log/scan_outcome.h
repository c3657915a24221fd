// For tests and the fuzz target: what a scan leaves that anyone sees, as
// one text, so that every comparison of a way of scanning with ScanLog
// looks at the same things: the error (its number, site and cause, and the
// byte its field starts at), the stamps, both counts, and the table uploader by
// uploader with its files. What was shown is the display's own to tell (a
// RecordingDisplay's calls, a screen's cells), and is added by the caller.
#ifndef QUILLBOX_LOG_SCAN_OUTCOME_H_
#define QUILLBOX_LOG_SCAN_OUTCOME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/run_state.h"
#include "base/scan_display.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// What a scan is asked for beside the report: a window of days, the
/// notes of a listing.
struct ScanAsked {
  std::optional<int64_t> since, until;
  bool notes = false;
  bool lines = true;  // the notes' lines counted (the CSV and JSON listings)
};

namespace scan_outcome {
inline std::string Text(const std::optional<int64_t>& value) {
  return value ? std::to_string(*value) : "-";
}
}  // namespace scan_outcome

/// The text of what a scan left in `state` and `table`, after `error`:
/// with days reckoned, where they stand, the uploads left out for want of
/// a day and each note.
inline std::string ScanLeft(const RunState& state, const UploaderTable& table,
                            const std::string& error) {
  using scan_outcome::Text;
  std::string text =
      "error: " + error + "\nfrom: " + state.scan.from_stamp +
      "\nthrough: " + state.scan.through_stamp +
      "\nfiles: " + std::to_string(state.totals.file_count) +
      "\nuploaders: " + std::to_string(state.totals.uploader_count) + "\n";
  if (state.settings.windowed() || state.scan.upload_notes != nullptr) {
    const CallDays& d = state.scan.days;
    text += "days: " + Text(d.carried) + " " + Text(d.last_time) + " " +
            Text(d.call_day) + " " + Text(d.call_time) + " " +
            Text(d.call_node) + "\nundated:";
    for (uint64_t count : state.totals.undated_left_out)
      text += " " + std::to_string(count);
    text += "\n";
  }
  if (const UploadNotes* notes = state.scan.upload_notes) {
    for (const UploadNote& note : notes->notes) {
      size_t uploader = 0;
      while (uploader < table.size() &&
             table.handle(uploader) != note.uploader())
        ++uploader;
      std::optional<ClockTime> time = note.time();
      text += "note: " + std::to_string(uploader) + " " + Text(note.day()) +
              " " + (time ? TimeText(*time) : "-") + " " + Text(note.node()) +
              " " + std::to_string(note.line()) + "\n";
    }
  }
  for (size_t uploader = 0; uploader < table.size(); ++uploader) {
    text += table.name(uploader);
    table.ForEachFile(uploader, [&](std::string_view file) {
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

/// A fresh state asked for what `asked` says, its notes (where asked
/// for) in `notes`: how every harness of the scan starts.
inline void AskOf(const ScanAsked& asked, RunState& state, UploadNotes& notes) {
  state.settings.since_day = asked.since;
  state.settings.until_day = asked.until;
  if (asked.notes) state.scan.upload_notes = &notes;
  notes.with_lines = asked.lines;
}

/// Runs `scan(state, table, display)` on a fresh state and table; the text
/// of what it left.
template <typename Scan>
std::string ScanOutcome(Scan scan, ScanDisplay& display,
                        const ScanAsked& asked = {}) {
  RunState state;
  UploaderTable table;
  UploadNotes notes;
  AskOf(asked, state, notes);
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
