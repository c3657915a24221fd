// The listing as a bulletin for the board's callers (--listing=ansi): code
// page 437 bytes with ANSI colours (SGR), lines ending in CR LF, none of
// more than 79 visible characters, so no terminal of 80 columns wraps one:
// a heading with the period and totals, the top ten uploaders, then every
// upload grouped by uploader in the report's order, each with its file,
// day, time and node. A name or file too long for its place goes on in
// the next line. It ends with Ctrl-Z and a SAUCE record (title, author
// "QUILLBOX", the day, 80 columns, the lines, the font "IBM VGA"), which
// terminal programs and viewers read to show it right and stop before.
//
// A name's control bytes (ESC among them) are never sent: each is shown as
// its glyph's nearest printable character.
#ifndef QUILLBOX_REPORT_BULLETIN_H_
#define QUILLBOX_REPORT_BULLETIN_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "report/listing_parts.h"

namespace quillbox {

/// The most visible characters on a line of the bulletin.
inline constexpr int kBulletinWidth = 79;

/// The bulletin up to the first uploader's rows.
std::string BulletinHead(const ListingHead& head,
                         const ListingSummary& summary);
/// An uploader's rows begin: its name (the log's bytes) and uploads.
void AppendBulletinUploader(std::string& out, std::string_view name,
                            uint64_t count);
void AppendBulletinRow(std::string& out, const ListingRow& row);
/// The same bytes, made a piece at a time (the rule the row made at once
/// keeps to; for tests).
void AppendBulletinRowByLine(std::string& out, const ListingRow& row);
void AppendBulletinUploaderEnd(std::string& out);
/// The bulletin after the last uploader's rows, up to its Ctrl-Z.
std::string BulletinTail(const ListingHead& head);
/// The Ctrl-Z and the 128-byte SAUCE record of a bulletin of `size` bytes
/// and `lines` lines before it (either 0 where it is too large to tell).
std::string BulletinSauce(const ListingHead& head, uint64_t size,
                          uint64_t lines);

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_BULLETIN_H_
