// The log scanner: one pass over the callers log's values, recognising the
// few that matter by marker texts (exact, case-sensitive substrings) and
// taking the caller names, uploaded file names and the two stamps out of
// them. Every upload goes to the uploader table.
//
// The takers work on state.current_field with 1-based positions; a marker
// that is missing or too near the start gives an impossible position and so
// "Illegal function call". Nothing is checked beyond that.
#ifndef QUILLBOX_LOG_SCANNER_H_
#define QUILLBOX_LOG_SCANNER_H_

#include <string_view>

#include "base/run_state.h"
#include "base/scan_display.h"
#include "log/field_reader.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// The markers of the fields that matter after the first: a caller header,
/// an upload line, a closing line.
inline constexpr std::string_view kCallerMarker = "CALLER #";
inline constexpr std::string_view kUploadMarker = "Uploaded";
inline constexpr std::string_view kEndedMarker = "This callers log was ended";

/// Whether `value` holds `marker` anywhere, case and all.
inline bool Holds(std::string_view value, std::string_view marker) {
  return value.find(marker) != std::string_view::npos;
}

/// Reads the whole log and returns after its last value. Throws RunError.
void ScanLog(RunState& state, FieldReader& reader, UploaderTable& table,
             ScanDisplay& display);

/// The first value of the log: the opening line of a standard log, or a
/// value examined as any other after the warning.
void ScanFirstValue(RunState& state, FieldReader& reader, UploaderTable& table,
                    ScanDisplay& display);

/// The markers that make a field matter once the start stamp is taken and
/// no caller line is awaited; every other field may be passed over unread.
extern const Markers kExaminedMarkers;

/// Classifies state.current_field: caller line, caller header, upload line
/// and/or closing line.
void ExamineField(RunState& state, UploaderTable& table, ScanDisplay& display);

/// from_stamp = the 20 characters before ". <<<".
void TakeStartStamp(RunState& state);
/// With "using Node" present: from_stamp = the 20 characters ending two
/// places before it, and start_stamp_taken set.
void TakeNodeStamp(RunState& state);
/// caller_name = everything before "called".
void TakeCallerName(RunState& state);
/// upload_file_name = from nine after "Uploaded" to two before the first
/// "at" of the value.
void TakeUploadFileName(RunState& state);
/// through_stamp = the 17 characters before "!<<<<<<<<<<<<".
void TakeEndStamp(RunState& state);

}  // namespace quillbox

#endif  // QUILLBOX_LOG_SCANNER_H_
