// The upload listing in the forms beside the text report (--listing=):
// data for scripts (csv, json, below), the board's web page (html, see
// html_page.h) and a bulletin for its callers (ansi, see bulletin.h). Each
// is written in place of the report, through its safe place.
//
// The data forms: UTF-8 (the log's bytes
// read as code page 437, as the screen shows them), LF line ends, the
// trailing blanks of names and files dropped. The uploaders come in
// first-seen order and each one's files in upload order, as in the report;
// each file with its day (ISO 8601, or none where it is not known), its
// time, the node of the call, and the log and the line it was found on,
// all as the scan found them.
//
// CSV (RFC 4180): a header row "uploader,file,day,time,node,log,line",
// then a row per upload. A cell that begins with "=", "+", "-", "@", a tab
// or a CR gets a leading apostrophe, so that a spreadsheet shows a name a
// caller chose instead of running it as a formula.
//
// JSON (RFC 8259), layout "quillbox-listing" version 1:
//   {"format": "quillbox-listing", "version": 1,
//    "generated": "2026-12-26T04:30:00+01:00",
//    "period": {"from": "2026-12-20T00:00:01", "through": ...},
//    "window": {"since": "2026-12-21", "until": null} or null,
//    "totals": {"uploaders": 2, "uploads": 3},
//    "days": [{"day": "2026-12-20", "uploads": 2}, ...],
//    "uploaders": [{"name": ..., "uploads": 2, "files": [
//        {"file": ..., "day": "2026-12-20", "time": "23:59:00",
//         "node": 2, "log": "callers.log", "line": 4}, ...]}, ...]}
// A moment or a fact that is not known is null; "days" counts the uploads
// of each day in order, those of no known day last with "day": null.
#ifndef QUILLBOX_REPORT_LISTING_H_
#define QUILLBOX_REPORT_LISTING_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sink.h"
#include "base/upload_notes.h"
#include "report/listing_parts.h"
#include "tally/uploader_table.h"

namespace quillbox {

enum class ListingForm { kCsv, kJson, kHtml, kAnsi };

/// The form named `name` (csv, json, html or ansi); none for another name.
std::optional<ListingForm> ListingFormNamed(std::string_view name);
/// The forms' names, in order, as a message lists them: "csv, json, ...".
std::string ListingFormNames();

/// Writes the listing of `table`, with the `notes` the scan kept of each
/// upload and the names of the logs, to `sink`: its uploaders made into
/// bytes by up to `threads` threads at once, as many as `memory` pays for
/// (a thread that fails hands back nothing, and the caller's thread makes
/// those), the bytes those of one thread. Throws what the sink throws.
void WriteListing(ListingForm form, const ListingHead& head,
                  const UploaderTable& table, const UploadNotes& notes,
                  const std::vector<std::string>& log_names, ByteSink& sink,
                  unsigned threads = 1, uint64_t memory = UINT64_MAX);

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_LISTING_H_
