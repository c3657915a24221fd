// The log scanner: one pass over the callers log's values, recognising the
// few that matter by marker texts (exact, case-sensitive substrings) and
// taking the caller names, uploaded file names and the two stamps out of
// them. Every upload goes to the uploader table.
//
// The takers work on a value with 1-based positions; a marker that is
// missing or too near the start gives an impossible position and so
// "Illegal function call". Nothing is checked beyond that. The rules for
// the fields after the first are applied by the one scan loop
// (scan_loop.h), which every way of reading a log runs.
#ifndef QUILLBOX_LOG_SCANNER_H_
#define QUILLBOX_LOG_SCANNER_H_

#include <cstdint>
#include <optional>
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

/// Reads the whole log and returns after its last value. Throws RunError,
/// whose offset() is where the field being read or examined starts.
void ScanLog(RunState& state, FieldReader& reader, UploaderTable& table,
             ScanDisplay& display);
/// The same for a later part of a log read in several (rotated files): its
/// first value is a field like any other, the state goes on from the part
/// before.
void ScanLogOnward(RunState& state, FieldReader& reader, UploaderTable& table,
                   ScanDisplay& display);

/// The first value of the log: the opening line of a standard log, or a
/// value examined as any other after the warning.
void ScanFirstValue(RunState& state, FieldReader& reader, UploaderTable& table,
                    ScanDisplay& display);

/// The markers that make a field matter once the start stamp is taken and
/// no caller line is awaited; every other field may be passed over unread.
extern const Markers kExaminedMarkers;

/// What a field is to the scanner, as bits: the caller line after a header
/// (nothing else then), or a caller header (nothing else then), or an
/// upload line and/or a closing line; 0 for a field that does not matter.
enum FieldKind : uint8_t {
  kCallerLine = 1,
  kCallerHeader = 2,
  kUploadLine = 4,
  kClosingLine = 8,
};

/// Pure: the kind of `value`, with a caller line awaited or not.
uint8_t ClassifyField(bool awaiting_caller_line, std::string_view value);
/// The same kind, from which of kExaminedMarkers the value holds (bit k
/// for the k-th: the caller header's, the upload's, the closing line's).
inline uint8_t KindOfMarkers(bool awaiting_caller_line, unsigned marks) {
  if (awaiting_caller_line) return kCallerLine;
  if (marks & 1) return kCallerHeader;
  return ((marks & 2) ? kUploadLine : 0) | ((marks & 4) ? kClosingLine : 0);
}

/// from_stamp = the 20 characters before ". <<<" in state.current_field.
void TakeStartStamp(RunState& state);
/// With "using Node" in `value`: the 20 characters ending two places
/// before it (the start stamp of a log without an opening line).
std::optional<std::string_view> NodeStampIn(std::string_view value);
/// Everything before "called" in `value`.
std::string_view CallerNameIn(std::string_view value);
/// From nine after "Uploaded" to two before the first "at" of `value`.
std::string_view UploadFileNameIn(std::string_view value);
/// The 17 characters before "!<<<<<<<<<<<<" in `value`.
std::string_view EndStampIn(std::string_view value);

/// upload_file_name = UploadFileNameIn(state.current_field).
void TakeUploadFileName(RunState& state);

}  // namespace quillbox

#endif  // QUILLBOX_LOG_SCANNER_H_
