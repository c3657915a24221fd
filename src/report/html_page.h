// The listing as one self-contained web page (--listing=html): UTF-8, no
// file or address fetched (its style and script inline, named by their
// hashes in a Content-Security-Policy that allows nothing else), the
// board's period and window, the totals, a bar chart of the uploads of
// each day (inline SVG, its numbers in a table too), the top ten
// uploaders, and every upload grouped by uploader in the report's order,
// each with its file, day, time and node. The script filters the rows as
// one types and sorts a column on a click; without it the page is whole.
// A page written while the log is followed (ListingHead::reload_seconds)
// loads itself again that often while no filter is typed, keeping its sort
// and filter for the tab (sessionStorage); no server is asked for anything.
// Every text from the log is escaped, read as code page 437.
//
// The rows: a <details class="who"> per uploader, its <summary> the
// uploader's name and count, then a table of its uploads, one <tr> each:
// <td>FILE</td><td>DAY</td><td>TIME</td><td>NODE</td>, a fact not known
// left empty. The first uploaders are open while their uploads come to no
// more than kOpenUploads; the others open on a click (or, with the
// script, where the filter finds a row): a browser lays out only the rows
// of open ones, so a page of a year of uploads loads at once.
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
/// The uploads of the uploaders shown open at the page's load, at most.
inline constexpr uint64_t kOpenUploads = 1000;

/// An uploader's rows begin: its name (the log's bytes) and uploads, and
/// whether they are shown open.
void AppendHtmlUploader(std::string& out, std::string_view name, uint64_t count,
                        bool open);
void AppendHtmlRow(std::string& out, const ListingRow& row);
void AppendHtmlUploaderEnd(std::string& out);
/// The page after the last uploader's rows.
std::string HtmlTail(const ListingHead& head);

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_HTML_PAGE_H_
