// The listing as CSV: a header row, then a row per upload.
#include <string_view>

#include "report/listing_format.h"

namespace quillbox {
namespace {

// A CSV field: an apostrophe before a first byte a spreadsheet would take
// for a formula; quoted where it holds a comma, a quote or a line end.
void AppendCsv(std::string& out, std::string_view cell) {
  bool formula = !cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) !=
                                      std::string_view::npos;
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (formula) out += '\'';
    out.append(cell);
    return;
  }
  out += '"';
  if (formula) out += '\'';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string Cell(std::string_view text) {
  std::string cell;
  AppendCsv(cell, text);
  return cell;
}

class Csv : public ListingFormat {
 public:
  std::string Head(const ListingHead&, const UploaderTable&, const UploadNotes&,
                   const NoteIndex&) const override {
    return "uploader,file,day,time,node,log,line\n";
  }
  std::string LogCell(const std::string& name) const override {
    return Cell(NameText(name));
  }
  std::string UploaderCell(std::string_view name) const override {
    return Cell(Utf8(name));
  }
  void Row(const std::string& uploader, const ListingRow& row,
           std::string& out) const override {
    out += uploader;
    out += ',';
    AppendCsv(out, Utf8(row.file));
    out += ',';
    if (row.day) out += *row.day;
    out += ',';
    if (row.time) AppendTime(out, *row.time);
    out += ',';
    if (row.node) AppendNumber(out, *row.node);
    out += ',';
    out += *row.log;
    out += ',';
    if (row.line > 0) AppendNumber(out, row.line);
    out += '\n';
  }
};

}  // namespace

std::unique_ptr<ListingFormat> CsvFormat(const UploaderTable&) {
  return std::make_unique<Csv>();
}

}  // namespace quillbox
