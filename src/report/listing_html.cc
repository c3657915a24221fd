// The listing as the board's web page (html_page.h).
#include "report/html_page.h"
#include "report/listing_format.h"

namespace quillbox {
namespace {

class Html : public ListingFormat {
 public:
  explicit Html(const UploaderTable& table) {
    // The page opens its first uploaders while their uploads are few.
    for (uint64_t open = 0; open_uploaders_ < table.size(); ++open_uploaders_) {
      open += table.count(open_uploaders_);
      if (open > kOpenUploads) break;
    }
  }
  std::string Head(const ListingHead& head, const UploaderTable& table,
                   const UploadNotes&, const NoteIndex& index) const override {
    return HtmlHead(head, SummaryOf(table, index, kTopUploaders));
  }
  void Opening(size_t uploader, std::string_view name, uint64_t count,
               std::string& out) const override {
    AppendHtmlUploader(out, name, count, uploader < open_uploaders_);
  }
  void Row(const std::string&, const ListingRow& row,
           std::string& out) const override {
    AppendHtmlRow(out, row);
  }
  void Closing(std::string& out) const override { AppendHtmlUploaderEnd(out); }
  std::string Tail(const ListingHead& head,
                   const UploaderTable&) const override {
    return HtmlTail(head);
  }

 private:
  size_t open_uploaders_ = 0;  // the uploaders shown open, the first ones
};

}  // namespace

std::unique_ptr<ListingFormat> HtmlFormat(const UploaderTable& table) {
  return std::make_unique<Html>(table);
}

}  // namespace quillbox
