// The log scanner: one pass over the callers log's values, recognising the
// few that matter by the markers of line_rules.h and taking the caller
// names, uploaded file names and the two stamps out of them with its
// cutters. Every upload goes to the uploader table. The rules for the
// fields after the first are applied by the one scan loop (scan_loop.h),
// which every way of reading a log runs.
#ifndef QUILLBOX_LOG_SCANNER_H_
#define QUILLBOX_LOG_SCANNER_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/run_state.h"
#include "base/scan_display.h"
#include "log/field_reader.h"
#include "log/line_rules.h"
#include "tally/uploader_table.h"

namespace quillbox {

/// Reads the whole log and returns after its last value. Throws RunError,
/// whose offset() is where the field being read or examined starts. For a
/// listing's notes the reader counts the log's lines from where it stands.
void ScanLog(ScanParts state, FieldReader& reader, UploaderTable& table,
             ScanDisplay& display);
/// The same for a later part of a log read in several (rotated files): its
/// first value is a field like any other, the state goes on from the part
/// before.
void ScanLogOnward(ScanParts state, FieldReader& reader, UploaderTable& table,
                   ScanDisplay& display);

/// The same for a log's reading taken up where an earlier one stood
/// between two fields, with the state it left: `reader` made at that byte,
/// which is on the line `line`.
void ScanLogFrom(ScanParts state, FieldReader& reader, int64_t line,
                 UploaderTable& table, ScanDisplay& display);

/// The first value of the log: the opening line of a standard log, or a
/// value examined as any other after the warning.
void ScanFirstValue(ScanParts state, FieldReader& reader, UploaderTable& table,
                    ScanDisplay& display);

/// With the days reckoned, a later log's first value: its opening line
/// gives the days their date, and it is then taken as any other. False at
/// the log's end.
bool ScanOnwardFirstValue(ScanParts state, FieldReader& reader,
                          UploaderTable& table, ScanDisplay& display);

/// from_stamp = the 20 characters before ". <<<" in state.scan.current_field.
void CutStartStamp(ScanParts state);
/// upload_file_name = UploadFileNameIn(state.scan.current_field).
void CutUploadFileName(ScanParts state);

}  // namespace quillbox

#endif  // QUILLBOX_LOG_SCANNER_H_
