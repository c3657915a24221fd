// The listing as one self-contained web page (--listing=html): UTF-8, no
// file or address fetched (its style and script inline, named by their
// hashes in a Content-Security-Policy that allows nothing else), the
// board's period and window, the totals, a bar chart of the uploads of
// each day (inline SVG, its numbers in a table too), the top ten
// uploaders, and every upload grouped by uploader in the report's order,
// each with its file, day, time and node. The script filters the rows as
// one types and sorts a column on a click; without it the page is whole.
// Every text from the log is escaped, read as code page 437.
//
// The rows: a <tbody> per uploader, its first row the uploader's
//   <tr class="who"><th colspan="4" scope="rowgroup">NAME <span>N
//   uploads</span></th></tr>
// then one <tr> per upload: <td>FILE</td><td>DAY</td><td>TIME</td>
// <td>NODE</td>, a fact not known left empty.
#ifndef QUILLBOX_REPORT_HTML_PAGE_H_
#define QUILLBOX_REPORT_HTML_PAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/listing_parts.h"

namespace quillbox {

/// The log's bytes as HTML text, trailing blanks dropped: code page 437
/// glyphs, with &, <, >, " and ' as references.
void AppendHtmlOfLog(std::string& out, std::string_view bytes);

/// The page up to the first uploader's rows.
std::string HtmlHead(const ListingHead& head, const ListingSummary& summary);
/// An uploader's rows begin: its name (the log's bytes) and uploads.
void AppendHtmlUploader(std::string& out, std::string_view name,
                        uint64_t count);
void AppendHtmlRow(std::string& out, const ListingRow& row);
void AppendHtmlUploaderEnd(std::string& out);
/// The page after the last uploader's rows.
std::string HtmlTail(const ListingHead& head);

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_HTML_PAGE_H_
