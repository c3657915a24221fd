// The listing as a bulletin for the board's callers (bulletin.h).
#include "report/bulletin.h"
#include "report/listing_format.h"

namespace quillbox {
namespace {

// Hands each step of WriteListing to a bulletin function and keeps no state, so threads making
// separate ranges can share one object.
class Ansi : public ListingFormat {
 public:
  std::string Head(const ListingHead& head, const UploaderTable& table,
                   const UploadNotes&, const NoteIndex& index) const override {
    return BulletinHead(head, SummaryOf(table, index, kTopUploaders));
  }
  // Called only for the piece that starts at an uploader's first upload, so an uploader cut across
  // ranges gets one heading.
  void Opening(size_t, std::string_view name, uint64_t count,
               std::string& out) const override {
    AppendBulletinUploader(out, name, count);
  }
  // The unnamed cell is empty here, as UploaderCell is not overridden; the name comes from
  // Opening.
  void Row(const std::string&, const ListingRow& row,
           std::string& out) const override {
    AppendBulletinRow(out, row);
  }
  void Closing(std::string& out) const override {
    AppendBulletinUploaderEnd(out);
  }
  std::string Tail(const ListingHead& head,
                   const UploaderTable&) const override {
    return BulletinTail(head);
  }
  // Its SAUCE record tells the bulletin's bytes and lines.
  bool counts_lines() const override { return true; }
  // Runs after Tail is written, so both counts take in head, rows and tail.
  std::string Record(const ListingHead& head, uint64_t bytes,
                     uint64_t lines) const override {
    return BulletinSauce(head, bytes, lines);
  }
};

}  // namespace

std::unique_ptr<ListingFormat> AnsiFormat(const UploaderTable&) {
  return std::make_unique<Ansi>();
}

}  // namespace quillbox
