// One form of the upload listing (listing.h): what comes before the
// uploaders, each uploader's opening, its rows and its closing, and what
// comes after. Each form is a file of its own (listing_csv.cc,
// listing_json.cc, listing_html.cc, listing_ansi.cc); WriteListing knows
// them by one table.
//
// Contract: every member is const and may be called on any thread at once;
// the bytes of a row depend on the row alone, and those of an opening on
// the uploader alone, so that ranges made apart join into the listing one
// thread writes.
#ifndef QUILLBOX_REPORT_LISTING_FORMAT_H_
#define QUILLBOX_REPORT_LISTING_FORMAT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/upload_notes.h"
#include "report/listing_parts.h"
#include "tally/uploader_table.h"

namespace quillbox {

class ListingFormat {
 public:
  virtual ~ListingFormat() = default;

  /// What comes before the first uploader.
  virtual std::string Head(const ListingHead& head, const UploaderTable& table,
                           const UploadNotes& notes,
                           const NoteIndex& index) const = 0;
  /// How a row names the log `name`, or nothing where the form's rows name
  /// no log.
  virtual std::string LogCell(const std::string& name) const;
  /// How each row names its uploader `name`, or nothing where the
  /// uploader's opening does.
  virtual std::string UploaderCell(std::string_view name) const;
  /// Before the first row of the uploader numbered `uploader`, of `count`
  /// uploads.
  virtual void Opening(size_t uploader, std::string_view name, uint64_t count,
                       std::string& out) const;
  /// One upload's row; `uploader_cell` is UploaderCell's.
  virtual void Row(const std::string& uploader_cell, const ListingRow& row,
                   std::string& out) const = 0;
  /// After an uploader's last row.
  virtual void Closing(std::string& out) const;
  /// What comes after the last uploader.
  virtual std::string Tail(const ListingHead& head,
                           const UploaderTable& table) const;
  /// Whether Record is told the listing's lines.
  virtual bool counts_lines() const;
  /// What follows the tail, of the listing of `bytes` bytes and `lines`
  /// lines before it, itself not counted.
  virtual std::string Record(const ListingHead& head, uint64_t bytes,
                             uint64_t lines) const;
};

/// The forms, each made for a listing of `table`.
std::unique_ptr<ListingFormat> CsvFormat(const UploaderTable& table);
std::unique_ptr<ListingFormat> JsonFormat(const UploaderTable& table);
std::unique_ptr<ListingFormat> HtmlFormat(const UploaderTable& table);
std::unique_ptr<ListingFormat> AnsiFormat(const UploaderTable& table);

/// The uploaders a page or a bulletin names at its head.
inline constexpr size_t kTopUploaders = 10;

}  // namespace quillbox

#endif  // QUILLBOX_REPORT_LISTING_FORMAT_H_
