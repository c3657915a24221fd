// The upload listing as data, for the board's web page (--listing=csv or
// --listing=json), in place of the text report: UTF-8 (the log's bytes
// read as code page 437, as the screen shows them), LF line ends, the
// trailing blanks of names and files dropped. The uploaders come in
// first-seen order and each one's files in upload order, as in the report;
// each file with its day (ISO 8601, or empty where it is not known), its
// time, the node of the call, and the log and the line it was found in.
//
// CSV (RFC 4180): a header row, then a row per upload. JSON (RFC 8259): one
// object with the period (or the window of days), the counts, and the
// uploaders with their files.
#ifndef QUILLBOX_REPORT_LISTING_H_
#define QUILLBOX_REPORT_LISTING_H_

#include <string>
#include <vector>

#include "base/run_state.h"
#include "base/sink.h"
#include "base/upload_notes.h"
#include "tally/uploader_table.h"

namespace quillbox {

enum class ListingForm { kCsv, kJson };

/// Writes the listing of `table`, with the `notes` the scan kept of each
/// upload (their lines known) and the names of the logs, to `sink`.
void WriteListing(ListingForm form, const RunState& state,
                  const UploaderTable& table, const UploadNotes& notes,
                  const std::vector<std::string>& log_names, ByteSink& sink);

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_LISTING_H_
